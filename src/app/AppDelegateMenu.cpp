// The menu: opened by the tray icon, the double Alt tap and the swipe down, built by the menu
// subsystem; one is kept built off screen while a swipe could ask for it.
#include "app/AppDelegate.h"

#include "app/SpaceSwipeBlocker.h"
#include "app/SwipeDownHotkey.h"
#include "calendar/LocalCalendar.h"
#include "calendar/auth/CalendarAuth.h"
#include "menu/MenuNavigation.h"
#include "overlay/OverlayController.h"
#include "overlay/RevealDriver.h"
#include "platform/Log.h"
#include "platform/DesktopOverview.h"
#include "platform/FreedMemory.h"
#include "platform/GestureThread.h"
#include "platform/SessionLock.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/TouchpadGestures.h"
#include "ui/SurfacePool.h"

#include <nlohmann/json.hpp>

namespace ovra {

void AppDelegate::closeMenu()
{
    auto& driver = overlay_->revealDriver();
    // A menu that stands fully open is closed through its driver, which runs back to 0 in the same
    // 0.25 seconds that hide() gets. During a reveal, or without a driver, the plain hide below
    // does it.
    if (overlay_->isShowingMenu() && !overlay_->isRevealing() && driver) {
        driver->settle(0, 0.25, true, 0);
        overlay_->hide(true, 0.25, false);
        return;
    }
    overlay_->hide(true, 0.2, true);
}

// A showing menu closes. Any other overlay stays as it is and the request is dropped. With setup
// neither done nor postponed, the setup screen opens in place of the menu.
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
    // The prepared menu is tried here only for a plain opening. A swipe comes through
    // revealBegin(), which has already tried it and found none.
    if (!interactive) {
        if (auto nav = showPreparedMenu()) {
            // A prepared menu comes up as a reveal waiting for its end, so with no fingers to
            // follow it is committed at once and plays out in 0.32 seconds.
            overlay_->finishReveal(true, 0.32);
            // keepMenuReady() builds menus with onAppearance false, so the page is switched on
            // afterwards.
            if (onAppearance)
                nav->setShowingAppearance(true);
            wireMenu(nav);
            askAboutDiagnosticsOnce(nav);
            if (hooks.menuShown)
                hooks.menuShown();
            return;
        }
    }
    if (!hooks.makeMenu) {
        Log("app").info("The menu was asked for; the overlay menu isn't part of this build");
        return;
    }
    Menu menu = hooks.makeMenu(onAppearance);
    // The content is moved away, but the navigation is passed as a shared pointer and is still
    // needed by the calls below.
    overlay_->show(std::move(menu.content), menu.theme, interactive, menu.nav);
    wireMenu(menu.nav);
    askAboutDiagnosticsOnce(menu.nav);
    if (hooks.menuShown)
        hooks.menuShown();
}

void AppDelegate::askAboutDiagnosticsOnce(const std::shared_ptr<MenuNavigation>& nav)
{
    Settings& settings = *services_.settings;
    // Without the hook, or once the question is answered, nothing is marked as shown and the menu
    // opens as usual.
    if (!nav || !hooks.diagnosticsUnanswered || !hooks.diagnosticsUnanswered())
        return;
    if (!settings.boolean("onboardingDone", false) || settings.boolean("diagnosticsAskShown", false))
        return;
    // Marked before the delay, so a menu closed within those 0.6 seconds has still used up the one
    // time.
    settings.set("diagnosticsAskShown", true);
    // Held weakly, so the waiting timer doesn't keep a closed menu alive.
    std::weak_ptr<MenuNavigation> weak = nav;
    after(0.6, [weak] {
        if (auto nav = weak.lock())
            nav->setShowingSettings(true);
    });
}

std::shared_ptr<MenuNavigation> AppDelegate::showPreparedMenu()
{
    // Only keepMenuReady prepares menus, and it hands the overlay a navigation as the owner.
    return std::static_pointer_cast<MenuNavigation>(overlay_->showPreparedMenu());
}

