// The calendar page at the menu card's size (1240 × 560 on a 1920 × 1080 screen), timed against
// the reference in the same run: a plain opaque 1920×1080 QPainter drawImage blit.
#include "calendar-views/CalendarCard.h"
#include "calendar/CalendarSource.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "platform/OvraClock.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "support/TestSetup.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

using namespace ovra;
using bench::app;
using bench::blitMilliseconds;

namespace {

// Settings and folders in a home of the run's own: the user's settings stay untouched, and runs at
// the same time (of this program or another) can't change each other's settings under them.
const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-calendar-views", {.removeAtExit = true});
    return true;
}();

constexpr Size page{1240, 560};

class NoSource final : public CalendarSource {
public:
    bool hasAccounts() const override { return true; }
    bool hasMacCalendars() const override { return false; }
    Task<CalendarFetch> fetch(TimeRange, EnableTest) override { co_return CalendarFetch{}; }
};

CalendarInfo calendar()
{
    CalendarInfo c;
    c.googleID = "work";
    c.accountID = "ana@example.com";
    c.name = "Work";
    c.isPrimary = true;
    c.googleSelected = true;
    c.accessRole = "owner";
    c.color = "#3366CC";
    return c;
}

// `count` meetings spread over `days` days from `first`, several a day, some overlapping.
std::vector<Meeting> meetings(SystemTime first, int days, int count)
{
    CalendarInfo c = calendar();
    std::vector<Meeting> out;
    for (int i = 0; i < count; ++i) {
        Meeting m;
        m.id = "m" + std::to_string(i);
        m.title = "Meeting " + std::to_string(i);
        SystemTime day = LocalCalendar::startOfDay(first, i % days);
        m.start = day + std::chrono::minutes(8 * 60 + (i / days) * 37 % 600);
        m.end = m.start + std::chrono::minutes(30 + i % 4 * 15);
        m.isAllDay = i % 23 == 0;
        if (m.isAllDay) {
            m.start = day;
            m.end = LocalCalendar::startOfDay(day, 1 + i % 3);
        }
        m.calendarID = c.id();
        m.calendarName = c.name;
        m.calendarColor = c.color;
        m.accountID = c.accountID;
        out.push_back(m);
    }
    std::stable_sort(out.begin(), out.end(), [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
    return out;
}

// What a step did: the views (nodes) it built and the layer contents it drew.
struct Counts {
    double nodesBuilt = 0, contentsDrawn = 0;
    Counts operator-(const Counts& o) const { return {nodesBuilt - o.nodesBuilt, contentsDrawn - o.contentsDrawn}; }
    Counts& operator+=(const Counts& o)
    {
        nodesBuilt += o.nodesBuilt;
        contentsDrawn += o.contentsDrawn;
        return *this;
    }
    void report(benchmark::State& state, double steps) const
    {
        state.counters["views_rebuilt/step"] = steps > 0 ? nodesBuilt / steps : 0;
        state.counters["contents_drawn/step"] = steps > 0 ? contentsDrawn / steps : 0;
    }
};

struct Page {
    SystemTime now;
    VirtualLoop loop;
    NoSource source;
    std::shared_ptr<Settings> settings = std::make_shared<Settings>("bench-calendar-views");
    MemorySecretStore secrets;
    TokenStore tokens{secrets, ""};
    CalendarAuth auth{tokens, secrets, *settings};
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<CalendarCard> card;
    std::unique_ptr<ViewHost> host;
    Compositor compositor;
    QImage target = makeSurface(int(page.width), int(page.height));

    Page(SystemTime at, CalendarMode mode, int days, int count) : now(at), loop(at)
    {
        MainLoop::setMain(&loop);
        OvraClock::override = now;
        settings->set(calendarModeKey, rawValue(mode));
        scheduler = std::make_unique<Scheduler>(source, *settings);
        SystemTime first = LocalCalendar::startOfDay(now, mode == CalendarMode::Week ? -14 : -10);
        scheduler->loadSample({calendar()}, meetings(first, days, count));
        card = std::make_unique<CalendarCard>(*scheduler, auth, *settings, OverlayTheme::fallback(), CalendarCard::Actions{});
        host = std::make_unique<ViewHost>([this] { return card->body().padding(24); }, page);
        settle();
        compositor.setRoot(host->layer());
        compositor.renderDamaged(target, 1, mediaTime());
    }
    ~Page()
    {
        host.reset();
        card.reset();
        scheduler.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    void settle() { bench::settle(*host, loop); }
    Counts counts() const
    {
        return {double(host->counters().nodesBuilt), double(compositor.counters().contentsDrawn)};
    }
    // One frame 1/60 s on, as the window's clock delivers it: the loop's time moves on, the host
    // gets the frame at that media time, the compositor draws what changed; then the work the frame
    // set going has ended.
    void frame()
    {
        loop.advance(frameInterval);
        bench::drain(loop);
        double t = mediaTime();
        host->frame(t);
        compositor.renderDamaged(target, 1, t);
        bench::drain(loop);
    }
    // Frames until none is asked for (animations ended, nothing left to update); how many.
    int untilAtRest()
    {
        int frames = 0;
        while ((compositor.needsFrame() || host->needsUpdate()) && frames < maxFrames) {
            frame();
            ++frames;
        }
        if (frames == maxFrames)
            throw std::runtime_error("the calendar page still asks for frames after " + std::to_string(maxFrames));
        return frames;
    }
    // A step of the page to its first frame: the command, the layout and that frame.
    void stepToFirstFrame(int direction)
    {
        card->step(direction);
        settle();
        frame();
    }
    // A step of the page, drawn until it is at rest; the frames it took.
    int stepToRest(int direction)
    {
        stepToFirstFrame(direction);
        return 1 + untilAtRest();
    }
    // The page left still long enough for what it does ahead on a month (its neighbours loaded and
    // built), drawn until at rest.
    void restOnMonth()
    {
        loop.advance(CalendarCard::monthRest);
        bench::drain(loop);
        untilAtRest();
    }

    static constexpr std::chrono::microseconds frameInterval{16667};
    static constexpr int maxFrames = 600;
};

// A page step of the week strip with 2,000 meetings in its window, to its first frame: the
// command, the layout of the columns coming into view and the glide's first frame, which draws
// their contents. The glide's later frames only move the strip (timed apart, not in the
// operation: `glide_ms/frame`, `glide_contents_redrawn/frame`). Each counted step goes forward
// from the same week at rest, with the same weeks drawn before: the step back between two of them
// (not counted) returns to it. Steps in one direction would each meet another state: a window
// grown near an end, columns drawn once or not yet.
void CalendarWeekStep(benchmark::State& state)
{
    app();
    blitMilliseconds();
    std::vector<double> times;
    double glideContents = 0, glideFrames = 0, glideMs = 0;
    Counts step;
    {
        Page p(SystemTime(std::chrono::seconds(1773482400)), CalendarMode::Week, 70, 2000);
        for (auto _ : state) {
            {
                Counts before = p.counts();
                bench::Operation op(state);
                p.stepToFirstFrame(1);
                times.push_back(op.stop());
                step += p.counts() - before;
            }
            auto before = p.compositor.counters().contentsDrawn;
            auto start = bench::Clock::now();
            glideFrames += p.untilAtRest();
            glideMs += bench::msSince(start);
            glideContents += double(p.compositor.counters().contentsDrawn - before);
            p.stepToRest(-1);
        }
    }
    bench::report(state, times);
    state.counters["glide_frames/step"] = glideFrames / double(times.size());
    state.counters["glide_ms/frame"] = glideFrames > 0 ? glideMs / glideFrames : 0;
    state.counters["glide_contents_redrawn/frame"] = glideFrames > 0 ? glideContents / glideFrames : 0;
    step.report(state, double(times.size()));
}
BENCHMARK(CalendarWeekStep)->Iterations(40)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A month step with 300 meetings over the grid's 42 days, to rest: the command, the next month's
// grid shown and its frame (the grid doesn't animate: one frame, `frames/step`), and all the work
// that sets going on the loop and the workers. Each step starts from the same month at rest, its
// neighbours built while the page rested on it (`CalendarMonthRest`): the step back between two,
// and the rests after each, are outside the operation.
void CalendarMonthStep(benchmark::State& state)
{
    app();
    blitMilliseconds();
    std::vector<double> times;
    double frames = 0;
    Counts step;
    {
        Page p(SystemTime(std::chrono::seconds(1773482400)), CalendarMode::Month, 42, 300);
        p.restOnMonth();
        for (auto _ : state) {
            {
                Counts before = p.counts();
                bench::Operation op(state);
                frames += p.stepToRest(1);
                times.push_back(op.stop());
                step += p.counts() - before;
            }
            p.restOnMonth();
            p.stepToRest(-1);
            p.restOnMonth();
        }
    }
    bench::report(state, times);
    state.counters["frames/step"] = frames / double(times.size());
    step.report(state, double(times.size()));
}
BENCHMARK(CalendarMonthStep)->Iterations(40)->Unit(benchmark::kMillisecond)->Repetitions(3);

// What the month page does ahead while it rests after a step forward, off the step: the meetings
// of the month after it loaded, its grid built and drawn hidden. Each rest follows a step to a
// month not seen before (outside the operation), so each builds one grid.
void CalendarMonthRest(benchmark::State& state)
{
    app();
    blitMilliseconds();
    std::vector<double> times;
    Counts rest;
    {
        Page p(SystemTime(std::chrono::seconds(1773482400)), CalendarMode::Month, 42, 300);
        p.restOnMonth();
        for (auto _ : state) {
            p.stepToRest(1);
            Counts before = p.counts();
            bench::Operation op(state);
            p.restOnMonth();
            times.push_back(op.stop());
            rest += p.counts() - before;
        }
    }
    bench::report(state, times);
    rest.report(state, double(times.size()));
}
BENCHMARK(CalendarMonthRest)->Iterations(40)->Unit(benchmark::kMillisecond)->Repetitions(3);

// At rest: frames with nothing to do, and the 30 s redraw of an unchanged page.
void CalendarAtRest(benchmark::State& state)
{
    app();
    blitMilliseconds();
    std::vector<double> times;
    double contents = 0, periodic = 0, redraws = 0;
    {
        Page p(SystemTime(std::chrono::seconds(1773482400)), CalendarMode::Week, 42, 300);
        p.untilAtRest();
        for (auto _ : state) {
            bench::Operation op(state);
            auto before = p.compositor.counters().contentsDrawn;
            p.frame();
            contents += double(p.compositor.counters().contentsDrawn - before);
            times.push_back(op.stop());
        }
        // Every 30 s the content is redrawn with the same meetings: no layer's contents change.
        for (int i = 0; i < 4; ++i) {
            auto before = p.compositor.counters().contentsDrawn;
            p.loop.advance(std::chrono::seconds(30));
            p.settle();
            p.compositor.renderDamaged(p.target, 1, mediaTime());
            periodic += double(p.compositor.counters().contentsDrawn - before);
            ++redraws;
        }
    }
    bench::report(state, times);
    state.counters["contents_redrawn/frame"] = contents / double(times.size());
    state.counters["contents_redrawn/30s_redraw"] = periodic / redraws;
}
BENCHMARK(CalendarAtRest)->Iterations(120)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
