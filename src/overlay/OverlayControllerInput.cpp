/*
 * Turns keys, scrolls and close-swipe progress into actions on the current overlay, and refits its
 * windows when the screens change. A close swipe moves the overlay through follow while the
 * fingers travel; endCloseSwipe then either hides it or hands over to restore, and both steps do
 * nothing while an opening reveal is running. Page changes, menu arrows and scene keys leave as
 * notifications instead of direct calls. After a screen change the window list is brought in line
 * first, and the swipe blocker's rectangles are computed from the result.
 */
#include "overlay/OverlayController.h"

#include "overlay/OverlayNotifications.h"
#include "overlay/OverlayWindow.h"
#include "overlay/RevealDriver.h"
#include "overlay/SwipeBlocker.h"
#include "overlay/SwipeMotion.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "ui/WindowBackend.h"
#include "ui/views/KeyPress.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// A scroll after this much quiet begins a new gesture (X11 scrolls carry no phases).
constexpr double gestureQuietSeconds = 0.15;
// Sideways travel, summed over one gesture, that must be exceeded before the page switches.
constexpr double pageSwitchPoints = 80;
// Closing progress is negative; at this value the overlay has reached level 0.
constexpr double fullCloseProgress = -0.33;

// Longer travel takes longer, from 0.16 s for none to 0.4 s for a distance of 1 or more; a
// velocity above 4 shortens it, so 0.4 becomes 0.34.
double settleDuration(double distance, double velocity)
{
    double d = std::min(std::abs(distance), 1.0) * 0.24 + 0.16;
    return velocity > 4 ? d * 0.85 : d;
}

} // namespace

// Works as a chain where the first taker wins: popups, then a focused text field, then the
// overlay's own keys, and last the meeting's scene. False leaves the key to the window.
bool OverlayController::handleKey(OverlayWindow* window, const WindowEvent& event)
{
    if (event.type != WindowEvent::Type::KeyDown)
        return false;
    if (hooks().popupsHandleKey && hooks().popupsHandleKey(event))
        return true;
    // A null window passes this check; a window that is not part of the current showing does not.
    if (window && std::none_of(windows_.begin(), windows_.end(), [&](auto& w) { return w.get() == window; }))
        return false;
    bool textFocused = window && window->host().focusTakesText();
    // Outside the menu a focused field keeps its typing, so Return there does not join. Escape
    // just drops the focus, and it takes a second press to close.
    if (!isShowingMenu_ && textFocused) {
        if (event.key == keys::Escape) {
            window->host().focus(nullptr);
            return true;
        }
        return false;
    }
    bool shift = event.modifiers & keys::Shift;
    switch (event.key) {
    case keys::Return:
    case keys::Enter:
        if (isShowingMenu_ || isShowingOnboarding_)
            return false;
        if (meeting_)
            join();
        else
            standardClose();
        return true;
    case keys::Tab:
    case keys::Backtab:
        if (!isShowingMenu_ || textFocused)
            return false;
        NotificationCenter::shared().post(ovraMenuPage, shift || event.key == keys::Backtab ? "-1" : "0");
        return true;
    case keys::Escape:
        // Escape peels off one layer per press: an open board, then whatever onEscape handles,
        // then the overlay itself.
        if (hooks().boardEscapeClose) {
            hooks().boardEscapeClose();
            return true;
        }
        if (onEscape && onEscape())
            return true;
        if (isShowingMenu_) {
            if (isRevealing_) {
                standardClose();
            } else if (revealDriver_) {
                // The driver plays the closing motion, so hide is told not to fade the window as
                // well; both get the same 0.25 s.
                revealDriver_->settle(0, 0.25, true, 0);
                hide(true, 0.25, false);
            } else {
                standardClose();
            }
            return true;
        }
        standardClose();
        return true;
    case keys::Left:
    case keys::Right:
        if (isShowingMenu_) {
            if (textFocused)
                return false;
            NotificationCenter::shared().post(ovraMenuArrow, event.key == keys::Left ? "-1" : "1");
            return true;
        }
        break;
    default: break;
    }
    // Shift and other modifiers still let text through to the scene; Control and Super
    // combinations stay unhandled.
    if (meeting_ && !event.text.empty() && !(event.modifiers & (keys::Control | keys::Super))) {
        NotificationCenter::shared().post(ovraSceneKey, event.text);
        return true;
    }
    return false;
}

