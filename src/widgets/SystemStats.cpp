/*
 * Turns running counters into short histories of load, memory use and throughput. While someone
 * watches, a timer calls sample(), which reads the counters on the queue and posts a Reading back
 * to the main loop; there apply() compares it with the previous one, appends the results and
 * signals observers. Since watchers are counted, each start() needs its own stop().
 */
#include "widgets/SystemStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

void push(std::vector<double>& history, double value)
{
    history.push_back(value);
    if (history.size() > SystemStats::historyLength)
        history.erase(history.begin(), history.end() - SystemStats::historyLength);
}

std::vector<double> wave(double a, double b, double c)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < SystemStats::historyLength; ++i)
        out.push_back(a + b * std::sin(c * double(i)) + 0.5 * b * std::sin(3.1 * c * double(i)));
    return out;
}

constexpr double shortestGap = 0.5;

} // namespace

SystemStats& SystemStats::shared()
{
    static SystemStats stats(SystemCounters("/"), MainLoop::main());
    return stats;
}

SystemStats::SystemStats(SystemCounters counters, MainLoop& loop)
    : counters_(std::move(counters)), loop_(loop), queue_(loop.makeSerialQueue("system stats"))
{
}

SystemStats::~SystemStats()
{
    life_.end();
    queue_->drain();
}

void SystemStats::start()
{
    ++watchers_;
    if (timer_.active())
        return;
    // Rates need two readings, so this immediate sample sets the baseline: memory gets a value at
    // once, processor and network only from the next reading on.
    ++run_;
    sample();
    timer_ = loop_.every(std::chrono::duration_cast<Duration>(Seconds(interval)), life_.guard([this] { sample(); }));
}

void SystemStats::stop()
{
    // The count is clamped at 0, so the old value decides: 2 leaves one watcher and sampling goes
    // on, 1 or 0 ends it.
    int was = watchers_;
    watchers_ = std::max(watchers_ - 1, 0);
    if (was > 1)
        return;
    timer_.cancel();
    ++run_;
    // Without this, the first rate after a restart would average over the whole pause.
    lastTicks_.reset();
    lastBytes_.reset();
}

Subscription SystemStats::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

void SystemStats::sample()
{
    // Captured by value, so that a reading landing after a stop or restart no longer matches run_
    // and is dropped.
    unsigned run = run_;
    MainLoop* loop = &loop_;
    SystemCounters counters = counters_;
    auto land = life_.guard([this, run](const Reading& r) {
        if (run == run_)
            apply(r);
    });
    queue_->async([loop, counters, land]() mutable {
        Reading r{counters.ticks(), counters.memoryInUse(), counters.bytes(), loop->now()};
        loop->post([land, r]() mutable { land(r); });
    });
}

void SystemStats::apply(const Reading& r)
{
    if (r.ticks) {
        // Counters that stood still or went back give no point, only a new baseline. 30 busy ticks
        // out of 120 give 0.25.
        if (lastTicks_ && r.ticks->total > lastTicks_->total && r.ticks->busy >= lastTicks_->busy)
            push(cpu_, double(r.ticks->busy - lastTicks_->busy) / double(r.ticks->total - lastTicks_->total));
        lastTicks_ = r.ticks;
    }
    if (r.memory)
        push(memory_, std::min(1.0, *r.memory));
    if (r.bytes) {
        if (lastBytes_ && r.bytes->down >= lastBytes_->first.down && r.bytes->up >= lastBytes_->first.up) {
            // Readings may land close together: 1000 bytes in 0.1 s count as 2000 B/s, not 10000.
            double elapsed = std::max(Seconds(r.at - lastBytes_->second).count(), shortestGap);
            push(down_, double(r.bytes->down - lastBytes_->first.down) / elapsed);
            push(up_, double(r.bytes->up - lastBytes_->first.up) / elapsed);
        }
        lastBytes_ = std::pair{*r.bytes, r.at};
    }
    changed_.send();
}

std::string SystemStats::rate(double bytesPerSecond)
{
    char text[48];
    // NaN, infinity and negative rates read as 0; the casts below cut off, so 1999 gives "1 KB/s".
    double v = std::isfinite(bytesPerSecond) ? std::max(bytesPerSecond, 0.0) : 0.0;
    if (v < 1000)
        std::snprintf(text, sizeof text, "%lld B/s", (long long)v);
    else if (v < 1000000)
        std::snprintf(text, sizeof text, "%lld KB/s", (long long)(v / 1000));
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", v / 1000000);
    return text;
}

const std::vector<double>& SystemStats::sampleCPU()
{
    static const std::vector<double> v = wave(0.18, 0.12, 0.55);
    return v;
}

const std::vector<double>& SystemStats::sampleMemory()
{
    static const std::vector<double> v = wave(0.62, 0.02, 0.3);
    return v;
}

const std::vector<double>& SystemStats::sampleDown()
{
    static const std::vector<double> v = wave(500000, 300000, 0.8);
    return v;
}

const std::vector<double>& SystemStats::sampleUp()
{
    static const std::vector<double> v = wave(70000, 40000, 0.6);
    return v;
}

} // namespace ovra
