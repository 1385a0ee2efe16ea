#pragma once

// A private X server for one test: Xvfb on a display number it picks itself (-displayfd).

#include <chrono>
#include <memory>
#include <string>

namespace ovra {
class ChildProcess;
}

namespace ovra::testing {

class Xvfb {
public:
    struct Options {
        std::string screen = "1280x800x24";
        // The server is stopped after this long, whatever the test does.
        std::chrono::seconds timeLimit{60};
        bool quiet = false; // its standard error goes to the null device
    };

    // Starts the server; display() is empty when it didn't start. Servers started at the same moment
    // by parallel tests can race for one number, and the loser exits ("server already active"): a
    // second or third try picks the next free one.
    explicit Xvfb(const Options& options);
    Xvfb();
    ~Xvfb(); // stops the server
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool started() const { return !display_.empty(); }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

} // namespace ovra::testing
