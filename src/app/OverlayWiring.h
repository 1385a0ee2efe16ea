#pragma once

namespace ovra {

class OverlayController;

// Gives the overlay its sounds (the meeting's sound when it shows, the start chime, silence when it
// closes), lets the settings' file panels run above it, and sends sound previews to the player.
// Until `uninstallOverlayServices`, the controller must outlive the hooks.
void installOverlayServices(OverlayController& overlay);
void uninstallOverlayServices();

} // namespace ovra
