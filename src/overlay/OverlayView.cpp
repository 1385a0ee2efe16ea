/*
 * Builds the overlay's root view as a stack: background, scene, click ripples, the foreground with
 * its entrance, and a CRT layer on top. body() wraps a copy of the view in a component that
 * observes its liveness and the picture behind it, and keeps the first show time and the recent
 * clicks as state. A click on the background adds a ripple to that state, from where it reaches
 * the ripple layer and, through the environment, the other views. A view that isn't live records
 * neither clicks nor a show time.
 */
#include "overlay/OverlayView.h"

#include "kit/StillBackground.h"
#include "overlay/BehindWindow.h"
#include "overlay/ClickThroughAreas.h"
#include "overlay/EntranceHost.h"
#include "overlay/MeetingCard.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/OverlayProviders.h"
#include "overlay/RevealDriver.h"
#include "overlay/Urgency.h"
#include "overlay/WelcomeCard.h"
#include "platform/OvraClock.h"
#include "platform/RandomUUID.h"
#include "platform/ReduceMotion.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

// In seconds. No timer removes an older ripple; it leaves the list at the next click.
constexpr double rippleLifetime = 1.4;

// hasMain() is tested first so that the shared ReduceMotion isn't touched without a main loop;
// motion then counts as allowed.
bool reduceMotionNow() { return MainLoop::hasMain() && ReduceMotion::shared().isOn(); }

struct ShownState {
    std::optional<SystemTime> shownAt;
    std::vector<ClickRipple> ripples;
};

} // namespace

// Under reduced motion a live card gets Typewriter whatever its theme says, but body() then passes
// no typing start. A still keeps the theme's entrance.
EntranceStyle OverlayView::entrance(bool reduceMotion) const
{
    if (!content.isCard())
        return EntranceStyle::Rise;
    if (live && reduceMotion)
        return EntranceStyle::Typewriter;
    return theme.entrance;
}

std::optional<Urgency> OverlayView::urgency(bool reduceMotion) const
{
    // Without a liveness object nothing can switch the view off, so it counts as live.
    bool isLive = !liveness || liveness->live.get();
    auto* m = content.shownMeeting();
    if (!m || !theme.reactive || !animate || !isLive || (live && reduceMotion))
        return std::nullopt;
    return Urgency{m->start};
}

View OverlayView::foreground() const
{
    // Each std::get throws when kind() and the held alternative disagree, so the two must change
    // together.
    switch (content.kind()) {
    case OverlayContent::Kind::Meeting: {
        auto& m = std::get<OverlayContent::MeetingShown>(content.value);
        return MeetingCard{m.meeting, m.previous, theme, options, onJoin, onSnooze, onDismiss}.body();
    }
    case OverlayContent::Kind::Welcome: {
        auto& w = std::get<OverlayContent::Welcome>(content.value);
        return WelcomeCard{w.email, w.calendarCount, w.next, theme, onDismiss}.body();
    }
    // The menu's clocks and widgets tick only while its window is live: a prepared or kept menu
    // waits off screen without waking the process.
    case OverlayContent::Kind::Menu: return WithLiveness(liveness, std::get<OverlayContent::Menu>(content.value).view);
    case OverlayContent::Kind::Onboarding: return std::get<OverlayContent::Onboarding>(content.value).view;
    }
    return EmptyView();
}

