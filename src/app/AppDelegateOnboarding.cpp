// Setup and sign-in routing: the setup overlay leaves the screen for a sign-in, the test overlay or
// a due meeting, and comes back when they end unless the user finished or postponed it.
#include "app/AppDelegate.h"

#include "app/DoubleTapHotkey.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "menu/MenuNavigation.h"
#include "music/SpotifyAccount.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayWindow.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "service/OnboardingFlow.h"
#include "service/OnboardingView.h"
#include "themes/OverlayTheme.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

// These providers sign in through the browser, so the overlay has to leave the screen for the
// sign-in window. Other providers leave the overlay up while they ask.
bool browserSignIn(CalendarProvider provider)
{
    return provider == CalendarProvider::Google || provider == CalendarProvider::Microsoft;
}

} // namespace

void AppDelegate::hideFading() const { overlay_->hide(true, 0.2, true); }

void AppDelegate::setUpOnboarding()
{
    onboarding_->onSignIn = life_.guard([this](CalendarProvider provider) { spawn(onboardingSignIn(provider)); });
    onboarding_->onTryIt = life_.guard([this] { onboardingTryIt(); });
    onboarding_->onFinish = life_.guard([this] {
        hideFading();
        // Waits for the fade to end, since keepMenuReady() prepares nothing while an overlay
        // window is still there.
        after(1, [this] { keepMenuReady(); });
    });
    onboarding_->onFinishLater = life_.guard([this] {
        // Set before hiding, so whatever follows the close already finds setup postponed. It isn't
        // saved in the settings: it lasts until resumeSetup() or the end of the process.
        onboardingPostponed_ = true;
        hideFading();
    });
}

OverlayTheme AppDelegate::setupTheme() const
{
    std::string choice = services_.settings->string("theme", "midnight");
    // With "random" the theme is picked anew at each call, so two showings of the setup screen can
    // differ.
    if (choice == "random")
        return OverlayTheme::forNextOverlay(nullptr, systemNow());
    return OverlayTheme::named(choice);
}

void AppDelegate::showOnboarding()
{
    orderOutSignInWindow();
    onboardingAside_ = false;
    // An account may have been connected while setup was off the screen; the sign-in step is then
    // passed over.
    if (onboarding_->step() == OnboardingFlow::Step::signIn && !services_.accounts->accounts().empty())
        onboarding_->next();
    OnboardingView view = onboardingView();
    overlay_->show(OverlayContent::onboarding(view.body()), view.baseTheme);
    // Escape counts as finishing later. Returning true tells the overlay that the key was used.
    overlay_->onEscape = [flow = onboarding_.get()] {
        flow->onFinishLater();
        return true;
    };
}

// The view borrows the flow, accounts, scheduler and settings through plain pointers, so it must
// not outlive the delegate or its services. The switches are copies of the settings at this
// moment.
OnboardingView AppDelegate::onboardingView()
{
    Settings& settings = *services_.settings;
    OnboardingView view;
    view.editingByDefault = settings.boolean("calendarEditing", false);
    view.flow = onboarding_.get();
    view.auth = services_.accounts;
    view.scheduler = scheduler_.get();
    // A callback and not a stored answer, so access granted while the screen is up is seen at the
    // next call.
    view.hasAccess = [hotkey = hotkey_.get()] { return hotkey->hasAccess(); };
    view.baseTheme = setupTheme();
    view.themeID = settings.string("theme", "midnight");
    view.doubleTap = settings.boolean("doubleOption", true);
    view.swipeDown = settings.boolean("swipeDownOpens", true);
    view.settings = &settings;
    return view;
}

void AppDelegate::finishSetup()
{
    // Saved before onFinish(), because keepMenuReady(), which that starts a second later, refuses
    // to prepare a menu until setup is done or postponed.
    services_.settings->set("onboardingDone", true);
    services_.settings->remove("onboardingStep");
    onboarding_->onFinish();
}

void AppDelegate::resumeOnboardingSoon()
{
    after(0.35, [this] {
        // All of this is checked after the delay, not before: meanwhile setup may have been
        // finished or postponed, or another overlay such as a due meeting may have opened.
        if (!services_.settings->boolean("onboardingDone", false) && !onboardingPostponed_ && overlay_->windows().empty())
            showOnboarding();
    });
}

