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
#include "ui/QtBridge.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "support/TestSetup.h"

#include "BlitReference.h"
#include "Instructions.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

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
        compositor.renderDamaged(target, 1, 0);
    }
    ~Page()
    {
        host.reset();
        card.reset();
        scheduler.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            host->update();
            loop.runUntilIdle();
        }
        host->update();
    }
};

// A page step of the week strip with 2,000 meetings in its window: the command, the layout of the
// columns coming into view (and, near an end, the grown window's days), then the glide's frames.
void CalendarWeekStep(benchmark::State& state)
{
    app();
    blitMilliseconds();
    std::vector<double> times;
    double glideContents = 0, glideFrames = 0;
    {
        Page p(SystemTime(std::chrono::seconds(1773482400)), CalendarMode::Week, 70, 2000);
        int direction = 1, steps = 0;
        double t = 1;
        for (auto _ : state) {
            bench::Operation op(state);
            p.card->step(direction);
            p.settle();
            times.push_back(op.stop());
            // The glide: frames of the scroll animation only re-composite.
            auto before = p.compositor.counters().contentsDrawn;
            for (int f = 0; f < 30; ++f, t += 1.0 / 60) {
                p.host->frame(t);
                p.compositor.renderDamaged(p.target, 1, t);
            }
            glideContents += double(p.compositor.counters().contentsDrawn - before);
            glideFrames += 30;
            if (++steps % 4 == 0)
                direction = -direction;
        }
    }
    bench::report(state, times);
    state.counters["glide_contents_redrawn/frame"] = glideContents / glideFrames;
}
BENCHMARK(CalendarWeekStep)->Iterations(40)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A month step with 300 meetings over the grid's 42 days, to its first frame.
void CalendarMonthStep(benchmark::State& state)
{
    app();
    blitMilliseconds();
    std::vector<double> times;
    {
        Page p(SystemTime(std::chrono::seconds(1773482400)), CalendarMode::Month, 42, 300);
        double t = 1;
        for (auto _ : state) {
            // The step to the next month is the operation; the step back, outside it, makes every
            // operation start from the same month.
            {
                bench::Operation op(state);
                p.card->step(1);
                p.settle();
                p.compositor.renderDamaged(p.target, 1, t += 1);
                times.push_back(op.stop());
            }
            p.card->step(-1);
            p.settle();
            p.compositor.renderDamaged(p.target, 1, t += 1);
        }
    }
    bench::report(state, times);
}
BENCHMARK(CalendarMonthStep)->Iterations(40)->Unit(benchmark::kMillisecond)->Repetitions(3);

// At rest: frames with nothing to do, and the 30 s redraw of an unchanged page.
void CalendarAtRest(benchmark::State& state)
{
    app();
    blitMilliseconds();
    std::vector<double> times;
    double contents = 0, periodic = 0, redraws = 0;
    {
        Page p(SystemTime(std::chrono::seconds(1773482400)), CalendarMode::Week, 42, 300);
        double t = 1;
        for (auto _ : state) {
            bench::Operation op(state);
            auto before = p.compositor.counters().contentsDrawn;
            p.host->frame(t += 1.0 / 60);
            p.compositor.renderDamaged(p.target, 1, t);
            contents += double(p.compositor.counters().contentsDrawn - before);
            times.push_back(op.stop());
        }
        // Every 30 s the content is redrawn with the same meetings: no layer's contents change.
        for (int i = 0; i < 4; ++i) {
            auto before = p.compositor.counters().contentsDrawn;
            p.loop.advance(std::chrono::seconds(30));
            p.settle();
            p.compositor.renderDamaged(p.target, 1, t += 30);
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
