#pragma once

#include "overlay/OverlayContent.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class BehindWindow;
class OverlayLiveness;
struct OverlayProviders;
class RevealDriver;
struct Urgency;

// The root view of every overlay window and of every still render of an overlay: the theme's
// background, its scene, click ripples, the foreground (meeting card, welcome card, menu or
// onboarding) in its entrance host, and the CRT layer; it tells everything below how live it is.
struct OverlayView {
    OverlayContent content;
    OverlayTheme theme;
    OverlayOptions options;
    bool live = false;    // a real overlay window in front of the user
    bool animate = true;  // animations and scripts may run
    std::function<void()> onJoin, onSnooze, onDismiss;
    std::shared_ptr<RevealDriver> reveal;
    std::shared_ptr<OverlayLiveness> liveness; // none: always live
    std::shared_ptr<BehindWindow> behind;      // none: nothing grabbed
    bool drawsBackground = true;
    bool showsWidgets = true;
    // What draws the background, scene, ripples and CRT layer; must be given and outlive the view.
    const OverlayProviders* providers = nullptr;

    View body() const;
    View foreground() const;
    EntranceStyle entrance(bool reduceMotion) const;
    std::optional<Urgency> urgency(bool reduceMotion) const;
};

} // namespace ovra
