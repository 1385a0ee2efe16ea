/*
 * Turns scroll offsets into reports that are sent on change, and days into offsets. On each
 * offset, scrolled() works out the visible columns, asks todayIndex for today's column and then
 * checks both ends, comparing each answer with the stored one. The new value is stored before its
 * callback runs. The static helpers touch none of that state.
 */
#include "calendar-views/StripTracking.h"

#include "calendar/LocalCalendar.h"

#include <algorithm>
#include <cmath>

namespace ovra {

std::optional<int> StripTracking::todayIndex(const std::vector<SystemTime>& days, SystemTime now)
{
    SystemTime today = LocalCalendar::startOfDay(now);
    std::optional<SystemTime> first;
    if (!days.empty())
        first = days.front();
    // The first day and the length stand for the whole window. A search that found nothing is
    // cached too, so a window without today isn't scanned on every scroll.
    auto key = std::make_tuple(first, days.size(), today);
    if (todayKey == key)
        return todayAt;
    todayAt.reset();
    for (size_t i = 0; i < days.size(); ++i)
        if (LocalCalendar::startOfDay(days[i]) == today) {
            todayAt = int(i);
            break;
        }
    todayKey = key;
    return todayAt;
}

void StripTracking::scrolled(double x, double viewport, const std::vector<SystemTime>& days, SystemTime now,
                             const StripReports& reports)
{
    if (viewport <= 0 || days.empty())
        return;
    int n = int(days.size());
    double w = viewport;

    // A column must show more than the tolerance to count. With x = 0 and a viewport of 552, the
    // last column is 551 / 184, so 2; without the tolerance it would be 3, which only touches the
    // edge.
    int first = std::clamp(int(std::trunc((x + edgeTolerance) / columnWidth)), 0, n - 1);
    int last = std::max(std::min(int(std::trunc((x + w - edgeTolerance) / columnWidth)), n - 1), first);
    Range range{first, last};
    if (visible != range) {
        visible = range;
        if (reports.onVisible)
            reports.onVisible(days[size_t(first)], days[size_t(last)]);
    }

    std::optional<int> t = todayIndex(days, now);
    // Stays true when today isn't in the window at all.
    bool hidden = true;
    if (t) {
        double left = *t * columnWidth - x;
        hidden = left + columnWidth <= edgeTolerance ? true : left >= w - edgeTolerance;
    }
    if (todayHidden != hidden) {
        todayHidden = hidden;
        if (reports.onTodayHidden)
            reports.onTodayHidden(hidden);
    }

    // Remembering the window's first day keeps further scrolling near the edge from asking again
    // until days are added in front.
    if (x < nearEdge && askedStart != days.front()) {
        askedStart = days.front();
        if (reports.onNearStart)
            reports.onNearStart();
    }
    if ((n - 3) * columnWidth < x + w && askedEnd != days.back()) {
        askedEnd = days.back();
        if (reports.onNearEnd)
            reports.onNearEnd();
    }
}

double StripTracking::pageTarget(double x0, int count)
{
    // From x0 = 400, one week on: 400 / 184 rounds to 2, plus 7 is 9, so 1656. Paging back can
    // give a negative offset; StripScroller::scroll raises it to 0.
    return (std::round(x0 / columnWidth) + pageColumns * count) * columnWidth;
}

std::optional<int> StripTracking::indexOf(const std::vector<SystemTime>& days, SystemTime date)
{
    SystemTime day = LocalCalendar::startOfDay(date);
    for (size_t i = 0; i < days.size(); ++i)
        if (LocalCalendar::startOfDay(days[i]) == day)
            return int(i);
    return std::nullopt;
}

std::optional<double> StripTracking::keepInPlace(const std::vector<SystemTime>& before, const std::vector<SystemTime>& after)
{
    if (before.empty() || after.empty() || !(after.front() < before.front()))
        return std::nullopt;
    // Matches the exact time, not the day. If the old first day is now at index 7, the result is
    // 1288.
    auto it = std::find(after.begin(), after.end(), before.front());
    if (it == after.end())
        return std::nullopt;
    return double(it - after.begin()) * columnWidth;
}

} // namespace ovra
