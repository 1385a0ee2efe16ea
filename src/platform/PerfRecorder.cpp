#include "platform/PerfRecorder.h"

namespace ovra {

PerfRecorder& PerfRecorder::shared()
{
    static PerfRecorder recorder;
    return recorder;
}

void PerfRecorder::tick(const std::string& name, double mediaTime)
{
    std::lock_guard guard(lock_);
    if (!on_)
        return;
    auto& s = ticks_[name];
    if (!s.empty() && mediaTime - s.back() < 0.004)
        return;
    s.push_back(mediaTime);
}

void PerfRecorder::start()
{
    std::lock_guard guard(lock_);
    ticks_.clear();
    gpuFrames_.clear();
    effectScales_.clear();
    steps_ = 0;
    reversals_ = 0;
    on_ = true;
}

void PerfRecorder::stop()
{
    std::lock_guard guard(lock_);
    on_ = false;
}

bool PerfRecorder::isRecording() const
{
    std::lock_guard guard(lock_);
    return on_;
}

std::vector<double> PerfRecorder::series(const std::string& name) const
{
    std::lock_guard guard(lock_);
    auto it = ticks_.find(name);
    return it == ticks_.end() ? std::vector<double>{} : it->second;
}

void PerfRecorder::gpuFrame(double seconds)
{
    std::lock_guard guard(lock_);
    if (on_ && seconds > 0)
        gpuFrames_.push_back(seconds);
}

void PerfRecorder::effectScale(double scale)
{
    std::lock_guard guard(lock_);
    if (on_)
        effectScales_.push_back(scale);
}

void PerfRecorder::step(bool reversal)
{
    std::lock_guard guard(lock_);
    if (!on_)
        return;
    ++steps_;
    if (reversal)
        ++reversals_;
}

std::vector<double> PerfRecorder::gpuFrames() const
{
    std::lock_guard guard(lock_);
    return gpuFrames_;
}

std::vector<double> PerfRecorder::effectScales() const
{
    std::lock_guard guard(lock_);
    return effectScales_;
}

int PerfRecorder::steps() const
{
    std::lock_guard guard(lock_);
    return steps_;
}

int PerfRecorder::reversals() const
{
    std::lock_guard guard(lock_);
    return reversals_;
}

} // namespace ovra
