#include "widgets/FaceParts.h"

#include "platform/OvraClock.h"
#include "platform/Signal.h"
#include "ui/views/Liveness.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

namespace {

struct Shown {
    std::string key;
    std::optional<View> view;
};

Duration step(double period)
{
    return std::max(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(period)), Duration(1000000));
}

// The start of the period of application time `at` (a system time) lies in, as a system time.
SystemTime periodStart(double period, SystemTime at)
{
    SystemTime from = OvraClock::toSystem(SystemTime{});
    Duration by = step(period);
    auto whole = (at - from) / by;
    if (at < from + by * whole)
        --whole;  // before the epoch: division truncates towards zero
    return from + by * whole;
}

// One timer for every face part that follows the clock: at each end of a period it tells all the
// parts of that period (and of every period ending then) in one callback, so their rebuilds land
// in one update of the host instead of one each.
class FaceClock {
public:
    static FaceClock& shared()
    {
        static FaceClock* clock = new FaceClock;  // never destroyed: subscriptions may outlive statics
        return *clock;
    }

    Subscription every(double period, std::function<void()> tick)
    {
        if (loop_ != &MainLoop::main()) {
            loop_ = &MainLoop::main();
            timer_ = {};
            armedFor_.reset();
            for (auto& [length, p] : periods_)
                p.next = periodStart(length, systemNow()) + step(length);
        }
        Period& p = periods_[period];
        if (p.watchers++ == 0)
            p.next = periodStart(period, systemNow()) + step(period);
        // Counted out when the subscription goes (the slot, and this guard with it, is dropped).
        auto guard = std::shared_ptr<void>(new char, [this, period](void* c) {
            delete static_cast<char*>(c);
            release(period);
        });
        Subscription s = p.ended.connect([tick, guard] { tick(); });
        arm();
        return s;
    }

private:
    struct Period {
        Signal<> ended;
        int watchers = 0;
        SystemTime next{};
    };

    void release(double period)
    {
        auto it = periods_.find(period);
        if (it != periods_.end() && --it->second.watchers == 0 && !firing_)
            arm();
    }

    void arm()
    {
        std::optional<SystemTime> next;
        for (auto& [period, p] : periods_)
            if (p.watchers > 0 && (!next || p.next < *next))
                next = p.next;
        if (next == armedFor_ && (!next || timer_.active()))
            return;
        armedFor_ = next;
        timer_ = {};
        if (next && MainLoop::hasMain())  // parts may go after their loop
            timer_ = MainLoop::main().after(std::max(*next - systemNow(), Duration(0)), [this] { fire(); });
    }

    void fire()
    {
        armedFor_.reset();
        SystemTime now = systemNow();
        std::vector<Signal<>*> due;
        for (auto& [period, p] : periods_) {
            if (p.watchers == 0 || p.next > now)
                continue;
            p.next = periodStart(period, now) + step(period);
            due.push_back(&p.ended);
        }
        firing_ = true;
        for (Signal<>* ended : due)
            ended->send();
        firing_ = false;
        arm();
    }

    std::map<double, Period> periods_;
    MainLoop* loop_ = nullptr;
    Timer timer_;
    std::optional<SystemTime> armedFor_;
    bool firing_ = false;
};

// Keeps the scope's component connected through `connect` while it lives; at each report it asks
// `changed` and rebuilds the component only when it says so.
void rebuildWhen(Scope& s, const std::function<Subscription(std::function<void()>)>& connect, std::function<bool()> changed)
{
    auto mark = s.state(0);
    auto held = s.state(std::make_shared<Subscription>()).get();
    if (!connect) {
        *held = {};
        return;
    }
    *held = connect([mark, changed]() mutable {
        if (changed())
            mark.set(mark.get() + 1);
    });
}

// At each end of a period while the window is live (not live: drawn once, still until it is), asks
// `changed` with the application time and rebuilds the component only when it says so. Returns
// the application time of the period's start now.
SystemTime followClock(Scope& s, double period, std::function<bool(SystemTime)> changed)
{
    auto liveness = s.environment(windowLiveness);
    bool live = true;
    if (liveness) {
        s.observe(liveness);
        live = liveness->live.get();
    }
    std::function<Subscription(std::function<void()>)> connect;
    if (live)
        connect = [period](std::function<void()> report) { return FaceClock::shared().every(period, std::move(report)); };
    rebuildWhen(s, connect, [period, changed] { return changed(WidgetView::now(LiveTick{periodStart(period, systemNow())})); });
    return WidgetView::now(LiveTick{periodStart(period, systemNow())});
}

struct Kept {
    EquatableValue key;
    std::optional<View> view;
    std::weak_ptr<char> made;  // the owner's view it was built for
    // Drops what was built for another view of the owner's.
    void madeFor(const std::shared_ptr<char>& owner)
    {
        if (made.lock() != owner) {
            made = owner;
            view.reset();
        }
    }
};

} // namespace

View periodicKept(double period, std::function<EquatableValue(SystemTime)> shows, std::function<View(SystemTime)> build)
{
    // Each view the owner makes is a new one: what it builds is built anew.
    auto made = std::make_shared<char>();
    return Component("PeriodicShowing", [period, shows, build, made](Scope& s) {
        auto kept = s.state(std::make_shared<Kept>()).get();
        kept->madeFor(made);
        SystemTime at = followClock(s, period, [kept, shows](SystemTime t) { return !(shows(t) == kept->key); });
        EquatableValue key = shows(at);
        if (!kept->view || !(key == kept->key)) {
            kept->key = std::move(key);
            kept->view = build(at);
        }
        return *kept->view;
    });
}

View periodicShowing(double period, std::function<std::string(SystemTime)> shows, std::function<View(SystemTime)> build)
{
    return periodicKept(period, [shows](SystemTime at) { return EquatableValue::of(shows(at)); }, std::move(build));
}

View clockText(double period, std::function<std::string(SystemTime)> text)
{
    return Component("ClockText", [period, text](Scope& s) {
        // A text depends on nothing but its string: it is kept through rebuilds too.
        auto shown = s.state(std::make_shared<Shown>()).get();
        std::string now = text(followClock(s, period, [shown, text](SystemTime t) { return text(t) != shown->key; }));
        if (!shown->view || now != shown->key) {
            shown->key = std::move(now);
            shown->view = Text(shown->key);
        }
        return *shown->view;
    });
}

View timeText(bool ticking, double period, SystemTime now, std::function<std::string(SystemTime)> text)
{
    return ticking ? clockText(period, std::move(text)) : Text(text(now));
}

View publishedPart(const char* type, std::function<Subscription(std::function<void()>)> connect,
                   std::function<EquatableValue()> shows, std::function<View()> build)
{
    auto made = std::make_shared<char>();
    return Component(type, [connect, shows, build, made](Scope& s) {
        auto kept = s.state(std::make_shared<Kept>()).get();
        kept->madeFor(made);
        rebuildWhen(s, connect, [kept, shows] { return !(shows() == kept->key); });
        EquatableValue now = shows();
        if (!kept->view || !(now == kept->key)) {
            kept->key = std::move(now);
            kept->view = build();
        }
        return *kept->view;
    });
}

} // namespace ovra
