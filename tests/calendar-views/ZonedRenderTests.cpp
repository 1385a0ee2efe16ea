// The strip over the zone's 23- and 25-hour days and the month grid in the run's locale, as
// pictures named after the zone and locale.
#include "ViewsTesting.h"

#include "calendar-views/CalendarCard.h"
#include "calendar-views/DayStrip.h"
#include "calendar/LocalCalendar.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

using namespace ovra;
using namespace ovra::testing;

namespace {

// A zone name such as Europe/Berlin has a slash, which would act as a folder separator in a file
// name, so it becomes a dash: with en_US the result is Europe-Berlin-en_US.
std::string runName()
{
    std::string z = zone();
    for (char& c : z)
        if (c == '/')
            c = '-';
    return z + "-" + icu::Locale::getDefault().getName();
}

} // namespace

class ZonedRender : public ViewsTest {};

TEST_F(ZonedRender, StripOverClockChangesAndTheGrid)
{
    CalendarInfo work = workCalendar();
    struct Day {
        int y, m, d;
    };
    // The first two dates are Europe's clock changes, the next two those of the United States, the
    // last Egypt's. Each run draws all five weeks, so a zone also gets weeks in which its own
    // clock stands still.
    for (Day change : {Day{2026, 3, 29}, Day{2026, 10, 25}, Day{2026, 3, 8}, Day{2026, 11, 1}, Day{2024, 4, 26}}) {
        SystemTime first = LocalCalendar::startOfDay(local(change.y, change.m, change.d, 12), -2);
        std::vector<SystemTime> days;
        std::vector<Meeting> list;
        for (int i = 0; i < 7; ++i) {
            SystemTime d = LocalCalendar::startOfDay(first, i);
            days.push_back(d);
            // The day number may leave the month: for 1 November it starts at -1, which local()
            // has to take as 30 October.
            SystemTime late = local(change.y, change.m, change.d - 2 + i, 23);
            list.push_back(on(work, meeting("Late call " + std::to_string(i), late, late + std::chrono::hours(2))));
            // The 90 minutes are elapsed time: in Berlin on 29 March the shift runs from 01:00 to
            // 03:30 on the clock, because the hour from 02:00 is skipped.
            SystemTime early = local(change.y, change.m, change.d - 2 + i, 1);
            list.push_back(on(work, meeting("Night shift " + std::to_string(i), early, early + std::chrono::minutes(90))));
        }
        auto byDay = Meeting::byDay(list, days);
        for (size_t i = 0; i < days.size(); ++i) {
            ASSERT_TRUE(byDay.count(days[i])) << wall(days[i]);
            // The start of a day must map to itself, even where the day begins at 01:00 and has no
            // midnight.
            EXPECT_EQ(LocalCalendar::startOfDay(days[i]), days[i]);
        }
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", change.y, change.m, change.d);
        for (auto [name, theme] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
            // 1288 is seven columns of 184, so the whole week fits without scrolling.
            ViewHost host(
                [&, theme = theme] {
                    return onBackdrop(DayStrip{days, byDay, theme, now, StripRequest::show(days.front(), 1), {}, {}}.body(), theme);
                },
                {1288, 420});
            picture(host, "strip-" + runName() + "-" + date + "-" + name);
        }
    }
    settings->set(calendarModeKey, "month");
    CalendarCard card(*scheduler, *auth, *settings, light, {});
    scheduler->loadSample({work}, {on(work, meeting("Review", local(2026, 3, 16, 10), local(2026, 3, 16, 11)))});
    // The lambda asks the card for its body only when the host builds the view, so the sample has
    // to be loaded before this.
    ViewHost host([&] { return onBackdrop(card.body().padding(24), light); }, {1240, 560});
    picture(host, "grid-" + runName());
}
