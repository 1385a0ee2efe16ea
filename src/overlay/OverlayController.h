#pragma once

#include "overlay/OverlayContent.h"
#include "overlay/OverlayHooks.h"
#include "platform/Forward.h"
#include "platform/Geometry.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/UnitPoint.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Image;
class OverlayLiveness;
struct OverlayProviders;
class OverlayWindow;
class RevealDriver;
class SessionLock;
class SwipeBlocker;
class WindowBackend;
class Workspace;
struct Screen;
struct WindowEvent;

// Puts a full-screen overlay on the screens and takes it down again: a meeting, the welcome card,
// the overlay menu or onboarding. One instance for the life of the process; it owns the windows of
// one showing, the key and scroll handling, the close swipe, the meter session and the sound. Every
// delayed action of a showing carries its generation and does nothing once a newer one began.
class OverlayController {
public:
    // Which screens an overlay covers: "all" or "primary".
    static constexpr const char* displaysKey = "displays";
    struct Services {
        WindowBackend* backend = nullptr;
        // The session's lock state; none: never locked.
        SessionLock* lock = nullptr;
        // Where Join opens links; none: the standard workspace.
        Workspace* workspace = nullptr;
        // The three-finger swipe blocker; none: no close swipe.
        SwipeBlocker* swipeBlocker = nullptr;
        // The desktop's Reduce Motion; none: off.
        std::function<bool()> reduceMotion;
        // What the overlay calls of other subsystems, and what draws behind its cards; both must be
        // given and outlive the controller.
        OverlayHooks* hooks = nullptr;
        const OverlayProviders* providers = nullptr;
    };

    // A meeting or welcome overlay on screen; screen changes rebuild windows from it.
    struct Showing {
        OverlayContent content;
        OverlayTheme theme;
        OverlayOptions options;
        std::shared_ptr<OverlayLiveness> liveness;
    };

    // A menu window built ahead of time, or kept after a showing, for the next swipe.
    struct Prepared {
        std::shared_ptr<OverlayWindow> window;
        std::shared_ptr<RevealDriver> reveal;
        std::shared_ptr<OverlayLiveness> liveness;
        OverlayContent content;
        OverlayTheme theme;
        std::shared_ptr<void> owner;
        std::optional<std::string> themeSetting;
        SystemTime day;
    };

    enum class SwipeMode { Undecided, Page, Scroll };

    explicit OverlayController(Services services);
    ~OverlayController();
    OverlayController(const OverlayController&) = delete;
    OverlayController& operator=(const OverlayController&) = delete;

    void show(OverlayContent content, std::optional<OverlayTheme> theme = std::nullopt, bool interactive = false,
              std::shared_ptr<void> owner = nullptr);
    // The standard close is hide(true, 0.2, true).
    void hide(bool animated = true, double duration = 0.2, bool fadeWindow = true);
    // Shortly before the meeting falls due: its theme's pictures and effect warmed, and for a blur
    // background what its screens show now, so that showing it only maps the windows. A showing
    // within `behindFreshSeconds` takes these pictures; a later one (after a sleep) grabs anew.
    void prepareForDue(const Meeting& meeting);
    static constexpr double behindFreshSeconds = 3;

    // The prepared menu and the finger-following reveal.
    void prepareMenu(OverlayContent content, OverlayTheme theme, std::shared_ptr<void> owner);
    bool hasCurrentPreparedMenu() const;
    std::optional<std::string> preparedMenuThemeKey() const;
    void discardPreparedMenu();
    // The shown menu's owner, or none when no usable menu was prepared.
    std::shared_ptr<void> showPreparedMenu();
    void finishReveal(bool commit, double duration);

    // Runs a modal panel with every visible overlay window at the normal level, so the panel shows
    // above them; each gets its own level back afterwards.
    Task<void> runAboveMenu(std::function<Task<void>()> panel);

    // The card's actions.
    void join();
    void snooze();

    // Read by the delegate.
    const std::vector<std::shared_ptr<OverlayWindow>>& windows() const { return windows_; }
    const std::optional<Meeting>& meeting() const { return meeting_; }
    bool isShowingMenu() const { return isShowingMenu_; }
    bool isShowingOnboarding() const { return isShowingOnboarding_; }
    bool isRevealing() const { return isRevealing_; }
    const std::shared_ptr<RevealDriver>& revealDriver() const { return revealDriver_; }
    bool isScreenLocked() const { return isScreenLocked_; }
    std::int64_t generation() const { return generation_; }
    const std::optional<Showing>& showing() const { return showing_; }
    const std::optional<Prepared>& prepared() const { return prepared_; }

