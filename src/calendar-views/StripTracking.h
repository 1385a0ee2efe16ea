#pragma once

#include "platform/MainLoop.h"

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace ovra {

// What the day strip tells the calendar page as it scrolls.
struct StripReports {
    std::function<void()> onNearStart;
    std::function<void()> onNearEnd;
    std::function<void(bool hidden)> onTodayHidden;
    std::function<void(SystemTime first, SystemTime last)> onVisible;
};

// The day strip's bookkeeping of what it last reported and asked for, and its geometry: column i
// spans [i × 184, (i + 1) × 184) of the scrolled content.
class StripTracking {
public:
    static constexpr double columnWidth = 184;
    static constexpr double nearEdge = 3 * columnWidth;
    static constexpr int pageColumns = 7;
    static constexpr double edgeTolerance = 1;

    struct Range {
        int first = 0;
        int last = 0;
        bool operator==(const Range&) const = default;
    };

    std::optional<Range> visible;
    std::optional<bool> todayHidden;
    std::optional<SystemTime> askedStart;
    std::optional<SystemTime> askedEnd;
    std::optional<std::tuple<std::optional<SystemTime>, size_t, SystemTime>> todayKey;
    std::optional<int> todayAt;

    // The index of today's column (the day of `now`), cached until the window's first day, its
    // length or the day changes.
    std::optional<int> todayIndex(const std::vector<SystemTime>& days, SystemTime now);
    // One offset report: visible range, today hidden, near either end; each reported only when it
    // changed (an end once per window). Nothing while the viewport or the window is empty.
    void scrolled(double x, double viewport, const std::vector<SystemTime>& days, SystemTime now,
                  const StripReports& reports);

    // Where a page step of `count` weeks from offset x0 lands: on a column boundary, 7 columns per
    // week from the column nearest x0.
    static double pageTarget(double x0, int count);
    // The first index whose day is the date's day.
    static std::optional<int> indexOf(const std::vector<SystemTime>& days, SystemTime date);
    // After the window changed from `before` to `after`: how far to scroll so that the same days stay
    // in view (days added in front), or nothing.
    static std::optional<double> keepInPlace(const std::vector<SystemTime>& before, const std::vector<SystemTime>& after);
};

} // namespace ovra