// Must run after each showing of a menu: the overlay and the blocker hold one set of callbacks and
// one pager, and these have to belong to the menu now on screen.
void AppDelegate::wireMenu(const std::shared_ptr<MenuNavigation>& nav)
{
    if (!nav)
        return;
    menuNav_ = nav;
    nav->meterNote = overlayHooks_.meterNote;
    // Sideways swipes turn this menu's pages.
    blocker_->setPager(nav->sharedPager());
    // The overlay already owns the navigation, so its callbacks hold it weakly; a strong reference
    // in them would keep the menu alive past its closing. Once it is gone they answer false.
    std::weak_ptr<MenuNavigation> weak = nav;
    overlay_->onEscape = [weak] {
        auto nav = weak.lock();
        return nav && nav->escape();
    };
    overlay_->canStepBack = [weak] {
        auto nav = weak.lock();
        return nav && nav->canStepBack();
    };
    overlay_->sidewaysScrollsContent = [weak] {
        auto nav = weak.lock();
        return nav && nav->sidewaysScrollsContent();
    };
}

bool AppDelegate::menuMayOpen() const
{
    if (!overlay_->windows().empty())
        return false;
    return services_.settings->boolean("onboardingDone", false) || onboardingPostponed_;
}

// Building a menu is the last step: each check before it returns early when a swipe couldn't open
// a menu now, or when the prepared one still fits. Calling it again is therefore cheap, and the
// watchers do so after every kind of change.
void AppDelegate::keepMenuReady()
{
    Settings& settings = *services_.settings;
    if (!settings.boolean("swipeDownOpens", true) || !swipesReadable())
        return;
    if (services_.accounts->accounts().empty())
        return;
    if (!menuMayOpen() || overlay_->isScreenLocked())
        return;
    // A current prepared menu is kept if its theme still matches the setting. With "random" there
    // is no fixed theme to compare, so it is kept as it is.
    if (overlay_->hasCurrentPreparedMenu()) {
        std::string choice = settings.string("theme", "midnight");
        if (choice == "random")
            return;
        OverlayTheme theme = OverlayTheme::named(choice);
        // Themes are compared by styleKey, or by id when that is empty; preparedMenuThemeKey() has
        // to follow the same rule, or the menu would be rebuilt at every look.
        if ((theme.styleKey.empty() ? theme.id : theme.styleKey) == overlay_->preparedMenuThemeKey())
            return;
    }
    if (!hooks.makeMenu)
        return;
    Menu menu = hooks.makeMenu(false);
    overlay_->prepareMenu(std::move(menu.content), std::move(menu.theme), std::move(menu.nav));
}

void AppDelegate::keepMenuReadySoon(double seconds)
{
    // Changes at 0, 0.3 and 0.9 seconds lead to one look, 1 second after the first. The delay
    // asked for by a later call has no effect while the timer runs.
    if (menuReadyTimer_.active())
        return;  // the look already coming sees this change too
    menuReadyTimer_ = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(seconds)),
                                             life_.guard([this] { keepMenuReady(); }));
}

void AppDelegate::watchMenuConditions()
{
    // One guarded callback is copied into each observer, so a change reported after the delegate
    // is gone does nothing.
    auto soon = life_.guard([this] { keepMenuReadySoon(); });
    observers_.push_back(services_.settings->observe("", [soon](const std::string&) mutable { soon(); }));
    observers_.push_back(services_.accounts->observe(soon));
    if (services_.lock)
        observers_.push_back(services_.lock->listen([soon](bool) mutable { soon(); }));
    // A wake-up or a change of the clock may have passed midnight.
    if (services_.wake)
        observers_.push_back(services_.wake->listen(life_.guard([this] {
            // The wait until midnight was worked out from the clock as it stood then, so it is
            // worked out anew.
            armMenuDayTimer();
            keepMenuReadySoon();
        })));
    // Nothing on screen again: a swipe may open the menu, and once the close has played out the
    // buffers and effect caches the overlay drew with go back to the system, with the heap they freed.
    overlayHooks_.overlayClosed = [this, soon, closed = std::move(overlayHooks_.overlayClosed)]() mutable {
        // The callback installed earlier was moved into this one and still runs, ahead of the work
        // added here.
        if (closed)
            closed();
        soon();
        after(releaseBuffersSeconds, [this] {
            // Another overlay may have opened during the delay and be drawing with these buffers.
            // They then stay until a later close.
            if (!overlay_->windows().empty())
                return;
            SurfacePool::releaseKept();
            if (overlayHooks_.releaseEffectCaches)
                overlayHooks_.releaseEffectCaches();
            // Comes last, so that it can also give back the memory the two steps above have just
            // freed.
            returnFreedMemory();
        });
    };
    armMenuDayTimer();
}

