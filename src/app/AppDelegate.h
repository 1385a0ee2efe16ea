#pragma once

#include "calendar/Meeting.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayHooks.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/Task.h"
#include "themes/OverlayTheme.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class CalendarAuth;
class CalendarSource;
class DesktopOverview;
class DoubleTapHotkey;
class DistributedNotifications;
class GoogleAuth;
class MenuNavigation;
class NotificationCenter;
class OnboardingFlow;
struct OnboardingView;
class OverlayController;
struct OverlayProviders;
class Scheduler;
class SecretStore;
class SessionLock;
class SpaceSwipeBlocker;
class SwipeDownHotkey;
class Settings;
class StatusItem;
class SystemSignal;
class TouchpadGestures;
class RevealDriver;
class ViewHost;
class Window;
class WindowBackend;
class Workspace;

// The tray application's one delegate: owns the long-lived objects (scheduler, overlay, sign-in
// window, setup flow, tray icon), wires their callbacks at launch and routes what reaches the running
// instance (links, theme files). Its operations are split by topic over AppDelegate*.cpp. Main thread.
class AppDelegate {
public:
    // The services it runs on; the application passes the real ones, tests fakes.
    struct Services {
        Settings* settings = nullptr;
        CalendarAuth* accounts = nullptr;
        CalendarSource* calendars = nullptr;
        GoogleAuth* auth = nullptr;  // none: sign-ins aren't possible (tests)
        WindowBackend* backend = nullptr;
        Workspace* workspace = nullptr;
        SessionLock* lock = nullptr;
        NotificationCenter* local = nullptr;
        DistributedNotifications* distributed = nullptr;  // none: no previews from the connector
        SystemSignal* wake = nullptr;
        SystemSignal* calendarsChanged = nullptr;
        // The local calendars' folder holds a calendar (connected by default when nothing else is).
        std::function<bool()> hasLocalCalendar;
        // The keyring the account list lives in; none: never found locked.
        SecretStore* secrets = nullptr;
        // Watch the session's keys for the double Alt tap (the application; tests drive it by hand).
        bool globalKeys = false;
        // Read the session's three-finger touchpad swipes (the application; tests feed them by hand).
        bool touchpadGestures = false;
        // Whether a swipe source is live; none: the touchpad reader's own answer.
        std::function<bool()> swipesLive;
        // What draws behind and above the overlay's cards and in the menu; must be given.
        const OverlayProviders* overlayProviders = nullptr;
    };

    // One menu: its root view, the theme it is drawn with and its navigation, which the overlay keeps
    // as the owner of a shown or prepared menu.
    struct Menu {
        OverlayContent content;
        OverlayTheme theme;
        std::shared_ptr<MenuNavigation> nav;
    };

    // What other subsystems do at launch and for the menu, set by them once they exist.
    struct Hooks {
        // Builds a new menu (none: no menu in this build).
        std::function<Menu(bool onAppearance)> makeMenu;
        std::function<void(const std::string& link)> approvePairing;
        // Offered a theme that was read from a file or a link (name, the theme file's bytes).
        std::function<void(const std::string& name, const std::string& fileData)> offerImport;
        // Told a link or file that couldn't be read as a theme, with the sentence for the user.
        std::function<void(const std::string& message)> importFailed;
        std::function<void()> willTerminate;
        // Whether this process can record diagnostics and the consent question is still unanswered.
        std::function<bool()> diagnosticsUnanswered;
        // Once, while the launch finishes: the online library starts its rounds.
        std::function<void()> libraryStart;
        // After the menu was shown (the online library syncs a moment later).
        std::function<void()> menuShown;
    };

