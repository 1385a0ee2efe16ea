/*
 * Finds noon first and derives the day's start from it, so without a noon both stay empty.
 */
#include "capture/checks/BoardMoment.h"

#include "board/BoardCalendar.h"

namespace ovra {

BoardMoment BoardMoment::of(std::chrono::system_clock::time_point current)
{
    BoardMoment moment;
    moment.now = BoardCalendar::atTime(current, 12);
    if (moment.now)
        moment.today = BoardCalendar::startOfDay(*moment.now);
    return moment;
}

} // namespace ovra
