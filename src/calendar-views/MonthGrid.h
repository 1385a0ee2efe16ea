#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <vector>

namespace ovra {

// The month view of the calendar page: weekday names over whole weeks of day cells, each with its
// number and up to three lines of meetings; a click on a cell opens that day's week.
struct MonthGrid {
    SystemTime month;
    std::vector<SystemTime> days;  // whole weeks, the start of each day
    std::vector<Meeting> meetings;
    OverlayTheme theme;
    SystemTime now;  // the application's time: it also decides which day is today
    std::function<void()> onClose;
    std::function<void(SystemTime)> onPickDay;

    View body() const;

    // The cell's meetings of each day, in the cell order.
    std::map<SystemTime, std::vector<Meeting>> cells() const;
    size_t weekRows() const { return days.size() / 7; }
};

// One day of the month grid.
struct MonthCell {
    static constexpr int maxShownLines = 3;

    SystemTime day;
    bool inMonth = true;
    bool isToday = false;
    std::vector<Meeting> meetings;  // already in the cell order
    OverlayTheme theme;
    std::function<void()> onClose;
    std::function<void()> onPick;
    int maxShown = maxShownLines;

    View body() const;

    // How many meeting lines show: all of them up to `maxShown`, else one fewer and "+N more".
    static size_t shownCount(size_t total, int maxShown);
};

} // namespace ovra