    explicit AppDelegate(Services services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    Hooks hooks;

    // The launch sequence: defaults, wiring, the scheduler, and what opens first.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Links and files handed to the application, in order.
    void open(const std::vector<std::string>& urls);
    // Runs a sign-in's browser wait of another subsystem (Spotify) with the sign-in window up when
    // the menu shows, then puts the menu back.
    Task<void> withSignInWindow(std::function<Task<void>()> operation);

    // Meetings on screen.
    bool due(const Meeting& meeting);
    // Shortly before a meeting is due: its overlay made ready, so the due instant only maps it.
    void comingDue(const Meeting& meeting);
    void snoozed(const Meeting& meeting);
    void testOverlay();
    void previewTheme(const std::string& themeID);
    void closeMenuRequest();
    static Meeting testMeeting(SystemTime start);

    // The menu (its views come from the menu subsystem through hooks.makeMenu).
    void toggleMenu();
    void closeMenu();
    void showMenu(bool onAppearance, bool interactive);
    // Once after setup, the first menu opens its settings page, where the diagnostics question shows.
    void askAboutDiagnosticsOnce(const std::shared_ptr<MenuNavigation>& nav);
    // Connects a menu's navigation to the overlay's keys and scrolls and to the swipe blocker.
    void wireMenu(const std::shared_ptr<MenuNavigation>& nav);
    // Builds the prepared menu when a swipe could ask for it and the one there is won't do.
    void keepMenuReady();
    // The prepared menu is looked at again this long after something its conditions read changed
    // (a setting, the accounts, the screen lock, an overlay closing, the touchpads, a wake-up or a
    // new day), one look for a burst of changes; and this long after launch the first time.
    static constexpr double menuReadyDelaySeconds = 1;
    static constexpr double firstMenuReadySeconds = 3;
    // How long after the last overlay closed the drawing buffers and effect caches are freed: once
    // its close animation has played out.
    static constexpr double releaseBuffersSeconds = 5;
    // The swipe down's reveal: the menu shown to follow the fingers, its driver (none: not now).
    std::shared_ptr<RevealDriver> revealBegin();
    void revealEnd(bool commit, double duration);
    // Whether a touchpad gesture source feeds the swipes.
    bool swipesReadable() const;

    // Setup and sign-in routing.
    void setUpOnboarding();
    void showOnboarding();
    // The setup screen as it would show now.
    OnboardingView onboardingView();
    void resumeOnboardingSoon();
    void onboardingTryIt();
    // The closing screen's Done: setup is finished for good.
    void finishSetup();
    void resumeSetup();
    Task<void> onboardingSignIn(CalendarProvider provider);
    Task<void> signIn(CalendarProvider provider);
    // The "Ovra is set up" card after the first account was connected.
    void showWelcome();
    Task<void> withVisibleSignIn(std::function<Task<void>()> operation);
    void bringUpSignInWindow();
    void orderOutSignInWindow();
    // Shows a failed sign-in's error (a cancellation shows none), puts the menu back if asked, and
    // rethrows the failure.
    [[noreturn]] void endFailedSignIn(std::exception_ptr failure, bool reopenMenu, bool onSettings);
    // The menu is showing its Settings page.
    bool menuOnSettings() const;
    // The menu again after a sign-in, on Settings when it was there.
    void returnToMenu(bool onSettings);
    bool isSignInWindowVisible() const;
    // The sign-in window's Cancel, and its close button.
    void cancelSignIn();

    // The tray icon's badge and tooltip.
    void updateStatusTitle();
    // " now", " 5m" or nothing: minutes to the next meeting once that is an hour or less.
    static std::string statusTitle(std::optional<SystemTime> pausedUntil, std::optional<Meeting> next, SystemTime now);
    // The tooltip's line under the name: the next meeting and when it starts, or the pause.
    static std::string statusDetail(std::optional<SystemTime> pausedUntil, const std::optional<Meeting>& next,
                                    SystemTime now);
    // The next moment the badge or the tooltip reads differently by the clock alone (none while
    // paused or with nothing coming: the scheduler's changes update them then).
    static std::optional<SystemTime> statusChangesAt(std::optional<SystemTime> pausedUntil,
                                                     const std::optional<Meeting>& next, SystemTime now);

    // How long after the sign-in window goes the menu takes the keyboard back from the window manager.
    static constexpr double keyboardReturnSeconds = 0.3;

    // How often a locked keyring is looked at again until the local calendars' account is saved in it.
    static constexpr double keyringRetrySeconds = 15;

    // The "leadMinutes" and "snoozeMinutes" settings within 1...1440 (they come from a shared file).
    int leadMinutes() const;
    int snoozeMinutes() const;

    Scheduler& scheduler() { return *scheduler_; }
    OverlayController& overlay() { return *overlay_; }
    // What the overlay calls of other subsystems; the application's wiring fills it.
    OverlayHooks& overlayHooks() { return overlayHooks_; }
    const OverlayProviders& overlayProviders() const { return *services_.overlayProviders; }
    WindowBackend* windowBackend() const { return services_.backend; }
    OnboardingFlow& onboarding() { return *onboarding_; }
    DoubleTapHotkey& hotkey() { return *hotkey_; }
    SwipeDownHotkey& swipeDown() { return *swipeDown_; }
    SpaceSwipeBlocker& swipeBlocker() { return *blocker_; }
    StatusItem* statusItem() { return statusItem_.get(); }
    Window& signInWindow() { return *mainWindow_; }
    bool onboardingAside() const { return onboardingAside_; }
    bool onboardingPostponed() const { return onboardingPostponed_; }

private:
    void registerDefaults();
    void migrateSoundSetting();
    void connectLocalCalendarsByDefault();
    void saveLocalCalendarsOnceUnlocked();
    // Looks at the keyring until accounts kept unsaved are saved; false when none are.
    bool saveLocalCalendarsLater();
    // Set once the local calendars were connected by default and saved.
    static constexpr const char* localCalendarsOfferedKey = "localCalendarsOffered";
    void installStatusItem();
    void installSwipes();
    // Looks at the prepared menu on the events that change what keepMenuReady reads.
    void watchMenuConditions();
    void keepMenuReadySoon(double seconds = menuReadyDelaySeconds);
    // The prepared menu shows the day: at the next midnight it is looked at again.
    void armMenuDayTimer();
    // Nothing on screen, and setup done or put off: a swipe may open the menu.
    bool menuMayOpen() const;
    // The prepared menu on screen, its navigation; none when there was no usable one.
    std::shared_ptr<MenuNavigation> showPreparedMenu();
    void makeSignInWindow();
    void openOne(const std::string& url);
    OverlayTheme setupTheme() const;
    void hideFading() const;
    // Runs fn after the delay on the main loop unless the delegate is gone first.
    void after(double seconds, std::function<void()> fn);

    Services services_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<SpaceSwipeBlocker> blocker_;
    OverlayHooks overlayHooks_;
    std::unique_ptr<OverlayController> overlay_;
    std::unique_ptr<Window> mainWindow_;
    std::unique_ptr<ViewHost> signInHost_;
    std::unique_ptr<DoubleTapHotkey> hotkey_;
    std::unique_ptr<OnboardingFlow> onboarding_;
    std::unique_ptr<SwipeDownHotkey> swipeDown_;
    std::unique_ptr<DesktopOverview> overview_;
    // Last: its reader calls into the blocker and the swipe down until it is gone.
    std::unique_ptr<TouchpadGestures> touchpad_;
    bool onboardingAside_ = false;
    bool onboardingPostponed_ = false;
    bool savingOnceUnlocked_ = false;
    bool showingPausedIcon_ = false;
    std::vector<Subscription> observers_;
    std::vector<Timer> timers_;
    Timer menuReadyTimer_;
    Timer menuDayTimer_;
    Timer statusTimer_;
    // The navigation of the menu last shown.
    std::weak_ptr<MenuNavigation> menuNav_;
    Lifetime life_;
};

} // namespace ovra
