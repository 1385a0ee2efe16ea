#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// One notification on the desktop, through the session's notification service.
class DesktopNotice {
public:
    virtual ~DesktopNotice() = default;
    // Shows the notice; false when it couldn't be handed to a notification service.
    virtual bool show(const std::string& summary, const std::string& body) = 0;
};

// org.freedesktop.Notifications on the session bus (or the bus at the address). The connection is
// made at the first notice, not before. Main thread.
std::unique_ptr<DesktopNotice> makeDesktopNotice(std::optional<std::string> busAddress = std::nullopt);

// Records what would be shown, for tests.
class RecordingDesktopNotice final : public DesktopNotice {
public:
    bool show(const std::string& summary, const std::string& body) override
    {
        shown.emplace_back(summary, body);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

} // namespace ovra
