/*
 * Opens, activates and closes the overlay's windows. show() takes down what is up, picks a theme
 * and screens, makes one window for each screen, and activates them at once or, for an interactive
 * reveal, leaves that step pending. hide() runs tearDown() and then tells its listeners.
 * prepareForDue() can run ahead of a meeting to choose the theme and picture the screens. show()
 * raises generation_, and timers tied to one showing compare it before they act; callbacks go
 * through life_, which the destructor ends.
 */
#include "overlay/OverlayController.h"

#include "overlay/BehindWindow.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "overlay/RevealDriver.h"
#include "overlay/SwipeBlocker.h"
#include "platform/Log.h"
#include "platform/OvraClock.h"
#include "platform/SessionLock.h"
#include "platform/Settings.h"
#include "platform/Signpost.h"
#include "platform/Workspace.h"
#include "themes/ThemeImages.h"
#include "ui/CursorPosition.h"
#include "ui/Image.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/OverlayLiveness.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ovra {

namespace {

Log log("overlay");

// Ends a signpost interval on every way out of a scope.
struct SignpostScope {
    explicit SignpostScope(const char* name) : name(name), state(Signpost::begin(name)) {}
    ~SignpostScope() { Signpost::end(name, state); }
    const char* name;
    Signpost::State state;
};

// How far what lies behind a window is blurred for a blur background, in points.
constexpr double behindBlurRadius = 30;

// The cast is needed because the clock's duration is not built from fractional seconds by itself;
// what is finer than one tick is cut off.
Duration seconds(double s) { return std::chrono::duration_cast<Duration>(Seconds(s)); }

WindowLevel levelFor(const OverlayContent& content)
{
    return content.isCard() ? WindowLevel::ScreenSaver : WindowLevel::AboveAll;
}

// nullopt means that no theme was ever stored, which differs from a stored empty name.
std::optional<std::string> themeSetting()
{
    auto& settings = Settings::standard();
    if (!settings.contains("theme"))
        return std::nullopt;
    return settings.string("theme");
}

} // namespace

OverlayController::OverlayController(Services services) : services_(std::move(services))
{
    // The three services checked here can be used without a test later on. The lock, the swipe
    // blocker and the workspace are optional and are tested where they are used.
    if (!services_.backend)
        throw std::invalid_argument("The overlay controller needs a window backend in its services.");
    if (!services_.hooks)
        throw std::invalid_argument("The overlay controller needs its hooks in its services: the app's wiring or the "
                                    "test fixture installs them.");
    if (!services_.providers)
        throw std::invalid_argument("The overlay controller needs its providers in its services: the app's wiring or "
                                    "the test fixture installs them (OverlayProviders::stills() draws only the still "
                                    "background).");
    if (services_.lock) {
        // The state as it is now; the listener then keeps it up to date. Unlocking is handled like
        // a change of screens.
        isScreenLocked_ = services_.lock->isLocked();
        lockSubscription_ = services_.lock->listen(life_.guard([this](bool locked) {
            isScreenLocked_ = locked;
            if (!locked)
                screensChangedSoon();
        }));
    }
    screenObserver_ = services_.backend->observeScreens(life_.guard([this] { screensChangedSoon(); }));
}

OverlayController::~OverlayController()
{
    // Ended before the members are destroyed, so a late timer or window callback does not reach a
    // controller that is going away.
    life_.end();
}

void OverlayController::after(double delay, std::function<void()> fn)
{
    // Timers that have finished are dropped whenever a new one is added, so the list does not grow
    // with each showing.
    std::erase_if(timers_, [](const Timer& t) { return !t.active(); });
    timers_.push_back(MainLoop::main().after(seconds(delay), life_.guard(std::move(fn))));
}

std::vector<Screen> OverlayController::screens() const
{
    auto all = services_.backend->screens();
    // The primary screen moves to the front and the others keep their order. cardScreens() and
    // show() rely on this when they take front().
    std::stable_partition(all.begin(), all.end(), [](const Screen& s) { return s.primary; });
    return all;
}

