#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ovra {

// Whether the desktop's overview of windows and workspaces (GNOME Shell's Activities) is open: the
// shell's OverviewActive property, read and then followed on a bus thread of its own. Closed on
// desktops without such a shell, or without a bus.
class DesktopOverview {
public:
    struct Options {
        std::optional<std::string> busAddress;  // none: the session bus
    };
    explicit DesktopOverview(Options options = {});
    ~DesktopOverview();
    DesktopOverview(const DesktopOverview&) = delete;
    DesktopOverview& operator=(const DesktopOverview&) = delete;

    // Safe from any thread.
    bool isOpen() const;

private:
    struct Bus;
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<Bus> bus_;
};

} // namespace ovra
