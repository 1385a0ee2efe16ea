/*
 * Collects frame intervals and GPU times into fixed histograms while a session runs and boils them
 * down to one JSON event at its end. begin() closes a running session, publishes a fresh record
 * under the lock and then starts the refresh observer; end() stops the observer, takes the record
 * out and summarises it unlocked. The sample methods check the record again under the lock, since
 * it can be gone after the unlocked measuring() test.
 */
#include "platform/SessionMeter.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <mutex>

namespace ovra {

namespace {

// To one decimal, halves away from zero.
double tenths(double x) { return std::round(x * 10) / 10; }

} // namespace

void SessionMeter::Histogram::add(double ms)
{
    if (!std::isfinite(ms))
        return;
    double index = ms / step_;
    // With a step of 0.25, 16.7 ms gives 66.8 and so bucket 66; 100 ms and more go to bucket 400.
    // The range is checked on the double, because converting one outside int's range is undefined.
    int i = index <= 0 ? 0 : index >= last ? last : int(index);
    ++buckets_[std::size_t(i)];
    ++n_;
    if (ms > longest_)
        longest_ = ms;
}

std::optional<double> SessionMeter::Histogram::percentile(double q) const
{
    if (n_ == 0)
        return std::nullopt;
    // For 40 samples and q 0.95 the target is the 38th; if that falls in bucket 66 of step 0.25,
    // the result is 16.625. It is at least 1, so that q 0 doesn't stop at an empty bucket.
    double target = std::max(1.0, std::ceil(q * double(n_)));
    double running = 0;
    for (int i = 0; i <= last; ++i) {
        running += buckets_[std::size_t(i)];
        if (running >= target)
            return step_ * (i + 0.5);
    }
    return longest_;
}

std::uint32_t SessionMeter::Histogram::count(double overMs) const
{
    // For 30 ms and a step of 0.25, counting starts at bucket 121, that is at 30.25 ms.
    double first = std::floor(overMs / step_) + 1;
    int from = first > last ? last : first < 0 ? 0 : int(first);
    std::uint32_t total = 0;
    for (int i = from; i <= last; ++i)
        total += buckets_[std::size_t(i)];
    return total;
}

SessionMeter& SessionMeter::shared()
{
    static SessionMeter meter;
    return meter;
}

void SessionMeter::setClient(Client client) { client_ = std::move(client); }

double SessionMeter::now() const
{
    if (client_.now)
        return client_.now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SessionMeter::begin(Context context, std::optional<Link> window)
{
    end();
    if (!client_.isOn || !client_.isOn())
        return;
    double hz = window && window->hz > 0 ? window->hz : 60;
    // Allocated before the lock is taken, as other threads spin while it is held.
    auto live = std::make_unique<Live>();
    live->context = context;
    live->start = now();
    live->settleUntil = live->start + settleSeconds;
    live->hz = hz;
    {
        std::lock_guard guard(lock_);
        live_ = std::move(live);
        measuring_.store(true, std::memory_order_relaxed);
    }
    if (client_.writeMarker)
        client_.writeMarker(context);
    // Comes last, so that the first refresh already finds the record.
    if (window && window->observe)
        link_ = window->observe([this](double t) { vsync(t); });
}

void SessionMeter::vsync(double t)
{
    double at = now();
    std::lock_guard guard(lock_);
    if (!live_)
        return;
    // The settling time is judged by now(), because t is good for intervals only. lastVsync moves
    // on while settling too, so the first counted interval is a single refresh and not the whole
    // pause.
    if (live_->lastVsync > 0 && at > live_->settleUntil)
        live_->main.add((t - live_->lastVsync) * 1000);
    live_->lastVsync = t;
}

void SessionMeter::addGpu(double seconds)
{
    if (!(seconds > 0))
        return;
    std::lock_guard guard(lock_);
    if (live_)
        live_->gpu.add(seconds * 1000);
}

void SessionMeter::addEffect(double frameTime, double scale)
{
    std::lock_guard guard(lock_);
    if (!live_)
        return;
    double previous = live_->lastEffect;
    live_->lastEffect = frameTime;
    if (previous <= 0 || frameTime <= live_->settleUntil)
        return;
    double interval = frameTime - previous;
    // A gap of a second or more, such as 12.0 to 14.5, is taken as a pause and not as a frame
    // interval. The scale kept is the lowest: 1, 0.75, 0.9 leaves 0.75.
    if (interval > 0 && interval < 1) {
        live_->effect.add(interval * 1000);
        live_->resolution = live_->resolution ? std::min(*live_->resolution, scale) : scale;
    }
}

void SessionMeter::addStep()
{
    std::lock_guard guard(lock_);
    if (live_)
        ++live_->resolutionSteps;
}

void SessionMeter::note(const std::string& kind)
{
    // The string's copy allocates, so it is made outside the lock and swapped in.
    std::string copy = kind;
    std::lock_guard guard(lock_);
    if (live_)
        live_->context.kind.swap(copy);
}

void SessionMeter::end()
{
    link_ = {};
    std::unique_ptr<Live> live;
    {
        std::lock_guard guard(lock_);
        live = std::move(live_);
        measuring_.store(false, std::memory_order_relaxed);
    }
    if (!live)
        return;
    // When diagnostics were switched off meanwhile, the marker isn't touched and nothing is
    // recorded.
    bool on = client_.isOn && client_.isOn();
    if (on && client_.writeMarker)
        client_.writeMarker(std::nullopt);
    double duration = now() - live->start;
    if (on && duration >= shortestSeconds && live->main.n() + live->effect.n() > fewestSamples && client_.record)
        client_.record(summary(*live, duration));
}

json::Value SessionMeter::summary(const Live& live, double seconds)
{
    json::Value event{{"type", "session"},
                      {"kind", live.context.kind},
                      {"theme", live.context.theme},
                      {"displays", live.context.displays},
                      {"seconds", tenths(seconds)},
                      {"hz", int(live.hz)}};
    const Histogram& h = live.main.n() >= 1 ? live.main : live.effect;
    event["frames"] = h.n();
    auto p50 = h.percentile(0.5), p95 = h.percentile(0.95);
    if (p50 && p95) {
        // Long intervals are low rates, so p95 gives the 5th percentile of fps. A bucket middle of
        // 16.625 ms would read as 60.2 fps on a 60 Hz screen, hence the cap at hz.
        event["fpsP50"] = tenths(std::min(1000 / *p50, live.hz));
        event["fpsP5"] = tenths(std::min(1000 / *p95, live.hz));
    }
    event["hitches"] = h.count(1000 / live.hz * 1.5);
    event["longestMs"] = tenths(h.longest());
    auto g50 = live.gpu.percentile(0.5), g95 = live.gpu.percentile(0.95);
    if (g50 && g95) {
        event["gpuP50"] = tenths(*g50);
        event["gpuP95"] = tenths(*g95);
    }
    if (live.resolution) {
        event["resolution"] = std::round(*live.resolution * 100) / 100;
        event["resolutionSteps"] = live.resolutionSteps;
    }
    return event;
}

} // namespace ovra
