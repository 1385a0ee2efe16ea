// The menu: opened by the tray icon and the double Alt tap, built by the menu subsystem.
#include "app/AppDelegate.h"

#include "overlay/OverlayController.h"
#include "overlay/RevealDriver.h"
#include "platform/Log.h"
#include "platform/Settings.h"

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

} // namespace ovra
