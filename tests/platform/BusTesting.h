#pragma once
// A private D-Bus session bus and waiting for what its threads deliver to the virtual loop.
#include "platform/ChildProcess.h"
#include "platform/VirtualLoop.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace ovra::test {

using namespace std::chrono_literals;

// Runs the loop until the predicate holds, waiting in real time for the bus thread.
inline bool waitFor(VirtualLoop& loop, const std::function<bool()>& predicate, std::chrono::milliseconds limit = 10s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        loop.runUntilIdle();
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

// A private session bus for the test, so it runs the same with or without one around it.
class PrivateBus {
public:
    PrivateBus()
        : daemon_({.executable = "/usr/bin/dbus-daemon",
                   .arguments = {"--session", "--nofork", "--print-address=1"},
                   .pipeOutput = true,
                   .timeLimit = 60s})
    {
        address_ = daemon_.readLine().value_or("");
    }
    const std::string& address() const { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};

} // namespace ovra::test