    // Set by the delegate.
    std::function<void(const Meeting&)> onSnooze;
    std::function<bool()> onEscape;
    std::function<void()> onHidden;
    std::function<bool()> canStepBack;
    std::function<void(std::shared_ptr<void> owner)> onMenuKept;
    std::function<bool()> sidewaysScrollsContent;

    // Input, as the windows deliver it (public for the tests that drive it without a window).
    // True: swallowed.
    bool handleKey(OverlayWindow* window, const WindowEvent& event);
    bool handleSwipe(const WindowEvent& event);
    void followCloseSwipe(double progress);
    void endCloseSwipe(double progress, double velocity, bool cancelled);

    // Screen changes: one check 0.3 s after the last of a burst, and another 2.0 s after that.
    void screensChangedSoon();
    void screensChanged();

    // The session meter's context for a showing.
    static SessionMeterContext meterContext(const OverlayContent& content, const OverlayTheme& theme, int displays);
    // Where the pointer is on the screen nearest it, 0,0 at its top-left corner and 1,1 at its
    // bottom-right (clamped); none without a screen or on an empty one.
    static std::optional<UnitPoint> pointerOrigin(const WindowBackend& backend);

private:
    void activate(const OverlayContent& content, const OverlayTheme& theme, double fade);
    void tearDown(bool animated, double duration, bool fadeWindow);
    void finishTearDown(const std::vector<std::shared_ptr<OverlayWindow>>& aside, std::optional<Prepared> m);
    void keep(std::optional<Prepared> m);
    void standardClose() { hide(true, 0.2, true); }
    std::shared_ptr<OverlayWindow> makeWindow(const Screen& screen, const OverlayContent& content,
                                              const OverlayTheme& theme, const OverlayOptions& options,
                                              const std::shared_ptr<RevealDriver>& reveal,
                                              const std::shared_ptr<OverlayLiveness>& liveness);
    // The screens in order, the first (primary) screen first.
    std::vector<Screen> screens() const;
    // The screen nearest the pointer.
    std::optional<Screen> screenUnderPointer() const;
    // Before a window maps: what its screen shows now (or showed a moment ago, taken by
    // prepareForDue), blurred, for a blur background.
    void grabBehind(OverlayWindow& window, const Screen& screen, const OverlayTheme& theme);
    std::shared_ptr<const Image> blurredScreen(const Screen& screen);
    // Whether something prepared ahead at the instant is still recent enough to show.
    static bool isFresh(SystemTime taken);
    // The theme prepared for the meeting, else the one its rules, the setting or chance pick now.
    OverlayTheme themeForShowing(const OverlayContent& content);
    // The screens a card covers: the primary one or all, as the setting says.
    static std::vector<Screen> cardScreens(const std::vector<Screen>& all);
    std::optional<std::string> mainScreenID() const;
    void makeMainWindowKey();
    void coverSwipes();
    void follow(double level);
    void restore(double velocity);
    void switchPage();
    bool reduceMotion() const { return services_.reduceMotion && services_.reduceMotion(); }
    OverlayHooks& hooks() const { return *services_.hooks; }
    // Runs fn after the delay unless the controller is gone first.
    void after(double seconds, std::function<void()> fn);

    Services services_;
    std::vector<std::shared_ptr<OverlayWindow>> windows_;
    bool keyMonitor_ = false;
    bool swipeMonitor_ = false;
    double swipeX_ = 0;
    SwipeMode swipeMode_ = SwipeMode::Undecided;
    double lastScrollAt_ = -1;
    std::optional<Meeting> meeting_;
    std::int64_t generation_ = 0;
    std::optional<Showing> showing_;
    bool isScreenLocked_ = false;
    Timer screenChangeWork_;
    bool isShowingMenu_ = false;
    bool isShowingOnboarding_ = false;
    bool isRevealing_ = false;
    std::function<void(double)> pendingActivation_;
    std::shared_ptr<RevealDriver> revealDriver_;
    std::optional<Prepared> prepared_, showingPrepared_, fadingPrepared_;
    std::vector<Timer> timers_;
    // Screens grabbed ahead of a due moment, each used once.
    struct Grabbed {
        std::string screenID;
        Rect frame;
        SystemTime taken;
        std::shared_ptr<const Image> picture;
    };
    std::vector<Grabbed> grabbedAhead_;
    // The theme prepareForDue chose: its showing uses the same one (a random pick is made once).
    struct ChosenAhead {
        std::string meetingID;
        SystemTime start;
        SystemTime taken;
        OverlayTheme theme;
    };
    std::optional<ChosenAhead> chosenAhead_;
    Subscription screenObserver_;
    Subscription lockSubscription_;
    Lifetime life_;
};

} // namespace ovra