void AppDelegate::onboardingTryIt()
{
    onboardingAside_ = true;
    testOverlay();
    // Replaces the callback testOverlay() has just set, which would open the menu; here setup has
    // to come back. The order of these two steps matters.
    overlay_->onHidden = life_.guard([this] {
        // Advances only from the try-it step, so a flow that has moved on meanwhile doesn't skip a
        // step.
        if (onboarding_->step() == OnboardingFlow::Step::tryIt)
            onboarding_->next();
        resumeOnboardingSoon();
    });
}

void AppDelegate::resumeSetup()
{
    // Cleared first: while it is set, resumeOnboardingSoon() wouldn't bring setup back after a
    // meeting or a sign-in.
    onboardingPostponed_ = false;
    overlay_->hide(false, 0.2, true);
    showOnboarding();
}

void AppDelegate::bringUpSignInWindow()
{
    overlay_->hide(false, 0.2, true);
    // Size and place are set only when the window comes up, so one already visible stays where the
    // user moved it. With no screen it keeps its last frame and is still shown.
    if (!mainWindow_->native().isVisible()) {
        if (auto screen = services_.backend->mainScreen()) {
            Size fitting = signInHost_->fittingSize();
            // The width is fixed and the height at least 120. On a 1920 by 1080 screen at the
            // origin, content 90 high gives a window of 320 by 120 at 800, 480.
            Size size{320, std::max(120.0, fitting.height)};
            Rect frame{screen->frame.x + (screen->frame.width - size.width) / 2,
                       screen->frame.y + (screen->frame.height - size.height) / 2, size.width, size.height};
            signInHost_->setSize(size);
            mainWindow_->setFrame(frame);
        }
    }
    mainWindow_->show();
    mainWindow_->makeKey();
}

void AppDelegate::orderOutSignInWindow()
{
    // Callers needn't know whether the window is up: a second call does nothing and starts no
    // second keyboard timer.
    if (!mainWindow_->native().isVisible())
        return;
    mainWindow_->hide();
    // The window manager hands the keyboard on when the focused window goes, which can be after the
    // menu took it: a menu still showing by then takes it back.
    after(keyboardReturnSeconds, [this] {
        // Looked at again after the delay, since the menu may have closed by then.
        if (overlay_->isShowingMenu() && !overlay_->windows().empty())
            overlay_->windows().front()->makeKey();
    });
}

bool AppDelegate::isSignInWindowVisible() const { return mainWindow_->native().isVisible(); }

void AppDelegate::cancelSignIn()
{
    if (services_.auth)
        services_.auth->cancelSignIn();
    // Asks for the account only if it already exists, so cancelling doesn't create one.
    if (SpotifyAccount* spotify = SpotifyAccount::sharedIfMade())
        spotify->cancelSignIn();
    orderOutSignInWindow();
}

// One sign-in from the setup screen. Success moves setup on, an error is shown on its sign-in
// step, and a cancellation just returns there. Nothing is rethrown, as the callback that spawns
// this has no one to report to.
Task<void> AppDelegate::onboardingSignIn(CalendarProvider provider)
{
    if (!services_.auth)
        co_return;
    // The delegate can be destroyed while this waits. The token is taken before the first co_await
    // and checked after each one, before any member is touched.
    Lifetime::Token alive = life_.token();
    if (browserSignIn(provider))
        bringUpSignInWindow();
    onboarding_->setSignInError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await services_.auth->signIn(provider);
    } catch (...) {
        // Kept for later, because co_await isn't allowed inside a catch block and the code below
        // still has to wait for the scheduler.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (!failure) {
        saveLocalCalendarsLater();
        orderOutSignInWindow();
        co_await scheduler_->refresh();
        if (!alive)
            co_return;
        // The user may have left this step during the wait; next() would then skip one.
        if (onboarding_->step() == OnboardingFlow::Step::signIn)
            onboarding_->next();
    } else if (!isCancellation(failure)) {
        onboarding_->setSignInError(describe(failure));
    }
    orderOutSignInWindow();
    // A meeting that came due during the sign-in keeps the screen, and setup comes back after it
    // closes.
    if (!overlay_->meeting() || overlay_->windows().empty())
        showOnboarding();
    else
        overlay_->onHidden = life_.guard([this] { resumeOnboardingSoon(); });
}

