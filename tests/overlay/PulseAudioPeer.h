#pragma once

// A private PulseAudio server with one null sink for the sound tests, and a recorder of what
// plays into it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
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
    // at it; `ok()` is false when it didn't start. The server leaves by itself a little after its
    // last client, should the test die before stopping it.
    PulseAudioPeer();
    ~PulseAudioPeer();
    // One server for the whole test program: the sound output stays connected to the first.
    static PulseAudioPeer& shared();
    bool ok() const { return ok_; }

    // Records the sink's monitor's left channel, 44100 Hz 16-bit, from now on.
    void startRecording();
    // The loud span of what was recorded so far.
    double heardSoFar(int level);
    // Stops recording; the samples.
    std::vector<std::int16_t> stopRecording();
    // The sink's monitor sends nothing while nothing plays, so a recording holds only what was
    // heard: its length says how long something sounded, not when.
    // Seconds from the first to the last sample louder than `level` (0 when none is).
    static double loudSpan(const std::vector<std::int16_t>& samples, int level);
    static double peak(const std::vector<std::int16_t>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX);

private:
    // Whether the server lists a recording stream yet.
    static bool recording();

    bool ok_ = false;
    std::string folder_;
    std::unique_ptr<ChildProcess> recorder_;
    std::thread reader_; // drains the recorder's pipe as it fills
    std::mutex lock_;
    std::string recorded_; // guarded by lock_ while recording
};

} // namespace ovra::testing
