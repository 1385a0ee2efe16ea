#pragma once

#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra {

// Watches the main loop's passes from a thread of its own: a pass still running past the threshold
// is a stall, whose main-thread stack it takes once, by a real-time signal that the main thread
// answers with backtrace() into a buffer made beforehand. When the pass ends, the stall's length
// and stack are handed to `onStall` on the main thread. Made and destroyed on the loop's thread;
// one at a time in a process.
class MainThreadWatch {
public:
    struct Stall {
        double seconds = 0;
        std::vector<std::uintptr_t> addresses;  // return addresses, innermost first, at most 40
    };

    MainThreadWatch(MainLoop& loop, Seconds threshold, std::function<void(Stall)> onStall);
    ~MainThreadWatch();
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

private:
    void passed(LoopPass pass);
    void watch();

    MainLoop& loop_;
    Seconds threshold_;
    std::function<void(Stall)> onStall_;
    Subscription passes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    // The running pass: its start on the steady clock (0: between passes) and a number of its own.
    double passStart_ = 0;
    std::uint64_t pass_ = 0;
    std::uint64_t capturedPass_ = 0;
    std::thread thread_;
    Lifetime life_;
};

} // namespace ovra
