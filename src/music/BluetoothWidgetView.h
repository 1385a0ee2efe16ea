#pragma once

#include "music/BluetoothAudio.h"
#include "platform/Geometry.h"
#include "platform/HAlign.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

class NearbyBluetooth;
struct OvraMenuItem;

// The "Sound output" widget: the paired headphones and speakers, the one playing marked; a click
// gives a device the sound, a right-click disconnects it, the + button finds and pairs new ones.
// Not live (or in a tool run) it shows the samples and a click only records the row.
class BluetoothWidgetView {
public:
    static constexpr double noBoxWidth = 248;

    BluetoothWidgetView(OverlayTheme theme, HAlign align, bool live, std::optional<Size> box, BluetoothAudio& bt,
                        NearbyBluetooth& nearby);

    View body() const;

    // Serving the user: live, and not a tool run.
    bool inUse() const;
    const std::vector<BluetoothAudio::Device>& shownDevices() const;
    // 4 without a box, else one per 48 pt under a 34 pt header, at least one.
    int rowLimit() const;
    std::string status(const BluetoothAudio::Device& device) const;
    std::string help(const BluetoothAudio::Device& device) const;
    std::vector<OvraMenuItem> menu(const BluetoothAudio::Device& device) const;
    void click(const BluetoothAudio::Device& device) const;

    const OverlayTheme theme;
    const HAlign align;
    const bool live;
    const std::optional<Size> box;

private:
    View content(Binding<bool> showingNearby) const;
    View header(Binding<bool> showingNearby) const;
    View permission() const;
    View row(const BluetoothAudio::Device& device) const;
    BluetoothAudio& bt_;
    NearbyBluetooth& nearby_;
};

// Makes the widget the face of the kind `bluetooth` on the widget boards.
void installBluetoothWidget();

} // namespace ovra
