#pragma once

namespace ovra {

struct OverlayHooks;

// Gives the overlay its sounds (the meeting's sound when it shows, the start chime, silence when it
// closes) and its custom effects' warm-up and cache release, and sends sound previews to the player.
// `uninstallOverlayServices` takes the sound previews' player away again.
void installOverlayServices(OverlayHooks& hooks);
void uninstallOverlayServices();

} // namespace ovra
