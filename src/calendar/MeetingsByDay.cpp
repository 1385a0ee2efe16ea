// Meetings distributed over the days of the calendar page, and the two orders a day's list is shown in.
#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"

namespace ovra {

namespace {

// Day starts and their next day's start, each worked out by the calendar once per call: a strip of
// a few hundred days and thousands of meetings asks the same few hundred days over and over.
class DayBounds {
public:
    SystemTime startOf(SystemTime t)
    {
        auto it = known_.upper_bound(t);
        if (it != known_.begin() && t < std::prev(it)->second)
            return std::prev(it)->first;
        SystemTime start = LocalCalendar::startOfDay(t);
        known_.emplace(start, LocalCalendar::startOfDay(start, 1));
        return start;
    }
    SystemTime next(SystemTime dayStart)
    {
        auto it = known_.find(dayStart);
        if (it != known_.end())
            return it->second;
        SystemTime after = LocalCalendar::startOfDay(dayStart, 1);
        known_.emplace(dayStart, after);
        return after;
    }

private:
    std::map<SystemTime, SystemTime> known_;
};

} // namespace

std::map<SystemTime, std::vector<Meeting>> Meeting::byDay(const std::vector<Meeting>& meetings,
                                                          const std::vector<SystemTime>& days)
{
    // Start of each listed day → the listed instant; a later duplicate replaces an earlier one.
    DayBounds bounds;
    std::map<SystemTime, SystemTime> index;
    for (SystemTime day : days)
        index[bounds.startOf(day)] = day;
    std::map<SystemTime, std::vector<Meeting>> out;
    if (index.empty())
        return out;
    SystemTime lo = index.begin()->first, hi = index.rbegin()->first;
    for (const Meeting& m : meetings) {
        SystemTime first = bounds.startOf(std::max(lo, m.start));
        SystemTime lastInstant = m.end > m.start ? m.end - std::chrono::milliseconds(1) : m.start;
        SystemTime last = bounds.startOf(lastInstant);
        // Step from day start to day start: a day beginning at 01:00 must not carry its 01:00 on.
        for (SystemTime d = first; d <= last && d <= hi; d = bounds.next(d)) {
            auto it = index.find(d);
            if (it != index.end())
                out[it->second].push_back(m);
        }
    }
    return out;
}

bool Meeting::columnOrder(const Meeting& a, const Meeting& b) { return a.start < b.start; }

bool Meeting::cellOrder(const Meeting& a, const Meeting& b)
{
    int ra = a.isAllDay ? 0 : 1, rb = b.isAllDay ? 0 : 1;
    if (ra != rb)
        return ra < rb;
    return a.start < b.start;
}

} // namespace ovra
