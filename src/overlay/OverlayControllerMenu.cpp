/*
 * Builds the menu window before it is needed, shows it for a swipe and puts it back for the next
 * one. prepareMenu fills prepared_; showPreparedMenu moves it on screen at reveal 0 and leaves the
 * activation pending; finishReveal then runs that activation or tears the menu down. keep returns
 * a used menu to prepared_ in its hidden state. A menu still in fadingPrepared_ can be shown again
 * when prepared_ is empty.
 */
#include "overlay/OverlayController.h"

#include "calendar/LocalCalendar.h"
#include "overlay/OverlayNotifications.h"
#include "overlay/OverlayPanels.h"
#include "overlay/OverlayWindow.h"
#include "overlay/RevealDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/Signpost.h"
#include "themes/ThemeImages.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/OverlayLiveness.h"
#include "ui/views/ViewHost.h"

namespace ovra {

namespace {

// An unset theme is kept apart from a stored value, so setting or clearing it also makes a
// prepared menu outdated.
std::optional<std::string> themeSettingNow()
{
    auto& settings = Settings::standard();
    if (!settings.contains("theme"))
        return std::nullopt;
    return settings.string("theme");
}

// Ends the signpost on every way out of the scope, early returns included.
struct SignpostScope {
    explicit SignpostScope(const char* name) : name(name), state(Signpost::begin(name)) {}
    ~SignpostScope() { Signpost::end(name, state); }
    const char* name;
    Signpost::State state;
};

} // namespace

void OverlayController::prepareMenu(OverlayContent content, OverlayTheme theme, std::shared_ptr<void> owner)
{
    SignpostScope signpost("menu.prepare");
    // The old menu goes first, so without a screen nothing stays prepared.
    discardPreparedMenu();
    auto screen = screenUnderPointer();
    if (!screen) {
        auto all = screens();
        if (all.empty())
            return;
        screen = all.front();
    }
    if (hooks().prewarmEffect)
        hooks().prewarmEffect(theme);
    ThemeImages::prewarm({theme}, false);
    auto driver = std::make_shared<RevealDriver>(true, theme.swipe);
    auto liveness = std::make_shared<OverlayLiveness>(false);
    // The menu waits with its clock stopped and not live; it goes live some time after the reveal
    // is committed.
    liveness->clock.stop(systemNow());
    auto options = OverlayOptions::current();
    auto window = makeWindow(*screen, content, theme, options, driver, liveness);
    // X11 has no level below the desktop that stays hidden: the menu is drawn unmapped, once, so
    // showing it later builds nothing.
    window->setIgnoresPointer(true);
    window->setAlpha(1);
    driver->set(0.01);
    window->host().update();
    // The returned picture is not used; drawing once is the purpose. The reveal then goes back to
    // 0, where showing starts.
    window->host().renderImage(window->native().scale());
    driver->set(0);
    prepared_ = Prepared{window, driver, liveness, std::move(content), std::move(theme), std::move(owner),
                         themeSettingNow(), OvraClock::now()};
}

// A menu prepared at 23:50 is no longer current after midnight, even with the same theme setting.
bool OverlayController::hasCurrentPreparedMenu() const
{
    const auto& candidate = prepared_ ? prepared_ : fadingPrepared_;
    if (!candidate)
        return false;
    if (candidate->themeSetting != themeSettingNow())
        return false;
    return LocalCalendar::sameDay(candidate->day, OvraClock::now());
}

std::optional<std::string> OverlayController::preparedMenuThemeKey() const
{
    const auto& candidate = prepared_ ? prepared_ : fadingPrepared_;
    if (!candidate)
        return std::nullopt;
    return candidate->theme.styleKey.empty() ? candidate->theme.id : candidate->theme.styleKey;
}

// A fading menu is merely forgotten here; its window is not ordered out.
void OverlayController::discardPreparedMenu()
{
    if (prepared_)
        prepared_->window->orderOut();
    prepared_.reset();
    fadingPrepared_.reset();
}

std::shared_ptr<void> OverlayController::showPreparedMenu()
{
    SignpostScope signpost("menu.showPrepared");
    if (!hasCurrentPreparedMenu()) {
        discardPreparedMenu();
        return nullptr;
    }
    // This copy keeps the window and its driver alive once both slots are cleared below.
    Prepared p = prepared_ ? *prepared_ : *fadingPrepared_;
    auto under = screenUnderPointer();
    // A different size needs a new layout, so the menu is dropped; a same-sized screen elsewhere
    // just needs the window moved.
    if (under && (under->frame.width != p.window->frame().width || under->frame.height != p.window->frame().height)) {
        discardPreparedMenu();
        return nullptr;
    }
    prepared_.reset();
    fadingPrepared_.reset();
    tearDown(false, 0.2, true);
    // Handlers set before this call are lost, so the caller must set those for the menu after it
    // returns.
    onEscape = nullptr;
    onHidden = nullptr;
    isShowingMenu_ = true;
    std::int64_t generation = ++generation_;
    revealDriver_ = p.reveal;
    if (under) {
        p.window->displayID = under->id;
        if (!(p.window->frame() == under->frame))
            p.window->setFrame(under->frame);
    }
    p.reveal->set(0);
    p.window->setAlpha(1);
    p.window->setIgnoresPointer(false);
    p.window->setLevel(WindowLevel::AboveAll);
    // Must come before orderFront, or a blur background could pick up the menu itself.
    if (auto s = under ? under : (screens().empty() ? std::nullopt : std::optional(screens().front())))
        grabBehind(*p.window, *s, p.theme);
    p.window->orderFront();
    windows_ = {p.window};
    showingPrepared_ = p;
    isRevealing_ = true;
    pendingActivation_ = [this, p, generation](double d) {
        activate(p.content, p.theme, d);
        // Going live waits until the reveal has settled, and at least a second: 0.3 s gives 1.0,
        // 1.2 s gives 1.25. The menu may have closed by then, hence the window check.
        after(std::max(d + 0.05, 1.0), [this, p] {
            if (std::find(windows_.begin(), windows_.end(), p.window) != windows_.end())
                p.liveness->set(true);
        });
        (void)generation;
        NotificationCenter::shared().post(ovraMenuShown);
    };
    return p.owner;
}

// Ends a reveal once; a second call finds isRevealing_ false and does nothing. The pending
// activation is taken out before it runs and is dropped unrun when the reveal is not committed.
void OverlayController::finishReveal(bool commit, double duration)
{
    SignpostScope signpost("overlay.finishReveal");
    if (!isRevealing_)
        return;
    isRevealing_ = false;
    auto activation = std::move(pendingActivation_);
    pendingActivation_ = nullptr;
    if (commit) {
        if (revealDriver_)
            revealDriver_->settle(1, duration, true, 0);
        if (activation)
            activation(duration);
        return;
    }
    // Noted before tearDown: when the driver plays the closing motion, the window itself must not
    // fade too.
    bool hadDriver = bool(revealDriver_);
    if (revealDriver_)
        revealDriver_->settle(0, duration, true, 0);
    tearDown(true, duration, !hadDriver);
    onEscape = nullptr;
    onHidden = nullptr;
}

// Does nothing if a newer menu is already prepared or this window is on screen again. The theme
// setting and day stay those of the original preparation, so a kept menu still goes out of date.
void OverlayController::keep(std::optional<Prepared> m)
{
    if (!m || prepared_)
        return;
    if (std::find(windows_.begin(), windows_.end(), m->window) != windows_.end())
        return;
    if (m->liveness->live.get())
        m->liveness->set(false);
    m->window->setAlpha(1);
    m->window->setIgnoresPointer(true);
    m->reveal->set(0);
    // Called while prepared_ is still empty; the menu is stored right after.
    if (onMenuKept)
        onMenuKept(m->owner);
    prepared_ = std::move(m);
}

Task<void> OverlayController::runAboveMenu(std::function<Task<void>()> panel)
{
    return OverlayPanels::runAboveMenu(std::move(panel));
}

} // namespace ovra
