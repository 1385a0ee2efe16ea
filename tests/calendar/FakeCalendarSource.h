#pragma once
#include "calendar/CalendarSource.h"

#include <vector>

namespace ovra::test {

// A calendar source that answers with whatever the test put into `next`, optionally after a delay of
// virtual time.
class FakeCalendarSource final : public CalendarSource {
public:
    bool accounts = true;
    bool macCalendars = false;
    CalendarFetch next;
    Duration delay{0};
    int fetches = 0;
    std::vector<TimeRange> ranges;
    std::vector<std::string> enabledSeen;

    bool hasAccounts() const override { return accounts; }
    bool hasMacCalendars() const override { return macCalendars; }
    Task<CalendarFetch> fetch(TimeRange range, EnableTest isEnabled) override
    {
        ++fetches;
        ranges.push_back(range);
        enabledSeen.clear();
        for (auto& c : next.calendars)
            if (isEnabled(c))
                enabledSeen.push_back(c.id());
        if (delay > Duration{0})
            co_await sleepFor(delay);
        co_return next;
    }
};

} // namespace ovra::test