View OverlayView::body() const
{
    // The lambda below can run after this OverlayView is gone, as with the local one in
    // installOverlayRendering, so it holds a copy.
    OverlayView self = *this;
    // Checked here so that a missing set throws from body() itself. Only the pointer is kept, so
    // the providers must outlive the view.
    const OverlayProviders* providers = &OverlayProviders::of(self.providers, "The overlay view");
    return Component("OverlayView", [self, providers](Scope& scope) {
        if (self.liveness)
            scope.observe(self.liveness);
        if (self.behind)
            scope.observe(self.behind);
        auto state = scope.state(ShownState{});
        auto clickThrough = scope.state(std::make_shared<ClickThroughAreas>());
        bool reduce = reduceMotionNow();
        bool windowLive = !self.liveness || self.liveness->live.get();
        bool card = self.content.isCard();
        EntranceStyle entrance = self.entrance(reduce);
        auto urgency = self.urgency(reduce);
        std::optional<SystemTime> typeStart;
        // shownAt is still empty in the first build; typing gets its start time once onAppear has
        // set it.
        if (entrance == EntranceStyle::Typewriter && self.live && !reduce)
            typeStart = state->shownAt;
        bool revealing = self.live && !reduce;
        // An overridden clock makes the overlay count as not live for the views below, while
        // `revealing` ignores the override.
        bool overlayLive = self.live && !OvraClock::override;
        std::optional<ClickRipple> newest;
        // Clicks are appended, so the last is the newest. It is still passed on after its
        // lifetime, until another click replaces it.
        if (!state->ripples.empty())
            newest = state->ripples.back();

        Views layers;
        // Background: the whole rectangle takes the pointer, so clicks that nothing above takes land here.
        View background = ColorView(Color::clear());
        if (self.drawsBackground) {
            if (providers->background) {
                OverlayProviders::BackgroundRequest r{&self.theme, self.live, self.animate && windowLive,
                                                      self.liveness ? &self.liveness->clock : nullptr};
                background = providers->background(r);
            }
            if (self.behind)
                background = background.environment(behindWindow, self.behind->picture.get());
        }
        auto clicked = [self, state](Point at) {
            if (!self.live || !self.animate || !self.content.isCard())
                return;
            SystemTime now = OvraClock::now();
            ShownState next = *state;
            // A click at 10.0 s drops a ripple from 8.5 s (1.5 s old) and keeps one from 8.7 s
            // (1.3 s old).
            std::erase_if(next.ripples, [now](const ClickRipple& r) { return Seconds(now - r.time).count() > rippleLifetime; });
            next.ripples.push_back({randomUUID(), at, now});
            state.set(next);
        };
        // A click is taken as a drag whose end handler adds the ripple, so nothing happens until
        // the pointer is released.
        layers.push_back(background.contentShape([](Rect r) { return Path::rect(r); })
                             .onDrag([](const DragValue&) {}, [clicked](const DragValue& v) { clicked(v.location); }, 0));
        if (card && providers->scene) {
            OverlayProviders::SceneRequest r{&self.theme, self.live, self.animate && windowLive, self.showsWidgets};
            // The decorative layers refuse the pointer; otherwise they would keep clicks from the
            // background beneath them.
            layers.push_back(providers->scene(r).allowsHitTesting(false));
        }
        if (!state->ripples.empty() && providers->ripples)
            layers.push_back(providers->ripples(state->ripples, self.theme).allowsHitTesting(false));

        // Used on the whole stack and again inside the foreground function, which EntranceHost
        // receives as a callback.
        auto environment = [=](View v) {
            return v.environment(urgencyKey, urgency)
                .environment(lastClick, newest)
                .environment(typewriterStart, typeStart)
                .environment(revealLive, revealing)
                .environment(ovra::showsWidgets, self.showsWidgets);
        };
        auto foreground = [self, environment, overlayLive] {
            return environment(self.foreground()
                                   .frame(Frame::fill())
                                   .coordinateSpace(overlaySpace)
                                   .environment(overlayIsLive, overlayLive));
        };
        if (self.live) {
            // Made of the style, the show time and the newest click, so a change in one of them
            // gives EntranceHost a new ID: "midnight|-|-" before the first appearance, then the
            // time's tick count as the second part and, after a click, the ripple's ID as the
            // third.
            std::string id = (self.theme.styleKey.empty() ? self.theme.id : self.theme.styleKey) + "|" +
                             (state->shownAt ? std::to_string(state->shownAt->time_since_epoch().count()) : "-") + "|" +
                             (newest ? newest->id : "-");
            layers.push_back(EntranceHost(id, entrance, self.reveal, card ? clickThrough.get() : nullptr, foreground));
        } else {
            layers.push_back(EntranceEffect(foreground(), entrance, true));
        }
        // Added last so that it lies above the foreground too.
        if (card && self.theme.crt && providers->crt)
            layers.push_back(providers->crt(self.animate && windowLive, self.live).allowsHitTesting(false));

        View stack = environment(ZStack(std::move(layers)).coordinateSpace(overlaySpace));
        if (!self.live)
            return stack;
        return stack.onAppear([state] {
            // Only the first appearance counts: appearing again must not move the typing start or
            // change the entrance ID.
            if (state->shownAt)
                return;
            ShownState next = *state;
            next.shownAt = OvraClock::now();
            state.set(next);
        });
    });
}

} // namespace ovra
