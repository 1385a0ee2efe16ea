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
        if (next)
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

// Rebuilds the scope's component at each end of a period while its window is live; the start of
// the period now.
SystemTime followClock(Scope& s, double period)
{
    auto liveness = s.environment(windowLiveness);
    bool live = true;
    if (liveness) {
        s.observe(liveness);
        live = liveness->live.get();
    }
    // Not live: drawn once, still until the window is.
    if (live)
        s.observe(std::make_shared<ObservedObject>(
            [period](std::function<void()> changed) { return FaceClock::shared().every(period, std::move(changed)); }));
    return periodStart(period, systemNow());
}

} // namespace

View facePeriodic(double period, std::function<View(const LiveTick&)> content)
{
    return Component("FacePeriodic", [period, content](Scope& s) { return content(LiveTick{followClock(s, period)}); });
}

View periodicKept(double period, std::function<EquatableValue(SystemTime)> shows, std::function<View(SystemTime)> build)
{
    struct Kept {
        EquatableValue key;
        std::optional<View> view;
    };
    return Component("PeriodicShowing", [=](Scope& s) {
        auto kept = s.state(std::make_shared<Kept>()).get();
        kept->view.reset();
        return facePeriodic(period, [kept, shows, build](const LiveTick& t) {
            SystemTime at = WidgetView::now(t);
            EquatableValue key = shows(at);
            if (!kept->view || !(key == kept->key)) {
                kept->key = std::move(key);
                kept->view = build(at);
            }
            return *kept->view;
        });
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
        std::string now = text(WidgetView::now(LiveTick{followClock(s, period)}));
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

View publishedPart(const char* type, std::function<void(Scope&)> watch, std::function<EquatableValue()> shows,
                   std::function<View()> build)
{
    struct Kept {
        EquatableValue key;
        std::optional<View> view;
        std::weak_ptr<char> made;  // the owner's view it was built for
    };
    // Each view the owner makes is a new one: what it builds is built anew.
    auto made = std::make_shared<char>();
    return Component(type, [watch, shows, build, made](Scope& s) {
        auto kept = s.state(std::make_shared<Kept>()).get();
        if (kept->made.lock() != made) {
            kept->made = made;
            kept->view.reset();
        }
        if (watch)
            watch(s);
        EquatableValue now = shows();
        if (!kept->view || !(now == kept->key)) {
            kept->key = std::move(now);
            kept->view = build();
        }
        return *kept->view;
    });
}

} // namespace ovra
