#pragma once

#include "platform/Json.h"
#include "platform/MainLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace ovra {

class MainThreadWatch;

// The stand-in for the platform's hang and daily reports: a main-loop pass of more than 2 s
// becomes a "hang" event with the main thread's frames, and every 24 hours of running give a
// "daily" event with the hangs since the last one and the peak memory. Main thread.
class HangWatch {
public:
    static constexpr Seconds threshold{2};
    static constexpr Seconds day{86'400};

    HangWatch(MainLoop& loop, std::string version, std::function<void(json::Value)> record);
    ~HangWatch();
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // The "daily" event of this moment; counting starts again.
    json::Value daily();

private:
    std::string version_;
    std::function<void(json::Value)> record_;
    std::unique_ptr<MainThreadWatch> watch_;
    Timer dayTimer_;
    int hangs_ = 0;
};

} // namespace ovra
