#pragma once

// A private desktop for the real executable: an Xvfb display, a session bus with an unlocked
// keyring, and a fresh home folder, as `scripts/run` gives a first start.

#include "platform/ChildProcess.h"

#include <nlohmann/json_fwd.hpp>

#include <QImage>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace ovra::testing {
class Xvfb;
}

namespace ovra::test {

using Environment = std::map<std::string, std::optional<std::string>>;

// An element of the application's windows as the accessibility bus lists it, in desktop pixels.
struct AccessibleElement {
    std::string role, name;
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
    bool operator==(const AccessibleElement&) const = default;
};

class DesktopSession {
public:
    explicit DesktopSession(const std::string& screen = "1920x1080x24");
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::string& display() const { return display_; }
    const std::string& home() const { return home_; }
    const std::string& busAddress() const { return bus_; }
    // The variables a program of this desktop runs with (display, bus, home and XDG folders).
    Environment environment() const;

    // The executable with this desktop's environment and `extra`; its output and errors go to log().
    std::unique_ptr<ChildProcess> startOvra(const std::vector<std::string>& arguments = {},
                                            const Environment& extra = {}) const;
    std::string log() const;
    std::string logPath() const;
    // Another program of the desktop, waited for; its exit status.
    int run(const std::string& executable, const std::vector<std::string>& arguments,
            const Environment& extra = {}, std::string* output = nullptr) const;
    // Every element of the running application's windows (an accessibility bus must run, and the
    // application with QT_LINUX_ACCESSIBILITY_ALWAYS_ON); the listing as read in `listing`.
    std::vector<AccessibleElement> accessibleElements(std::string* listing = nullptr) const;
    // A program that keeps running (a panel, a tray).
    std::unique_ptr<ChildProcess> spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                        const Environment& extra = {}) const;

    // The application's settings file as it is now (empty when there is none yet).
    nlohmann::json settings() const;
    // The local calendars' folder of this home.
    std::string calendarsFolder() const;

    // The whole screen as the X server holds it.
    QImage grab() const;
    // Mapped top-level windows at least as large as the screen.
    int coveringWindows() const;
    // Whether a compositing manager runs on the screen (it owns the _NET_WM_CM_S0 selection).
    bool composited() const;
    Display* x() const { return x_; }

private:
    std::unique_ptr<testing::Xvfb> xvfb_;
    std::unique_ptr<ChildProcess> busDaemon_;
    std::string display_, home_, bus_;
    Display* x_ = nullptr;
};

// Polls `done` every few milliseconds; false when it did not hold within the time.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// An iCalendar event file starting `start` from now, half an hour long, linked to `link`.
void writeEvent(const std::string& folder, const std::string& uid, const std::string& title,
                std::chrono::system_clock::time_point start, const std::string& link);

} // namespace ovra::test
