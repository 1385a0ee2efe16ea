#pragma once

#include "music/BluetoothAudio.h"
#include "music/NearbyBluetooth.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>

namespace ovra {

// The popup of the Bluetooth widget: every paired device when there are five or more, then what
// the search finds nearby, each row pairing its device with a click. It searches while it shows.
class NearbyDevicesList {
public:
    static constexpr double width = 290;
    static constexpr std::size_t pairedFrom = 5;

    NearbyDevicesList(OverlayTheme theme, NearbyBluetooth& nearby, BluetoothAudio& bt);

    View body() const;

    // A found device's line under its name, and whether its row waits.
    struct Detail {
        std::optional<std::string> text;
        bool busy = false;
        bool operator==(const Detail&) const = default;
    };
    static Detail foundDetail(const NearbyBluetooth::Found& found, const std::optional<NearbyBluetooth::Pairing>& pairing);
    static Detail pairedDetail(const BluetoothAudio::Device& device, const std::optional<std::string>& switching);

    const OverlayTheme theme;

private:
    View section(const std::string& title) const;
    View pick(const std::string& symbol, const std::string& name, const std::optional<std::string>& detail, bool busy,
              std::function<void()> action) const;
    NearbyBluetooth& nearby_;
    BluetoothAudio& bt_;
};

} // namespace ovra
