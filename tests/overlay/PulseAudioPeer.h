#pragma once

// A private PulseAudio server with one null sink for the sound tests, and a recorder of what
// plays into it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovra {
class ChildProcess;
}

namespace ovra::testing {

class PulseAudioPeer {
public:
    // Starts the server (its own runtime folder and home) and points this process's sound output
    // at it; `ok()` is false when it didn't start.
    PulseAudioPeer();
    ~PulseAudioPeer();
    bool ok() const { return ok_; }

    // Records the sink's monitor's left channel, 44100 Hz 16-bit, from now on.
    void startRecording();
    // Stops recording; the samples.
    std::vector<std::int16_t> stopRecording();
    // Seconds of recording before the first sample louder than `level`, −1 when none is.
    static double firstLoud(const std::vector<std::int16_t>& samples, int level);
    static double peak(const std::vector<std::int16_t>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX);

private:
    bool ok_ = false;
    std::string folder_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> recorder_;
    std::thread reader_; // drains the recorder's pipe as it fills
    std::string recorded_;
};

} // namespace ovra::testing
