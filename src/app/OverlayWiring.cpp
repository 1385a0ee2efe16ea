#include "app/OverlayWiring.h"

#include "kit/OvraControls.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlaySounds.h"
#include "platform/Task.h"

namespace ovra {

void installOverlayServices(OverlayController& overlay)
{
    OverlayHooks::playForOverlay = [](const OverlayTheme& theme) { OverlaySounds::playForOverlay(&theme); };
    OverlayHooks::playStart = [](const std::string& themeID) { OverlaySounds::playStart(themeID); };
    OverlayHooks::stopSounds = [] { OverlaySounds::stop(); };
    OverlayHooks::runAboveMenu = [&overlay](std::function<Task<void>()> panel) {
        return overlay.runAboveMenu(std::move(panel));
    };
    SoundPreview::setPlayer([](const std::string& name) { OverlaySounds::play(name); });
}

void uninstallOverlayServices()
{
    OverlayHooks::playForOverlay = nullptr;
    OverlayHooks::playStart = nullptr;
    OverlayHooks::stopSounds = nullptr;
    OverlayHooks::runAboveMenu = nullptr;
    SoundPreview::setPlayer(nullptr);
}

} // namespace ovra
