#include "ui/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {
std::optional<double> deliveringAt;
}

double mediaTime(SystemTime t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double mediaTime()
{
    if (deliveringAt)
        return *deliveringAt;
    return mediaTime(systemNow());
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

void FrameClock::requestFrame()
{
    requested_ = true;
    schedule();
}

void FrameClock::setPaused(bool paused)
{
    paused_ = paused;
    if (paused)
        timer_.cancel();
    else
        schedule();
}

bool FrameClock::wantsFrame() const { return requested_ || !observers_.empty(); }

void FrameClock::schedule()
{
    if (mode_ != Mode::Loop || paused_ || delivering_ || timer_.active() || !wantsFrame())
        return;
    ++counters_.scheduled;
    auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(interval_));
    timer_ = MainLoop::main().after(delay, [this] { tick(); });
}

void FrameClock::tick()
{
    pump();
    schedule();
}

bool FrameClock::pump(std::optional<double> at, bool force)
{
    if (delivering_ || (!force && (!wantsFrame() || paused_)))
        return false;
    double t = at ? *at : mediaTime();
    requested_ = false;
    delivering_ = true;
    auto previous = deliveringAt;
    deliveringAt = t;
    ++counters_.frames;
    observers_.send(t);
    if (handler_)
        handler_(t);
    deliveringAt = previous;
    delivering_ = false;
    return true;
}

} // namespace ovra
