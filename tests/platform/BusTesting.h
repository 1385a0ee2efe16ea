#pragma once
// A private D-Bus session bus and waiting for what its threads deliver to the virtual loop.
#include "platform/ChildProcess.h"
#include "platform/VirtualLoop.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ovra::test {

using namespace std::chrono_literals;

// Runs the loop until the predicate holds, waiting in real time for the bus thread.
inline bool waitFor(VirtualLoop& loop, const std::function<bool()>& predicate, std::chrono::milliseconds limit = 10s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        loop.runUntilIdle();
        // Work done elsewhere posts its result before it stops counting as pending, so a predicate
        // that watches the pending count can hold while that result still waits: run it and ask again.
        if (predicate()) {
            loop.runUntilIdle();
            if (predicate())
                return true;
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

// A private session bus for the test, so it runs the same with or without one around it.
class PrivateBus {
public:
    PrivateBus() : PrivateBus(std::vector<std::string>{"--session"}) {}
    // A bus whose policy refuses every call to the names in `refused` (AccessDenied), as a desktop
    // that confines the application would; `configFile` is where its configuration goes.
    PrivateBus(const std::string& configFile, const std::vector<std::string>& refused)
        : PrivateBus(std::vector<std::string>{"--config-file=" + writeConfig(configFile, refused)})
    {
    }

private:
    explicit PrivateBus(std::vector<std::string> arguments)
        : daemon_({.executable = "/usr/bin/dbus-daemon",
                   .arguments = withDefaults(std::move(arguments)),
                   .pipeOutput = true,
                   .timeLimit = 60s})
    {
        address_ = daemon_.readLine().value_or("");
    }
    static std::vector<std::string> withDefaults(std::vector<std::string> arguments)
    {
        arguments.push_back("--nofork");
        arguments.push_back("--print-address=1");
        return arguments;
    }
    static std::string writeConfig(const std::string& path, const std::vector<std::string>& refused)
    {
        std::ofstream out(path);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n<policy context=\"mandatory\">";
        for (const std::string& name : refused)
            out << "<deny send_destination=\"" << name << "\"/>";
        out << "</policy></busconfig>\n";
        return path;
    }

public:
    const std::string& address() const { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};

} // namespace ovra::test
