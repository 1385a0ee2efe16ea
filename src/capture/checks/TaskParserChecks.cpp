/*
 * Parses short quick-add texts against a given reference moment and compares the title, flags and
 * due time. The rows copy the moment, since they run after `all` has returned, and fail with a
 * message when it is empty.
 */
#include "capture/checks/TaskParserChecks.h"

#include "board/BoardCalendar.h"
#include "board/TaskParser.h"

namespace ovra::TaskParserChecks {

CheckRows all(const BoardMoment& moment)
{
    return {
        {"board: task parser reads day, time and star",
         [moment] {
             if (!moment.now || !moment.today)
                 return seen(false, "no reference time");
             // The expected time comes from calendar days, not from adding 24 hours, so it stays
             // 15:00 when the clocks change overnight.
             auto expected = BoardCalendar::atTime(BoardCalendar::addDays(*moment.today, 1), 15);
             if (!expected)
                 return seen(false, "no time for tomorrow at 15:00");
             TaskParser::Parsed p = TaskParser::parse("Call Jory tomorrow 3pm !", *moment.now);
             bool dueRight = p.due && *p.due == *expected;
             return seen(p.title == "Call Jory" && p.important && !p.allDay && dueRight,
                         "'" + p.title + "', important " + std::to_string(p.important) + ", all day " +
                             std::to_string(p.allDay) + ", due " + (p.due ? (dueRight ? "as expected" : "elsewhere") : "none"));
         }},
        {"board: task parser only takes dates from the end",
         [moment] {
             if (!moment.now)
                 return seen(false, "no reference time");
             // The weekday inside the title must set no date, while "fri" as the last word must. A
             // text that is nothing but a date word keeps it as its title.
             TaskParser::Parsed inside = TaskParser::parse("Plan Friday's party", *moment.now);
             TaskParser::Parsed trailing = TaskParser::parse("Plan the party fri", *moment.now);
             TaskParser::Parsed alone = TaskParser::parse("tomorrow", *moment.now);
             return seen(!inside.due && trailing.due && alone.title == "tomorrow",
                         std::string("inside ") + (inside.due ? "dated" : "undated") + ", trailing " +
                             (trailing.due ? "dated" : "undated") + ", alone '" + alone.title + "'");
         }},
    };
}

} // namespace ovra::TaskParserChecks
