/*
 * Gates redraws and start/stop callbacks on whether the surrounding window is live, and hosts
 * separate view trees inside a node. An `OverlayLiveness` travels down the environment; readers
 * fetch it in an outer component and observe it in an inner one, so a change re-evaluates just the
 * inner part. `IsolatedImpl` keeps a `ViewHost` in its node's runtime and serves both the content
 * kept by id and the pages of a `PageSurface`, which also hears about its window and size.
 * `OverlayLiveness::set` moves the pausable clock before it publishes the new flag.
 */
#include "ui/views/Liveness.h"

#include "ui/views/ColorScheme.h"
#include "ui/views/HostedPage.h"
#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "platform/OvraClock.h"
#include "platform/PerfRecorder.h"
#include "ui/FrameClock.h"

namespace ovra {

// Null by default, which the readers below take as "no window to follow": they then behave as if
// live and observe nothing.
const EnvironmentKey<std::shared_ptr<OverlayLiveness>> windowLiveness{"windowLiveness", nullptr};
const EnvironmentKey<ColorScheme> colorScheme{"colorScheme", ColorScheme::Light};

std::shared_ptr<OverlayLiveness> OverlayLiveness::always()
{
    // A function-local static, so callers share one instance, made on the first call.
    static auto shared = std::make_shared<OverlayLiveness>(true);
    return shared;
}

View withWindowLiveness(View content, std::shared_ptr<OverlayLiveness> liveness)
{
    return content.environment(windowLiveness, std::move(liveness));
}

View WindowLiveReader(std::function<View(bool)> content)
{
    return Component("WindowLiveReader", [content](Scope& s) {
        auto liveness = s.environment(windowLiveness);
        if (!liveness)
            return content(true);
        // Only this child observes, so a change of `live` re-evaluates just it.
        return Component("WindowLiveReader.Observed", [content, liveness](Scope& inner) {
            inner.observe(liveness);
            return content(liveness->live.get());
        });
    });
}

std::function<std::optional<SystemTime>()> PausablePeriodicSchedule::entries(SystemTime start, TimelineMode mode) const
{
    // Paused, the schedule has `start` as its single date: the content is drawn once for it and no
    // later tick follows.
    if (paused)
        return TimelineSchedule::explicitDates({start})->entries(start, mode);
    return TimelineSchedule::periodic(from, by)->entries(start, mode);
}

static std::string stamp(SystemTime t) { return std::to_string(t.time_since_epoch().count()); }

View LivePeriodic(SystemTime from, double by, std::function<View(const LiveTick&)> content)
{
    return Component("LivePeriodic", [=](Scope& s) {
        auto liveness = s.environment(windowLiveness);
        auto draw = [content](const TimelineContext& c) { return content(LiveTick{c.date}); };
        // The interval's start and length are both part of the id, so a timeline with another
        // rhythm gets another id; the gated branch adds the paused state to it.
        std::string id = stamp(from) + "/" + std::to_string(by);
        if (!liveness)
            return TimelineView(TimelineSchedule::periodic(from, by), draw, id);
        // The liveness is observed in this inner component, so pausing rebuilds the timeline
        // without running the outer component again.
        return Component("LivePeriodic.Gated", [=](Scope& inner) {
            inner.observe(liveness);
            bool paused = !liveness->live.get();
            return TimelineView(std::make_shared<PausablePeriodicSchedule>(from, by, paused), draw,
                                id + (paused ? "/paused" : "/running"));
        });
    });
}

View LiveWindowTimeline(SystemTime from, std::optional<SystemTime> until, std::string label,
                        std::function<View(SystemTime)> content)
{
    // Edges as system times still ahead: the outer timeline wakes at each without a timer of its own.
    auto toSystem = [](SystemTime app) {
        // The inverse of application time: with an offset of 3 s, an edge at application time 10 s
        // falls at system time 7 s.
        return app - std::chrono::duration_cast<Duration>(std::chrono::duration<double>(OvraClock::offset));
    };
    SystemTime now = systemNow();
    std::vector<SystemTime> edges;
    // Edges already passed are dropped. With `from` behind and `until` ahead, one wake is left,
    // the one that ends the active span.
    for (auto e : {std::optional<SystemTime>(from), until})
        if (e && toSystem(*e) > now)
            edges.push_back(toSystem(*e));
    std::string id = stamp(from) + "/" + (until ? stamp(*until) : std::string("open"));
    return TimelineView(
        TimelineSchedule::explicitDates(edges),
        [=](const TimelineContext&) {
            SystemTime app = OvraClock::now();
            // Half open: at exactly `until` the span is over. Without `until` it stays active from
            // `from` on.
            bool active = app >= from && (!until || app < *until);
            return TimelineView(
                TimelineSchedule::animation(!active),
                [=](const TimelineContext& frame) {
                    // `active` is the value captured when the outer timeline last evaluated, so
                    // ticking starts and stops at its wakes and not by a check in each frame.
                    if (active)
                        PerfRecorder::shared().tick(label, mediaTime());
                    return content(OvraClock::at(frame.date));
                },
                active ? "active" : "still");
        },
        id);
}

namespace {
struct Tracker {
    bool appeared = false;
    bool running = false;
};

// An invisible view that turns appearance and `want` into paired calls. The `Tracker` outlives
// re-evaluation as component state, while each evaluation builds a new `sync` holding the current
// `want`; `onChange` runs it when `want` flips without the view appearing or leaving.
View ShownTracker(bool want, std::function<void()> start, std::function<void()> stop)
{
    return Component("ShownTracker", [=](Scope& s) {
        auto state = s.state(std::make_shared<Tracker>()).get();
        auto sync = [state, want, start, stop] {
            bool should = want && state->appeared;
            if (should == state->running)
                return;
            // Recorded before the callback, so a `sync` reached from inside `start` or `stop`
            // finds nothing to do. It flips even when the callback is empty, which keeps the pairs
            // in step.
            state->running = should;
            if (should) {
                if (start)
                    start();
            } else if (stop) {
                stop();
            }
        };
        return ColorView(Color::clear())
            .onAppear([state, sync] {
                state->appeared = true;
                sync();
            })
            .onDisappear([state, sync] {
                state->appeared = false;
                sync();
            })
            .onChange(want ? "1" : "0", sync);
    });
}
} // namespace

View View::whileShown(bool want, std::function<void()> start, std::function<void()> stop) const
{
    // As a background the tracker takes no part in measuring this view. Losing liveness counts
    // like `want` turning false, so `stop` runs although the view is still on screen.
    return background(WindowLiveReader([=](bool live) { return ShownTracker(want && live, start, stop); }));
}

View WithLiveness(std::shared_ptr<OverlayLiveness> liveness, View content)
{
    return withWindowLiveness(std::move(content), std::move(liveness));
}

namespace {
// What one node keeps between renders. It sits behind a `shared_ptr` because `std::any` needs a
// copyable value and the `unique_ptr` makes this struct uncopyable.
struct IsolatedState {
    std::optional<std::string> id;
    std::shared_ptr<OverlayLiveness> liveness;
    ColorScheme scheme = ColorScheme::Light;
    std::unique_ptr<ViewHost> host;
    std::function<View()> content; // the content of the id in use
};

struct IsolatedImpl : ViewImpl {
    std::string id;
    std::function<View()> content;
    std::function<bool(Point)> hitTest;
    std::function<void(const LayerRef&)> hosted;
    std::shared_ptr<PageSurface> page;
    NodeKind kind() const override { return NodeKind::IsolatedHost; }
    // The hosted content has no say in the size: the node takes what it is offered.
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    void render(Node& n) const override
    {
        if (page) {
            renderPage(n);
            return;
        }
        auto* sp = std::any_cast<std::shared_ptr<IsolatedState>>(&n.runtime);
        if (!sp) {
            n.runtime = std::make_shared<IsolatedState>();
            sp = std::any_cast<std::shared_ptr<IsolatedState>>(&n.runtime);
        }
        IsolatedState& s = **sp;
        auto liveness = envOr<std::shared_ptr<OverlayLiveness>>(n, windowLiveness.name, nullptr);
        ColorScheme scheme = envOr<ColorScheme>(n, colorScheme.name, ColorScheme::Light);
        // Example: id "a" arrives with content c1, then "a" again with c2: c1 stays. If the scheme
        // then changes, c1 is built again; c2 would need a new id.
        if (!s.host || s.id != id || s.liveness != liveness || s.scheme != scheme) {
            // A new id takes the new content; the same id keeps the content it has.
            if (!s.host || s.id != id)
                s.content = content;
            s.id = id;
            s.liveness = liveness;
            s.scheme = scheme;
            auto make = s.content;
            // Environment values of the outer tree are not inherited by a separate host, so the
            // two that matter are captured and set again at the new root.
            std::function<View()> root = [make, liveness, scheme] {
                return WithLiveness(liveness, make()).environment(colorScheme, scheme);
            };
            if (!s.host) {
                s.host = std::make_unique<ViewHost>(root, n.frame.size());
                s.host->setEnclosing(&n.host, &n);
                n.layer->addSublayer(s.host->layer());
                if (hosted)
                    hosted(n.layer);
            } else {
                s.host->setRoot(root);
            }
        }
        // Done on each render, also when the root is unchanged, so the hosted tree follows the
        // frame.
        s.host->setSize(n.frame.size());
        s.host->update();
    }
    void renderPage(Node& n) const;
    void disappeared(Node& n) const override;
};
} // namespace

struct PageSurfaceAccess {
    // Stores everything first and calls back afterwards, so a callback that reads the surface sees
    // the new values. A size change without a window is stored but not reported.
    static void place(PageSurface& p, ViewHost* host, const LayerRef& layer, Window* window, Size size)
    {
        p.host_ = host;
        p.layer_ = layer;
        bool moved = p.window_ != window;
        bool resized = !(p.size_ == size);
        p.window_ = window;
        p.size_ = size;
        if (moved && p.windowChanged)
            p.windowChanged(window);
        if (resized && window && p.resized)
            p.resized(size);
    }
};

void IsolatedImpl::renderPage(Node& n) const
{
    auto* sp = std::any_cast<std::shared_ptr<IsolatedState>>(&n.runtime);
    if (!sp) {
        n.runtime = std::make_shared<IsolatedState>();
        sp = std::any_cast<std::shared_ptr<IsolatedState>>(&n.runtime);
    }
    IsolatedState& s = **sp;
    // Pages reuse the state's `id` for the surface's version: a root set since the last render
    // shows up as a different number and is handed to the host again.
    std::string version = std::to_string(page->version());
    auto surface = page;
    std::function<View()> root = [surface] { return surface->root(); };
    if (!s.host) {
        s.host = std::make_unique<ViewHost>(root, n.frame.size());
        s.host->setEnclosing(&n.host, &n);
        n.layer->addSublayer(s.host->layer());
    } else if (s.id != version) {
        s.host->setRoot(root);
    }
    s.id = version;
    s.host->setSize(n.frame.size());
    // Before `update`, so the page's window and size callbacks run ahead of the tree's update.
    PageSurfaceAccess::place(*page, s.host.get(), s.host->layer(), n.host.window(), n.frame.size());
    s.host->update();
}

void IsolatedImpl::disappeared(Node&) const
{
    // Passing the surface's own layer and size back leaves them unchanged: `windowChanged` may run
    // with null, `resized` does not. With the host cleared, `setRoot` just stores the root until
    // the next render.
    if (page)
        PageSurfaceAccess::place(*page, nullptr, page->layer(), nullptr, page->size());
}

void PageSurface::setRoot(View root)
{
    root_ = std::move(root);
    ++version_;
    if (host_)
        host_->setRoot([this] { return root_; });
}

View HostedPage(std::shared_ptr<PageSurface> surface)
{
    auto v = std::make_shared<IsolatedImpl>();
    v->id = "page";
    v->page = surface;
    if (surface)
        v->hitTest = [weak = std::weak_ptr<PageSurface>(surface)](Point p) {
            // Held weakly, so the test does not keep the surface alive; once it is gone the page
            // takes no pointer. A surface without `takesPointer` takes every point.
            auto s = weak.lock();
            return s && (!s->takesPointer || s->takesPointer(p));
        };
    return View(v);
}

bool isolatedTakesPointerAt(const Node& n, Point p)
{
    if (n.kind != NodeKind::IsolatedHost)
        return false;
    const auto& impl = static_cast<const IsolatedImpl&>(n.view.impl());
    return !impl.hitTest || impl.hitTest(p);
}

// Null for other kinds of node, and for a hosting node that has not rendered yet, since the state
// is made in its first render.
ViewHost* isolatedHostOf(const Node& n)
{
    if (n.kind != NodeKind::IsolatedHost)
        return nullptr;
    auto* s = std::any_cast<std::shared_ptr<IsolatedState>>(&n.runtime);
    return s ? (*s)->host.get() : nullptr;
}

View IsolatedHost(std::string id, std::function<View()> content, std::function<bool(Point)> hitTest,
                  std::function<void(const LayerRef&)> hosted)
{
    auto v = std::make_shared<IsolatedImpl>();
    v->id = std::move(id);
    v->content = std::move(content);
    v->hitTest = std::move(hitTest);
    v->hosted = std::move(hosted);
    return View(v);
}

// Stopped, it keeps returning the same time whatever `now` is; running, it lags behind by the
// total time spent stopped.
SystemTime BackgroundClock::at(SystemTime now) const
{
    SystemTime t = stoppedAt ? *stoppedAt : now;
    return t - std::chrono::duration_cast<SystemTime::duration>(Seconds(shift));
}

void OverlayLiveness::set(bool value)
{
    if (live.get() == value)
        return;
    // Example: stopped at 100 s and resumed at 130 s, `shift` grows by 30, so the clock reads 130
    // - 30 = 100 and goes on from where it stood.
    SystemTime now = systemNow();
    if (!value) {
        clock.stop(now);
    } else if (clock.stoppedAt) {
        clock.shift += Seconds(now - *clock.stoppedAt).count();
        clock.stoppedAt.reset();
    }
    // Last, so observers woken by the flag read a clock that is already stopped or resumed.
    live.set(value);
}

} // namespace ovra
