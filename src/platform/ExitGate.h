#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ovra {

// Work an exit waits for. Each piece enters before it starts and leaves when it ends; once the
// gate closes, no piece enters any more and `close` waits for those inside. Keep a gate in an
// object that is never destroyed, so work on other threads can still reach it while statics go.
class ExitGate {
public:
    // False once the gate is closed: the work must not start.
    bool tryEnter();
    // Enters, or blocks for good once the gate is closed (the process is ending).
    void enter();
    void leave();
    bool isClosed();
    // Closes the gate and waits up to `limit` for the work inside; true when all of it left.
    bool close(std::chrono::milliseconds limit);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool closed_ = false;
};

} // namespace ovra
