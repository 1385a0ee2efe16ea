#pragma once

#include "platform/Json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The application and device records every report document carries. The fixed part of the device
// record is read once; the screens' rates, the power profile and the thermal state at every call.
// Files are read under `root` ("/" in the app, a fixture folder in tests).
class DeviceInfo {
public:
    struct Sources {
        std::string root = "/";
        std::function<std::optional<std::string>()> gpu;         // the GL renderer's name
        std::function<std::vector<int>()> screenRates;           // every screen's refresh rate
        std::function<std::optional<bool>()> powerSaver;         // nothing: no daemon
    };

    explicit DeviceInfo(Sources sources);

    // "version" and "build" of this build.
    static json::Value appInfo();
    // "ramGB", "macOS" (the os-release "ID VERSION_ID"), "model", "chip", "gpu".
    const json::Value& staticDevice() const;
    // The fixed part with "hz", "lowPower" and "thermal".
    json::Value deviceInfo() const;

    // "nominal", "fair", "serious" or "critical" from the thermal zones' temperatures and trip points.
    std::string thermal() const;

private:
    std::string path(const std::string& relative) const;
    std::optional<std::string> read(const std::string& relative) const;

    Sources sources_;
    mutable std::shared_ptr<const json::Value> fixed_;
};

} // namespace ovra