std::optional<Screen> OverlayController::screenUnderPointer() const
{
    return CursorPosition::screen(*services_.backend, services_.backend->pointerPosition());
}

std::optional<UnitPoint> OverlayController::pointerOrigin(const WindowBackend& backend)
{
    Point p = backend.pointerPosition();
    auto screen = CursorPosition::screen(backend, p);
    // A screen without a size is refused, as the division below would be by zero.
    if (!screen || screen->frame.width <= 0 || screen->frame.height <= 0)
        return std::nullopt;
    const Rect& f = screen->frame;
    // The pointer as a fraction of its screen: 480 points into a width of 1920 gives 0.25.
    // Clamped, so that a position on or past the edge still gives a point from 0 to 1.
    return UnitPoint{std::clamp((p.x - f.x) / f.width, 0.0, 1.0), std::clamp((p.y - f.y) / f.height, 0.0, 1.0)};
}

void OverlayController::grabBehind(OverlayWindow& window, const Screen& screen, const OverlayTheme& theme)
{
    if (!std::holds_alternative<ThemeBackground::Blur>(theme.background.kind))
        return;
    // A picture taken ahead serves only the same screen with an unchanged frame, and only while it
    // is fresh; a picture from before a change of resolution would not fit. It is removed once
    // used.
    auto ahead = std::find_if(grabbedAhead_.begin(), grabbedAhead_.end(), [&](const Grabbed& g) {
        return g.screenID == screen.id && g.frame == screen.frame && isFresh(g.taken);
    });
    if (ahead != grabbedAhead_.end()) {
        window.behind->picture.set(ahead->picture);
        grabbedAhead_.erase(ahead);
        return;
    }
    // Without a fitting picture the screen is grabbed now, which puts that work into the showing
    // itself. The result may be null.
    window.behind->picture.set(blurredScreen(screen));
}

std::shared_ptr<const Image> OverlayController::blurredScreen(const Screen& screen)
{
    SignpostScope signpost("overlay.grabBehind");
    auto picture = services_.backend->grabScreen(screen);
    return picture ? std::make_shared<const Image>(picture->blurredAtReducedSize(behindBlurRadius)) : nullptr;
}

bool OverlayController::isFresh(SystemTime taken)
{
    double age = Seconds(MainLoop::main().now() - taken).count();
    // A negative age means that the clock was set back. It counts as stale, since the real age is
    // then unknown.
    return age >= 0 && age <= behindFreshSeconds;
}

OverlayTheme OverlayController::themeForShowing(const OverlayContent& content)
{
    const Meeting* meeting = content.shownMeeting();
    // The theme chosen ahead is the one whose images were warmed up and whose blur was grabbed, so
    // it is kept when the same meeting is shown in time. A meeting moved to another start gets a
    // new choice.
    if (meeting && chosenAhead_ && chosenAhead_->meetingID == meeting->id && chosenAhead_->start == meeting->start &&
        isFresh(chosenAhead_->taken))
        return chosenAhead_->theme;
    return OverlayTheme::forNextOverlay(meeting, OvraClock::now());
}

std::vector<Screen> OverlayController::cardScreens(const std::vector<Screen>& all)
{
    // The test for an empty list also protects front() below.
    if (all.empty() || Settings::standard().string(displaysKey) != "primary")
        return all;
    return {all.front()};
}

