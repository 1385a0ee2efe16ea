/*
 * Delivers frames on the main loop only while something wants them, and keeps the media time they
 * are stamped with. Requests and observers lead to a single one-shot timer; when it fires, a frame
 * is pumped and the timer is armed again if another is wanted. Tick observers have a repeating
 * timer of their own that asks for no frames. Media time is shared by all clocks in the process
 * and guarded by a mutex.
 */
#include "ui/FrameClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace ovra {

namespace {

// The frame being delivered on the main thread (NaN between frames).
std::atomic<double> deliveringAt{std::numeric_limits<double>::quiet_NaN()};

// Media time runs with the loop's clock but never backwards: when the wall clock steps back,
// media time carries on from where it was. Reset with a new main loop (each test has its own), known
// by its serial: a new loop may sit at a destroyed one's address.
struct MediaClock {
    std::mutex mutex;
    std::uint64_t loop = 0; // the loop's serial, 0 without one
    double offset = 0;
    double last = -std::numeric_limits<double>::infinity();
};

MediaClock& mediaClock()
{
    static MediaClock clock;
    return clock;
}

double wallSeconds(SystemTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

} // namespace

// Converts with the current offset only; it neither advances the clock nor notices a new loop.
double mediaTime(SystemTime t)
{
    MediaClock& c = mediaClock();
    std::lock_guard lock(c.mutex);
    return wallSeconds(t) + c.offset;
}

double mediaTime()
{
    // Only the loop's thread sees the frozen frame time; other threads get the running clock.
    double frame = deliveringAt.load(std::memory_order_relaxed);
    if (!std::isnan(frame) && (!MainLoop::hasMain() || MainLoop::main().onLoopThread()))
        return frame;
    std::uint64_t loop = MainLoop::hasMain() ? MainLoop::main().serial() : 0;
    double wall = wallSeconds(systemNow());
    MediaClock& c = mediaClock();
    std::lock_guard lock(c.mutex);
    if (loop != c.loop) {
        c.loop = loop;
        c.offset = 0;
        c.last = -std::numeric_limits<double>::infinity();
    }
    // If the last time was 100 and the wall clock steps back to 95, the offset becomes 5 and the
    // result stays 100; at wall time 96 it is 101.
    if (wall + c.offset < c.last)
        c.offset = c.last - wall;
    c.last = wall + c.offset;
    return c.last;
}

FrameClock::FrameClock(Mode mode, double fps) : mode_(mode), interval_(1.0 / std::max(fps, 1.0)) {}

FrameClock::~FrameClock() = default;

void FrameClock::setFrameHandler(Callback handler) { handler_ = std::move(handler); }

Subscription FrameClock::addObserver(Callback observer)
{
    Subscription subscription = observers_.connect(std::move(observer));
    schedule();
    return subscription;
}

Subscription FrameClock::addTickObserver(Callback observer)
{
    Subscription subscription = tickObservers_.connect(std::move(observer));
    scheduleTicks();
    return subscription;
}

void FrameClock::scheduleTicks()
{
    if (mode_ != Mode::Loop || paused_ || tickObservers_.empty()) {
        tickTimer_.cancel();
        return;
    }
    // A timer already at the right rate is kept, so a new observer doesn't shift the beat for the
    // others.
    if (tickTimer_.active() && tickInterval_ == interval_)
        return;
    tickInterval_ = interval_;
    auto every = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(interval_));
    tickTimer_ = MainLoop::main().every(every, [this] {
        // Removing an observer doesn't reach the clock, so the timer finds out here that nobody is
        // left and stops.
        if (tickObservers_.empty()) {
            tickTimer_.cancel();
            return;
        }
        ++counters_.ticks;
        tickObservers_.send(mediaTime());
    });
}

void FrameClock::requestFrame() { requestFrame(0); }

void FrameClock::requestFrame(double fps)
{
    // On a 60 fps clock, a request at 30 waits 1/30 s, while one at 120 still waits 1/60 s. Among
    // pending requests the shortest wait wins.
    double delay = fps > 0 ? std::max(interval_, 1 / fps) : interval_;
    wantedDelay_ = requested_ ? std::min(wantedDelay_, delay) : delay;
    requested_ = true;
    // A sooner frame than the one scheduled: schedule again.
    if (timer_.active() && wantedDelay_ < scheduledDelay_)
        timer_.cancel();
    schedule();
}

// A frame already scheduled keeps its delay; the tick timer is restarted at the new rate.
void FrameClock::setFramesPerSecond(double fps)
{
    interval_ = 1.0 / std::max(fps, 1.0);
    if (tickTimer_.active())
        scheduleTicks();
}

void FrameClock::setPaused(bool paused)
{
    paused_ = paused;
    if (paused)
        timer_.cancel();
    else
        schedule();
    scheduleTicks();
}

bool FrameClock::wantsFrame() const { return requested_ || !observers_.empty(); }

void FrameClock::schedule()
{
    if (mode_ != Mode::Loop || paused_ || delivering_ || timer_.active() || !wantsFrame())
        return;
    ++counters_.scheduled;
    // The longer delay of a slow request counts only while there are no observers, since they need
    // every frame.
    scheduledDelay_ = observers_.empty() && requested_ ? wantedDelay_ : interval_;
    auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(scheduledDelay_));
    timer_ = MainLoop::main().after(delay, [this] { tick(); });
}

void FrameClock::tick()
{
    pump();
    schedule();
}

bool FrameClock::pump(std::optional<double> at, bool force)
{
    // A frame can't start inside another of the same clock, even with force.
    if (delivering_ || (!force && (!wantsFrame() || paused_)))
        return false;
    double t = at ? *at : mediaTime();
    // Cleared before the callbacks run, so a request made during the frame asks for the next one.
    requested_ = false;
    delivering_ = true;
    // The previous value is put back afterwards, so a clock pumped inside another's frame leaves
    // the outer frame time intact.
    double previous = deliveringAt.exchange(t);
    ++counters_.frames;
    // Observers go first, so the handler draws what they changed.
    observers_.send(t);
    if (handler_)
        handler_(t);
    deliveringAt = previous;
    delivering_ = false;
    return true;
}

} // namespace ovra
