#pragma once

#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

class SystemStats;
class WidgetData;

// Rows of the computer's figures: battery, processor, memory and network, the last three with a
// chart of the last minute. Live, it starts sampling while a row needs it; a preview shows sample
// histories and starts nothing.
class SystemWidgetView {
public:
    SystemWidgetView(OverlayTheme theme, std::vector<std::string> metrics, bool live, std::optional<Size> box,
                     SystemStats& stats, WidgetData& data);

    View body() const;

    // The size factor for a column count: 1 without a box, else what the box allows, 1…2.
    double scale(int columns) const;
    int columns() const;
    double k() const;
    // The metrics drawn: all without a box, else as many rows as fit.
    std::vector<std::string> shown() const;
    // Whether a metric other than the battery needs the statistics.
    bool sampled() const;
    double rowSpacing() const;
    // "↓ 12 KB/s  ↑ 3 KB/s"; "–" without a receive history.
    static std::string networkText(const std::vector<double>& down, const std::vector<double>& up);
    // The battery symbol, title and whether it draws in red.
    struct BatteryLook {
        std::string symbol;
        std::string title;
        bool warning = false;
    };
    static BatteryLook batteryLook(int level, bool charging);

    const OverlayTheme theme;
    const std::vector<std::string> metrics;
    const bool live;
    const std::optional<Size> box;

    // What a metric's row shows now: its figure and its chart.
    std::string figure(const std::string& metric) const;
    class Sparkline chart(const std::string& metric) const;

private:
    View content() const;
    View figureRow(const std::string& metric) const;
    View batteryRow() const;
    SystemStats& stats_;
    WidgetData& data_;
};

} // namespace ovra