Task<void> AppDelegate::signIn(CalendarProvider provider)
{
    if (!services_.auth)
        co_return;
    Lifetime::Token alive = life_.token();
    // Both are read before bringUpSignInWindow() hides the overlay; afterwards they would be false
    // and the way back to the menu lost.
    bool menuShowing = overlay_->isShowingMenu();
    bool onSettings = menuOnSettings();
    if (menuShowing && browserSignIn(provider))
        bringUpSignInWindow();
    // Counted before the sign-in: with 0 accounts the welcome card follows, with 1 or more the
    // menu does.
    size_t before = services_.accounts->accounts().size();
    services_.accounts->setSignInError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await services_.auth->signIn(provider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Doesn't return: it rethrows, so everything below runs after a successful sign-in.
    if (failure)
        endFailedSignIn(failure, menuShowing && browserSignIn(provider), onSettings);
    saveLocalCalendarsLater();
    if (before > 0) {
        // The window stays up during the refresh, so the menu that follows is built with the new
        // account's calendars.
        co_await scheduler_->refresh();
        if (!alive)
            co_return;
        orderOutSignInWindow();
        returnToMenu(onSettings);
        co_return;
    }
    orderOutSignInWindow();
    co_await scheduler_->refresh();
    if (!alive)
        co_return;
    // A meeting that came due meanwhile stays on screen: the card waits until it closes.
    if (overlay_->meeting() && !overlay_->windows().empty())
        overlay_->onHidden = life_.guard([this] { MainLoop::main().post(life_.guard([this] { showWelcome(); })); });
    else
        showWelcome();
}

void AppDelegate::showWelcome()
{
    overlay_->show(OverlayContent::welcome(services_.accounts->displayName(), scheduler_->enabledCalendarCount(),
                                           scheduler_->nextMeeting(systemNow())));
}

// Cleans up first and throws last, so the window is gone and the menu is back before the caller
// sees the failure. A cancellation is rethrown too, but leaves no error text with the accounts.
void AppDelegate::endFailedSignIn(std::exception_ptr failure, bool reopenMenu, bool onSettings)
{
    if (!isCancellation(failure))
        services_.accounts->setSignInError(describe(failure));
    orderOutSignInWindow();
    if (reopenMenu)
        returnToMenu(onSettings);
    std::rethrow_exception(failure);
}

bool AppDelegate::menuOnSettings() const
{
    auto nav = menuNav_.lock();
    // menuNav_ holds the menu last shown, which may be closed yet still alive, so the overlay is
    // asked as well.
    return overlay_->isShowingMenu() && nav && nav->showingSettings();
}

void AppDelegate::returnToMenu(bool onSettings)
{
    showMenu(false, false);
    // Read after showMenu(), whose wireMenu() has pointed menuNav_ at the new menu.
    if (auto nav = menuNav_.lock(); nav && onSettings)
        nav->setShowingSettings(true);
}

// Unlike withVisibleSignIn(), this neither records an error with the accounts nor refreshes the
// scheduler; the caller gets the failure and deals with it.
Task<void> AppDelegate::withSignInWindow(std::function<Task<void>()> operation)
{
    Lifetime::Token alive = life_.token();
    bool menuShowing = overlay_->isShowingMenu();
    bool onSettings = menuOnSettings();
    if (menuShowing)
        bringUpSignInWindow();
    std::exception_ptr failure;
    try {
        // The operation is a by-value parameter, so it lives in this coroutine's frame and its
        // captures last through the wait.
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    orderOutSignInWindow();
    // The menu comes back after a failure as well, and before the failure is rethrown.
    if (menuShowing)
        returnToMenu(onSettings);
    if (failure)
        std::rethrow_exception(failure);
}

Task<void> AppDelegate::withVisibleSignIn(std::function<Task<void>()> operation)
{
    Lifetime::Token alive = life_.token();
    bool menuShowing = overlay_->isShowingMenu();
    bool onSettings = menuOnSettings();
    if (menuShowing)
        bringUpSignInWindow();
    services_.accounts->setSignInError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Reopens the menu itself and throws, so the refresh and the return below belong to success
    // alone.
    if (failure)
        endFailedSignIn(failure, menuShowing, onSettings);
    // Refreshed before the menu returns, so it opens on current calendars.
    co_await scheduler_->refresh();
    if (!alive)
        co_return;
    orderOutSignInWindow();
    if (menuShowing)
        returnToMenu(onSettings);
}

} // namespace ovra
