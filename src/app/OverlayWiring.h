#pragma once

namespace ovra {

class OverlayController;

// Gives the overlay its sounds (the meeting's sound when it shows, the start chime, silence when it
// closes), lets the settings' file panels run above it, and sends sound previews to the player.
// Until `uninstallOverlayServices`, the controller must outlive the hooks.
void installOverlayServices(OverlayController& overlay);
void uninstallOverlayServices();

// Draws each theme's scene on the overlay, live and off screen alike: its props by a simulation
// kept for the overlay's life, and its widgets where the overlay shows widgets.
void installOverlayScene();

} // namespace ovra
