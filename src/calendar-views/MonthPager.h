#pragma once

#include "calendar-views/MonthGrid.h"
#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <string>

namespace ovra {

class MonthCommand;

// The month mode of the calendar page: the shown month's grid over the grids of its neighbours,
// which are built (hidden) once the page has come to rest on a month and kept while they are up to
// two months away, so a step shows a grid built before. It alone observes the command: a step
// rebuilds no more than the pager.
struct MonthPager {
    static constexpr int keptMonths = 2;

    std::shared_ptr<MonthCommand> command;
    // The grid of the month that holds the time.
    std::function<MonthGrid(SystemTime month)> grid;
    // Stands for everything the grids show besides their month and today (the theme, the
    // meetings' revision): while it, the month and today stay the same, a grid is kept as built.
    std::string look;
    SystemTime now;

    View body() const;

    // The months the pager holds, in order: the shown one, those kept from `before` that are at
    // most `keptMonths` away, and the neighbours of the shown month once the page rests on it.
    static std::vector<SystemTime> months(SystemTime shown, const std::optional<SystemTime>& settled,
                                          const std::vector<SystemTime>& before);
};

} // namespace ovra