// Returns true for events it swallows. The decision is kept in swipeMode_ until the gesture ends,
// so one gesture cannot both scroll content and turn a page.
bool OverlayController::handleSwipe(const WindowEvent& event)
{
    if (event.type != WindowEvent::Type::Scroll)
        return false;
    if (services_.swipeBlocker && services_.swipeBlocker->tapInstalled())
        return false;
    double now = Seconds(systemNow().time_since_epoch()).count();
    bool began = lastScrollAt_ < 0 || now - lastScrollAt_ > gestureQuietSeconds;
    lastScrollAt_ = now;
    if (began) {
        swipeX_ = 0;
        // Asked once per gesture: if the content scrolls sideways at the start, the rest of the
        // gesture stays with it.
        swipeMode_ = sidewaysScrollsContent && sidewaysScrollsContent() ? SwipeMode::Scroll : SwipeMode::Undecided;
    }
    if (swipeMode_ != SwipeMode::Undecided)
        return swipeMode_ == SwipeMode::Page;
    double dx = event.scrollDelta.x, dy = event.scrollDelta.y;
    // Counts as sideways when dx is more than one and a half times dy: 12 against 7 does (over
    // 10.5), 10 against 7 does not. Three events of 30 sum to 90 and pass the 80 limit.
    if (std::abs(dx) > 1.5 * std::abs(dy)) {
        swipeX_ += dx;
        if (std::abs(swipeX_) > pageSwitchPoints)
            switchPage();
        return true;
    }
    return false;
}

void OverlayController::switchPage()
{
    // Page mode swallows the rest of the gesture without adding it up, which limits a swipe to one
    // page.
    swipeMode_ = SwipeMode::Page;
    NotificationCenter::shared().post(ovraMenuPage, swipeX_ < 0 ? "1" : "-1");
}

// With a driver the level goes to the reveal alone; without one it becomes the alpha of each
// window.
void OverlayController::follow(double level)
{
    if (revealDriver_) {
        revealDriver_->set(level);
        return;
    }
    for (auto& w : windows_)
        w->setAlpha(level);
}

void OverlayController::followCloseSwipe(double p)
{
    if (windows_.empty() || isRevealing_)
        return;
    double level = 1;
    if (p < 0) {
        // Progress -0.11 gives level 0.67; from -0.33 on the level stays 0.
        level = 1 - std::min(p / fullCloseProgress, 1.0);
        // When there is a page to step back to, the swipe will not close the overlay, so it stays
        // fully shown.
        if (canStepBack && canStepBack())
            level = 1;
    }
    follow(level);
}

void OverlayController::endCloseSwipe(double p, double v, bool cancelled)
{
    if (windows_.empty() || isRevealing_)
        return;
    // A swipe past -0.1 steps back through onEscape when that is possible; the overlay returns to
    // full either way.
    if ((canStepBack && canStepBack()) || p >= 0) {
        if (!cancelled && p < -0.1 && onEscape)
            onEscape();
        restore(0);
        return;
    }
    // Dividing by the negative limit flips the signs, so positive q and w both point towards
    // closing.
    double q = p / fullCloseProgress, w = v / fullCloseProgress;
    bool close = false;
    if (!cancelled) {
        // A fast flick decides by direction, a slow release by distance. Progress -0.132 at rest
        // gives q 0.4 and closes in 0.304 s; the same progress with velocity 1.2 gives w about
        // -3.6 and reopens.
        if (q < 1)
            close = std::abs(w) > 3 ? w > 0 : q > 0.3;
        else
            close = std::abs(w) <= 3 || w > 0;
    }
    if (close) {
        double d = settleDuration(1 - std::min(q, 1.0), w);
        if (revealDriver_)
            revealDriver_->settle(0, d, true, 0);
        hide(true, d, true);
        return;
    }
    // Negated because restore expects positive velocity to mean towards fully shown.
    restore(-w);
}