void OverlayController::prepareForDue(const Meeting& meeting)
{
    SignpostScope signpost("overlay.prepareForDue");
    // Cleared before the early returns, so pictures from an earlier call do not stay behind when
    // this theme needs none.
    grabbedAhead_.clear();
    OverlayTheme theme = OverlayTheme::forNextOverlay(&meeting, OvraClock::now());
    // Stamped with the main loop's time, because isFresh() compares against that clock and not
    // against OvraClock.
    chosenAhead_ = ChosenAhead{meeting.id, meeting.start, MainLoop::main().now(), theme};
    ThemeImages::prewarm({theme}, false);
    if (hooks().prewarmEffect)
        hooks().prewarmEffect(theme);
    if (!std::holds_alternative<ThemeBackground::Blur>(theme.background.kind))
        return;
    // Taken with nothing of ours on the screen: a showing's own windows would be in the picture.
    if (!windows_.empty())
        return;
    // Only the screens a card will cover are grabbed: one when the setting is "primary", otherwise
    // all of them.
    for (const Screen& screen : cardScreens(screens()))
        grabbedAhead_.push_back({screen.id, screen.frame, MainLoop::main().now(), blurredScreen(screen)});
}

std::optional<std::string> OverlayController::mainScreenID() const
{
    auto main = services_.backend->mainScreen();
    return main ? std::optional(main->id) : std::nullopt;
}

SessionMeterContext OverlayController::meterContext(const OverlayContent& content, const OverlayTheme& theme,
                                                    int displays)
{
    SessionMeterContext c;
    // A meeting with the id "test" is counted apart from real ones, and the welcome card counts as
    // onboarding.
    switch (content.kind()) {
    case OverlayContent::Kind::Meeting: c.kind = content.shownMeeting()->id == "test" ? "test" : "meeting"; break;
    case OverlayContent::Kind::Menu: c.kind = "menu"; break;
    case OverlayContent::Kind::Welcome:
    case OverlayContent::Kind::Onboarding: c.kind = "onboarding"; break;
    }
    // Ids that start with "my-" are reported together, so "my-sea" becomes "custom".
    c.theme = theme.id.starts_with("my-") ? "custom" : theme.id;
    c.displays = displays;
    return c;
}

std::shared_ptr<OverlayWindow> OverlayController::makeWindow(const Screen& screen, const OverlayContent& content,
                                                             const OverlayTheme& theme, const OverlayOptions& options,
                                                             const std::shared_ptr<RevealDriver>& reveal,
                                                             const std::shared_ptr<OverlayLiveness>& liveness)
{
    SignpostScope signpost("overlay.makeWindow");
    OverlayView root;
    root.content = content;
    root.theme = theme;
    root.options = options;
    root.live = true;
    root.animate = true;
    root.onJoin = life_.guard([this] { join(); });
    root.onSnooze = life_.guard([this] { snooze(); });
    root.onDismiss = life_.guard([this] { standardClose(); });
    root.reveal = reveal;
    root.liveness = liveness;
    root.drawsBackground = true;
    root.showsWidgets = true;
    root.providers = services_.providers;
    // Shared by the root view and the window: grabBehind() fills the picture through the window,
    // and the view holds the same object. It must be set on root before the lambda below copies
    // root.
    auto behind = std::make_shared<BehindWindow>();
    root.behind = behind;
    // One root view value for the life of the window: its state lives in the host's nodes.
    auto window = std::make_shared<OverlayWindow>(*services_.backend, screen, levelFor(content),
                                                  [root] { return root.body(); });
    window->behind = behind;
    // Done before show() orders the window to the front, so the window is not in its own picture.
    grabBehind(*window, screen, theme);
    // The handlers are stored in the window itself. Capturing the shared pointer there would make
    // a cycle that keeps the window alive for good.
    OverlayWindow* raw = window.get();
    window->keyHandler = life_.guard([this, raw](const WindowEvent& e) { return keyMonitor_ && handleKey(raw, e); });
    window->scrollHandler = life_.guard([this, raw](const WindowEvent& e) {
        // Swipe events go to the blocker whether or not swipeMonitor_ is on; other scroll events
        // count only while it is, which activate() arranges for the menu.
        if (e.type == WindowEvent::Type::Swipe)
            return services_.swipeBlocker && services_.swipeBlocker->windowSwipe(e, raw->frame());
        return swipeMonitor_ && handleSwipe(e);
    });
    if (reveal)
        reveal->attachFade(window->host().layer(), &window->window().clock());
    return window;
}

