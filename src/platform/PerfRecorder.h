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
    // A shader frame's GPU time (kept when positive) and the render scale of each presented frame.
    void gpuFrame(double seconds);
    void effectScale(double scale);
    // A render-scale step, and whether it went the other way than the drawer's previous one.
    void step(bool reversal);
    std::vector<double> gpuFrames() const;
    std::vector<double> effectScales() const;
    int steps() const;
    int reversals() const;

private:
    mutable std::mutex lock_;
    bool on_ = false;
    std::map<std::string, std::vector<double>> ticks_;
    std::vector<double> gpuFrames_;
    std::vector<double> effectScales_;
    int steps_ = 0;
    int reversals_ = 0;
};

} // namespace ovra
