/*
 * Routes the overlay's sound hooks and the settings' sound previews to the same OverlaySounds
 * player, and lets the backgrounds add their own effect hooks.
 */
#include "app/OverlayWiring.h"

#include "backgrounds/ThemeBackgroundView.h"
#include "kit/OvraControls.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlaySounds.h"
#include "themes/OverlayTheme.h"

namespace ovra {

void installOverlayServices(OverlayHooks& hooks)
{
    hooks.playForOverlay = [](const OverlayTheme& theme) { OverlaySounds::playForOverlay(&theme); };
    hooks.playStart = [](const std::string& themeID) { OverlaySounds::playStart(themeID); };
    hooks.stopSounds = [] { OverlaySounds::stop(); };
    installEffectHooks(hooks);
    SoundPreview::setPlayer([](const std::string& name) { OverlaySounds::play(name); });
}

// Clears only the shared preview player; the callbacks placed in `hooks` stay there until their
// owner changes them or goes.
void uninstallOverlayServices() { SoundPreview::setPlayer(nullptr); }

} // namespace ovra