void OverlayController::show(OverlayContent content, std::optional<OverlayTheme> theme, bool interactive,
                             std::shared_ptr<void> owner)
{
    SignpostScope signpost("overlay.show");
    auto all = screens();
    // With no screen to draw on, nothing changes and a current showing is left alone.
    if (all.empty())
        return;
    // Has to come before the fields below are set, because tearDown() clears the meeting and the
    // menu and onboarding flags.
    tearDown(false, 0.2, true);
    onEscape = nullptr;
    // Replacing one showing with another is not hiding it: the old handler is dropped without
    // being called, unlike in hide().
    onHidden = nullptr;
    auto kind = content.kind();
    if (auto* m = content.shownMeeting())
        meeting_ = *m;
    isShowingMenu_ = kind == OverlayContent::Kind::Menu;
    isShowingOnboarding_ = kind == OverlayContent::Kind::Onboarding;
    // Raised after tearDown(), whose timer for releasing the effect caches holds the old number
    // and so does nothing while this showing is up.
    std::int64_t generation = ++generation_;

    OverlayTheme chosen = theme ? *theme : themeForShowing(content);
    ThemeImages::prewarm({chosen}, false);
    if (hooks().prewarmEffect)
        hooks().prewarmEffect(chosen);
    OverlayOptions options = OverlayOptions::current();

    bool menu = kind == OverlayContent::Kind::Menu;
    // A menu opened without interaction plays the reveal by itself, provided the theme has a swipe
    // and motion is not reduced.
    bool animatedReveal = menu && !interactive && chosen.swipe && !reduceMotion();
    std::shared_ptr<RevealDriver> driver;
    if (menu) {
        driver = std::make_shared<RevealDriver>(interactive || animatedReveal, chosen.swipe);
        driver->setOrigin(pointerOrigin(*services_.backend));
        revealDriver_ = driver;
    }

    std::vector<Screen> chosenScreens;
    if (content.isCard()) {
        chosenScreens = cardScreens(all);
    } else {
        // The menu and onboarding take a single screen: the one under the pointer, or the first in
        // the list when there is none.
        auto under = screenUnderPointer();
        chosenScreens = {under ? *under : all.front()};
    }

    // Live content starts switched off and is turned on after one second, unless another show()
    // has come in between.
    auto liveness = std::make_shared<OverlayLiveness>(false);
    liveness->clock.stop(systemNow());
    after(1.0, [this, liveness, generation] {
        if (generation_ == generation)
            liveness->set(true);
    });

    for (const Screen& screen : chosenScreens) {
        auto window = makeWindow(screen, content, chosen, options, driver, liveness);
        // When the driver does the revealing, the window is opaque from the start. Otherwise it
        // begins at 0 and activate() fades it in.
        window->setAlpha(driver && (interactive || animatedReveal) ? 1 : 0);
        window->orderFront();
        windows_.push_back(window);
    }
    // What was prepared ahead serves one showing; pictures left unused are dropped as well.
    grabbedAhead_.clear();
    chosenAhead_.reset();
    if (content.isCard())
        showing_ = Showing{content, chosen, options, liveness};
    // Only a menu has a driver, and a menu has one window, so front() is the right one to
    // remember.
    if (driver && owner)
        showingPrepared_ = Prepared{windows_.front(), driver, liveness, content, chosen, owner, themeSetting(), OvraClock::now()};

    // The windows are up, but keys, swipes and the meter wait until pendingActivation_ is run.
    // tearDown() clears it, so a reveal that is given up is not activated later.
    if (interactive) {
        isRevealing_ = true;
        pendingActivation_ = [this, content, chosen](double fade) { activate(content, chosen, fade); };
        return;
    }
    activate(content, chosen, 0.35);
    // Posted, so the movement starts on a later turn of the main loop, once this call has
    // finished.
    if (animatedReveal)
        MainLoop::main().post(life_.guard([driver] { driver->settle(1, 0.5, true, 0); }));
}

