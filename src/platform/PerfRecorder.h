#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ovra {

// The benchmark sample sink: animated views tick it once per drawn frame; it records only while a
// measurement runs. Thread-safe.
class PerfRecorder {
public:
    static PerfRecorder& shared();

    // Appends `mediaTime` to the series unless recording is off or it comes less than 4 ms after the
    // series' previous tick.
    void tick(const std::string& name, double mediaTime);
    void start();
    void stop();
    bool isRecording() const;
    std::vector<double> series(const std::string& name) const;

private:
    mutable std::mutex lock_;
    bool on_ = false;
    std::map<std::string, std::vector<double>> ticks_;
};

} // namespace ovra
