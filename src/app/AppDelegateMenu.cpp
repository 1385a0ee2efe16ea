// The menu: opened by the tray icon and the double Alt tap, built by the menu subsystem.
#include "app/AppDelegate.h"

#include "app/SpaceSwipeBlocker.h"
#include "app/SwipeDownHotkey.h"
#include "overlay/OverlayController.h"
#include "overlay/RevealDriver.h"
#include "platform/Log.h"
#include "platform/GestureThread.h"
#include "platform/Settings.h"
#include "platform/TouchpadGestures.h"

namespace ovra {

void AppDelegate::closeMenu()
{
    auto& driver = overlay_->revealDriver();
    if (overlay_->isShowingMenu() && !overlay_->isRevealing() && driver) {
        driver->settle(0, 0.25, true, 0);
        overlay_->hide(true, 0.25, false);
        return;
    }
    overlay_->hide(true, 0.2, true);
}

void AppDelegate::toggleMenu()
{
    if (overlay_->isShowingMenu()) {
        closeMenu();
        return;
    }
    if (!overlay_->windows().empty())
        return;
    if (!services_.settings->boolean("onboardingDone", false) && !onboardingPostponed_) {
        showOnboarding();
        return;
    }
    showMenu(false, false);
}

void AppDelegate::showMenu(bool onAppearance, bool interactive)
{
    orderOutSignInWindow();
    if (hooks.showMenu)
        hooks.showMenu(onAppearance, interactive);
    else
        Log("app").info("The menu was asked for; the overlay menu isn't part of this build");
}

void AppDelegate::installSwipes()
{
    swipeDown_->onRevealBegin = life_.guard([this] { return revealBegin(); });
    swipeDown_->onRevealEnd = life_.guard([this](bool commit, double, double duration) { revealEnd(commit, duration); });
    if (!services_.touchpadGestures)
        return;
    SpaceSwipeBlocker* blocker = blocker_.get();
    SwipeDownHotkey* swipeDown = swipeDown_.get();
    // Gesture thread: a swipe the overlay takes never reaches the swipe down.
    touchpad_ = TouchpadGestures::open(GestureThread::shared(), [blocker, swipeDown](const SwipeEvent& e) {
        if (!blocker->handle(e))
            swipeDown->handle(e);
    });
    if (!touchpad_)
        Log("swipe").info("No touchpad swipes can be read here; the three-finger swipes are off");
}

bool AppDelegate::swipesReadable() const { return touchpad_ && touchpad_->source() != TouchpadGestures::Source::None; }

std::shared_ptr<RevealDriver> AppDelegate::revealBegin()
{
    if (!overlay_->windows().empty())
        return nullptr;
    if (!services_.settings->boolean("onboardingDone", false) && !onboardingPostponed_)
        return nullptr;
    showMenu(false, true);
    return overlay_->isRevealing() ? overlay_->revealDriver() : nullptr;
}

void AppDelegate::revealEnd(bool commit, double duration) { overlay_->finishReveal(commit, duration); }

} // namespace ovra