void OverlayController::makeMainWindowKey()
{
    if (windows_.empty())
        return;
    auto main = mainScreenID();
    // A menu may be on another screen than the main one, and there may be no main screen at all;
    // the first window becomes key then.
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w->displayID == main; });
    auto& key = it != windows_.end() ? *it : windows_.front();
    key->makeKey();
    key->orderFront();
}

void OverlayController::activate(const OverlayContent& content, const OverlayTheme& theme, double fade)
{
    SignpostScope signpost("overlay.activate");
    makeMainWindowKey();
    // Windows a reveal has already made opaque are left as they are.
    for (auto& w : windows_)
        if (w->alpha() < 1)
            w->fade(1, fade);
    keyMonitor_ = true;
    // The handlers, the driver and the covered areas are set before start(), so the first swipe
    // finds them in place.
    if (auto* blocker = services_.swipeBlocker) {
        blocker->onVerticalSwipeChanged = life_.guard([this](double p) { followCloseSwipe(p); });
        blocker->onVerticalSwipeEnded = life_.guard([this](double p, double v, bool c) { endCloseSwipe(p, v, c); });
        blocker->onClosed = life_.guard([this](double d) { hide(true, d, false); });
        blocker->setDriver(revealDriver_);
        coverSwipes();
        blocker->start();
    }
    if (content.kind() == OverlayContent::Kind::Menu)
        swipeMonitor_ = true;
    if (hooks().meterBegin) {
        OverlayWindow* window = nullptr;
        for (auto& w : windows_)
            if (w->isKey())
                window = w.get();
        // No window may have become key yet, so the meter falls back to the first one.
        if (!window && !windows_.empty())
            window = windows_.front().get();
        hooks().meterBegin(meterContext(content, theme, int(windows_.size())), window);
    }
    std::int64_t generation = generation_;
    switch (content.kind()) {
    case OverlayContent::Kind::Meeting: {
        if (hooks().playForOverlay)
            hooks().playForOverlay(theme);
        // Seconds until the start, by the app's clock. A reactive theme gets its start effect
        // then: 90 s ahead sets a timer of 90 s, while a meeting already running, or an hour or
        // more away, sets none.
        double ahead = Seconds(content.shownMeeting()->start - OvraClock::now()).count();
        if (theme.reactive && !reduceMotion() && ahead > 0.3 && ahead < 3600)
            after(ahead, [this, generation, id = theme.id] {
                // Checked again when the timer fires. The number alone is not enough, because
                // tearDown() does not raise it; an empty window list shows that the overlay was
                // closed.
                if (generation_ == generation && !windows_.empty() && hooks().playStart)
                    hooks().playStart(id);
            });
        break;
    }
    case OverlayContent::Kind::Welcome:
        // The welcome card closes by itself after eight seconds, unless another showing has
        // replaced it.
        after(8.0, [this, generation] {
            if (generation_ == generation)
                standardClose();
        });
        break;
    case OverlayContent::Kind::Menu:
    case OverlayContent::Kind::Onboarding: break;
    }
}

