#include "app/OverlayWiring.h"

#include "kit/OvraControls.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlaySounds.h"

namespace ovra {

void installOverlayServices(OverlayController& overlay)
{
    OverlayHooks::playForOverlay = [](const OverlayTheme& theme) { OverlaySounds::playForOverlay(&theme); };
    OverlayHooks::playStart = [](const std::string& themeID) { OverlaySounds::playStart(themeID); };
    OverlayHooks::stopSounds = [] { OverlaySounds::stop(); };
    OverlayHooks::runAboveMenu = [&overlay](const std::function<void()>& panel) { overlay.runAboveMenu(panel); };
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
