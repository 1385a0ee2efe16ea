#pragma once

#include "platform/Lifetime.h"
#include "platform/MainLoop.h"

#include <functional>
#include <string>

namespace ovra {

class BluetoothBus;

// One attempt to connect a device, never reused. The first of the service's answer and the time
// limit decides; `done` runs once, on the main loop, with the error's name (empty for success).
class BluetoothConnector {
public:
    using Done = std::function<void(const std::string& error)>;
    // The error's name the time limit gives.
    static constexpr const char* timedOut = "org.freedesktop.DBus.Error.Timeout";

    BluetoothConnector(BluetoothBus& bus, SerialQueue& queue, MainLoop& loop, std::string address, Done done);
    ~BluetoothConnector();
    BluetoothConnector(const BluetoothConnector&) = delete;
    BluetoothConnector& operator=(const BluetoothConnector&) = delete;

    // Asks the service on the queue. When it refuses to start, `refused` runs on the main loop
    // with the error's name instead of `done`.
    void start(std::function<void(const std::string& error)> refused, Seconds limit);
    // Ends the attempt; later calls do nothing. Main loop.
    void complete(const std::string& error);
    bool finished() const { return finished_; }

private:
    BluetoothBus& bus_;
    SerialQueue& queue_;
    MainLoop& loop_;
    std::string address_;
    Done done_;
    bool finished_ = false;
    Timer limit_;
    Lifetime life_;
};

} // namespace ovra
