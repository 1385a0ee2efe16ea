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

} // namespace ovra