void OverlayController::tearDown(bool animated, double duration, bool fadeWindow)
{
    if (hooks().meterEnd)
        hooks().meterEnd();
    if (hooks().closePopups)
        hooks().closePopups();
    std::int64_t g = generation_;
    // The effect caches are released only if a minute later nothing is on screen and no new
    // showing has begun, so closing and soon reopening keeps them.
    after(60, [this, g] {
        if (windows_.empty() && generation_ == g && hooks().releaseEffectCaches)
            hooks().releaseEffectCaches();
    });
    if (hooks().stopSounds)
        hooks().stopSounds();
    keyMonitor_ = false;
    swipeMonitor_ = false;
    if (auto* blocker = services_.swipeBlocker) {
        blocker->stop();
        blocker->setCovered({});
    }
    isRevealing_ = false;
    pendingActivation_ = nullptr;

    // An animated close with fadeWindow set goes one of two ways: a custom reveal runs back
    // through its driver for at least 0.3 s, so 0.2 becomes 0.3, and anything else, or reduced
    // motion, fades the windows. With fadeWindow off, the windows only wait out the duration.
    bool fade = false;
    if (animated && fadeWindow) {
        if (revealDriver_ && revealDriver_->isCustom() && !reduceMotion()) {
            duration = std::max(duration, 0.3);
            revealDriver_->settle(0, duration, true, 0);
        } else {
            fade = true;
        }
    }
    revealDriver_ = nullptr;
    // The state is emptied at once while the old windows live on in aside, so a show() during the
    // animation starts from a clear controller.
    auto aside = std::move(windows_);
    windows_.clear();
    meeting_.reset();
    showing_.reset();
    isShowingMenu_ = false;
    isShowingOnboarding_ = false;
    auto m = std::move(showingPrepared_);
    showingPrepared_.reset();

    if (animated) {
        // Remembered during the animation, unless another prepared one is already held;
        // finishTearDown() looks for it at the end.
        if (!prepared_)
            fadingPrepared_ = m;
        if (fade && !aside.empty()) {
            // Shared by the fades, so the last one to end does the clean-up: with two windows it
            // goes from 2 to 1 to 0.
            auto remaining = std::make_shared<std::size_t>(aside.size());
            for (auto& w : aside)
                w->fade(0, duration, life_.guard([this, aside, m, remaining] {
                    if (--*remaining == 0)
                        finishTearDown(aside, m);
                }));
        } else {
            after(duration, [this, aside, m] { finishTearDown(aside, m); });
        }
        return;
    }
    // Without animation, live content stops and the windows leave the screen before this call
    // returns.
    if (m && m->liveness->live.get())
        m->liveness->set(false);
    for (auto& w : aside)
        w->orderOut();
    keep(m);
}

void OverlayController::finishTearDown(const std::vector<std::shared_ptr<OverlayWindow>>& aside, std::optional<Prepared> m)
{
    // A window set aside may be back in windows_ when its animation ends. It is showing again then
    // and must not be ordered out.
    bool retaken = std::any_of(aside.begin(), aside.end(), [&](auto& w) {
        return std::find(windows_.begin(), windows_.end(), w) != windows_.end();
    });
    if (!retaken) {
        if (m && std::find(aside.begin(), aside.end(), m->window) != aside.end() && m->liveness->live.get())
            m->liveness->set(false);
        for (auto& w : aside)
            w->orderOut();
    }
    // Kept only if the remembered entry is still this window's; if it was taken or replaced
    // meanwhile, there is nothing to keep.
    if (m && fadingPrepared_ && fadingPrepared_->window == m->window) {
        fadingPrepared_.reset();
        keep(m);
    }
}

void OverlayController::hide(bool animated, double duration, bool fadeWindow)
{
    tearDown(animated, duration, fadeWindow);
    onEscape = nullptr;
    // Moved out before the call, so a handler that opens a new overlay and sets its own onHidden
    // does not have it cleared afterwards.
    auto hidden = std::move(onHidden);
    onHidden = nullptr;
    if (hidden)
        hidden();
    if (hooks().overlayClosed)
        hooks().overlayClosed();
}

void OverlayController::join()
{
    if (!meeting_)
        return;
    if (!meeting_->joinURL)
        return;
    // Checked before anything is opened. The overlay closes only once the desktop has taken the
    // link, so after a failure the user still has the card.
    if (!Workspace::isOpenable(*meeting_->joinURL)) {
        log.warning("Join: the meeting's link is not a web or Zoom link, so it was not opened; the overlay stays");
        return;
    }
    Workspace& workspace = services_.workspace ? *services_.workspace : Workspace::standard();
    if (!meeting_->join(workspace)) {
        log.warning("Join: the desktop could not open the meeting's link; the overlay stays");
        return;
    }
    standardClose();
}

void OverlayController::snooze()
{
    // Handed over before closing, since tearDown() resets meeting_.
    if (meeting_ && onSnooze)
        onSnooze(*meeting_);
    standardClose();
}

} // namespace ovra