void OverlayController::restore(double velocity)
{
    // Starts from the level reached, so a barely moved overlay settles back in little more than
    // 0.16 s.
    double a = revealDriver_ ? revealDriver_->progress() : (windows_.empty() ? 1 : windows_.front()->alpha());
    double d = settleDuration(1 - a, velocity);
    if (revealDriver_)
        revealDriver_->settle(1, d, true, 0);
    for (auto& w : windows_)
        w->fade(1, d);
}

void OverlayController::coverSwipes()
{
    auto* blocker = services_.swipeBlocker;
    if (!blocker)
        return;
    auto all = screens();
    // Global rectangles with y down and the first screen's top edge at 0.
    double top = all.empty() ? 0 : all.front().frame.y;
    std::vector<Rect> covered;
    for (auto& w : windows_) {
        Rect f = w->frame();
        covered.push_back({f.x, f.y - top, f.width, f.height});
    }
    blocker->setCovered(std::move(covered));
}

void OverlayController::screensChangedSoon()
{
    // Storing the new timer replaces the pending one, which restarts the wait. The second check
    // does not use this slot, so a later change leaves it in place.
    screenChangeWork_ = MainLoop::main().after(std::chrono::milliseconds(300), life_.guard([this] {
        screensChanged();
        after(2.0, [this] { screensChanged(); });
    }));
}

void OverlayController::screensChanged()
{
    // With no screens at all, everything is left as it stands until a later check finds one.
    auto all = screens();
    if (all.empty())
        return;
    auto findScreen = [&](const std::optional<std::string>& id) -> const Screen* {
        for (auto& s : all)
            if (id && s.id == *id)
                return &s;
        return nullptr;
    };
    // A prepared menu was laid out for one frame; if that screen is gone, moved or resized, it is
    // dropped.
    if (auto& candidate = prepared_ ? prepared_ : fadingPrepared_) {
        const Screen* s = findScreen(candidate->window->displayID);
        if (!s || !(s->frame == candidate->window->frame()))
            discardPreparedMenu();
    }
    if (windows_.empty())
        return;
    if (isShowingMenu_ || isShowingOnboarding_) {
        auto& w = windows_.front();
        const Screen* target = findScreen(w->displayID);
        // Declared outside the condition because target may point into it until the frame is set.
        std::optional<Screen> under;
        if (!target && (under = screenUnderPointer()))
            target = &*under;
        if (!target)
            target = &all.front();
        w->displayID = target->id;
        if (!(w->frame() == target->frame))
            w->setFrame(target->frame);
    } else {
        if (!showing_)
            return;
        std::vector<Screen> targets = all;
        if (Settings::standard().string(displaysKey) == "primary")
            targets = {all.front()};
        // Windows that find their screen are taken out of this copy, so what remains at the end
        // belongs to screens no longer covered.
        auto old = windows_;
        std::vector<std::shared_ptr<OverlayWindow>> next;
        for (const Screen& screen : targets) {
            auto it = std::find_if(old.begin(), old.end(), [&](auto& w) { return w->displayID == screen.id; });
            if (it != old.end()) {
                auto w = *it;
                old.erase(it);
                if (!(w->frame() == screen.frame))
                    w->setFrame(screen.frame);
                next.push_back(w);
            } else {
                // New windows share the showing's liveness and get no reveal driver, appearing at
                // full alpha at once.
                auto w = makeWindow(screen, showing_->content, showing_->theme, showing_->options, nullptr,
                                    showing_->liveness);
                w->setAlpha(1);
                w->orderFront();
                next.push_back(w);
            }
        }
        for (auto& w : old)
            w->orderOut();
        windows_ = std::move(next);
        // The key window may have gone with its screen, which would leave the overlay without
        // keyboard input.
        if (!isRevealing_ && std::none_of(windows_.begin(), windows_.end(), [](auto& w) { return w->isKey(); }))
            makeMainWindowKey();
    }
    if (!isRevealing_)
        coverSwipes();
}

} // namespace ovra