void AppDelegate::armMenuDayTimer()
{
    SystemTime now = MainLoop::main().now();
    // The extra second puts the look safely inside the new day: armed at 23:59:50, the timer fires
    // after 11 seconds.
    auto untilTomorrow = LocalCalendar::startOfDay(now, 1) - now + std::chrono::seconds(1);
    menuDayTimer_ = MainLoop::main().after(std::chrono::duration_cast<Duration>(untilTomorrow), life_.guard([this] {
        // The timer fires once, so each midnight arms the next.
        armMenuDayTimer();
        keepMenuReadySoon();
    }));
}

void AppDelegate::installSwipes()
{
    // The reveal callbacks are set even when no touchpad is read, so swipes fed by hand take the
    // same path.
    swipeDown_->onRevealBegin = life_.guard([this] { return revealBegin(); });
    swipeDown_->onRevealEnd = life_.guard([this](bool commit, double, double duration) { revealEnd(commit, duration); });
    if (!services_.touchpadGestures)
        return;
    overview_ = std::make_unique<DesktopOverview>();
    swipeDown_->overviewOpen = [overview = overview_.get()] { return overview->isOpen(); };
    SpaceSwipeBlocker* blocker = blocker_.get();
    SwipeDownHotkey* swipeDown = swipeDown_.get();
    // Gesture thread: a swipe the overlay takes never reaches the swipe down.
    // A touchpad that comes or goes changes whether a swipe can ask for the prepared menu.
    auto sourceChanged = [soon = life_.guard([this] { keepMenuReadySoon(); })] { MainLoop::main().post(soon); };
    touchpad_ = TouchpadGestures::open(
        GestureThread::shared(),
        [blocker, swipeDown](const SwipeEvent& e) {
            // The blocker is asked first and returns true for a swipe it has taken.
            if (!blocker->handle(e))
                swipeDown->handle(e);
        },
        sourceChanged);
    // The application runs on without a reader: swipesReadable() then says no unless swipesLive is
    // given, and no menu is kept prepared.
    if (!touchpad_)
        Log("swipe").info("No touchpad swipes can be read here; the three-finger swipes are off");
}

bool AppDelegate::swipesReadable() const
{
    // A given swipesLive decides alone; the touchpad reader isn't asked.
    if (services_.swipesLive)
        return services_.swipesLive();
    return touchpad_ && touchpad_->source() != TouchpadGestures::Source::None;
}

std::shared_ptr<RevealDriver> AppDelegate::revealBegin()
{
    // Null tells the swipe that there is nothing to reveal, because an overlay is on screen or
    // setup is still pending.
    if (!menuMayOpen())
        return nullptr;
    // The prepared menu is ready to follow the fingers at once; without one, the menu is built now
    // and shown as interactive.
    if (auto nav = showPreparedMenu()) {
        orderOutSignInWindow();
        wireMenu(nav);
    } else {
        showMenu(false, true);
    }
    // Without hooks.makeMenu, showMenu() returns with nothing shown, so the driver is handed out
    // only when a reveal really began.
    return overlay_->isRevealing() ? overlay_->revealDriver() : nullptr;
}

void AppDelegate::revealEnd(bool commit, double duration) { overlay_->finishReveal(commit, duration); }

} // namespace ovra
