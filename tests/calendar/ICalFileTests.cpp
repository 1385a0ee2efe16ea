/*
 * Checks the reader and writer of iCalendar files: which occurrences a file yields within a
 * window, and what a changed file looks like when written back. A test hands text to an ICalFile,
 * asks occurrences for a span of time and compares the events with instants in UTC; the returned
 * Reading tells of unknown zones, unreadable events and expansions cut short. Dates without a time
 * and unknown zones depend on the local zone, so tests that touch them hold a ScopedZone for
 * Berlin while they run. Garbled and endless input has a large share, as it must neither hang the
 * reader nor wrap a time around.
 */
#include "LocalCalendarTesting.h"

#include "calendar/LocalCalendar.h"
#include "calendar/local/ICalFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ovra {
namespace {

using test::utc;

// Times are kept as text and turned into instants only when compared, so the table reads like the
// calendar it describes.
struct Expected {
    const char* start;
    const char* end;
    const char* title;
};

struct FixtureCase {
    const char* file;
    const char* from;
    const char* to;
    std::vector<Expected> occurrences;
};

// Reads a fixture and sorts its occurrences by start, so that callers can compare them by index
// without relying on the order in which the file yields them.
std::vector<LocalEvent> read(const std::string& file, SystemTime from, SystemTime to)
{
    ICalFile ical(test::fixture(file));
    std::vector<LocalEvent> out;
    ical.occurrences(from, to, {}, out);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start < b.start; });
    return out;
}

TEST(ICalFile, ExportedCalendarsExpandAsWritten)
{
    // Local midnights in Berlin show that all-day spans are read in the user's zone; the New York
    // events carry their own VTIMEZONE.
    test::ScopedZone zone("Europe/Berlin");
    // The second daily-ten window opens at 13:30, in the middle of an occurrence, and still finds
    // it: what counts is overlap, not the start. It runs on to 1998 and yields nothing more,
    // because the tenth occurrence is the last. In the override file the moved occurrence stands
    // in place of the regular one on 4 April, with its own time and title, and not beside it.
    const std::vector<FixtureCase> cases = {
        {"review-meeting.ics", "1998-03-01T00:00:00Z", "1998-04-01T00:00:00Z",
         {{"1998-03-12T13:30:00Z", "1998-03-12T14:30:00Z", "XYZ Project Review"}}},
        {"anniversary.ics", "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z",
         {{"2026-11-01T23:00:00Z", "2026-11-02T23:00:00Z", "Our Blissful Anniversary"}}},
        {"jazz-festival.ics", "2007-06-01T00:00:00Z", "2007-08-01T00:00:00Z",
         {{"2007-06-27T22:00:00Z", "2007-07-08T22:00:00Z", "Festival International de Jazz de Montreal"}}},
        {"daily-ten.ics", "1997-09-05T00:00:00Z", "1997-09-07T00:00:00Z",
         {{"1997-09-05T13:00:00Z", "1997-09-05T14:00:00Z", "Daily for 10 occurrences"},
          {"1997-09-06T13:00:00Z", "1997-09-06T14:00:00Z", "Daily for 10 occurrences"}}},
        {"daily-ten.ics", "1997-09-11T13:30:00Z", "1998-01-01T00:00:00Z",
         {{"1997-09-11T13:00:00Z", "1997-09-11T14:00:00Z", "Daily for 10 occurrences"}}},
        {"exdate-override.ics", "1996-03-01T00:00:00Z", "1996-05-01T00:00:00Z",
         {{"1996-04-01T01:00:00Z", "1996-04-01T02:00:00Z", "Night watch"},
          {"1996-04-04T03:00:00Z", "1996-04-04T04:00:00Z", "Night watch (later)"},
          {"1996-04-05T01:00:00Z", "1996-04-05T02:00:00Z", "Night watch"}}},
    };
    for (const auto& c : cases) {
        // One file appears with two windows, so the trace names the start of the window too.
        SCOPED_TRACE(std::string(c.file) + " from " + c.from);
        auto got = read(c.file, utc(c.from), utc(c.to));
        // The size has to match before the loop, which indexes both lists with the same number.
        ASSERT_EQ(got.size(), c.occurrences.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, utc(c.occurrences[i].start)) << i;
            EXPECT_EQ(got[i].end, utc(c.occurrences[i].end)) << i;
            EXPECT_EQ(got[i].title, c.occurrences[i].title) << i;
        }
    }
}

TEST(ICalFile, WeeklyRuleUntilEndsWithTheLastDayBeforeIt)
{
    // The window runs on to the end of the year, so only the rule's own UNTIL can stop the series.
    auto got = read("tue-thu.ics", utc("1997-08-01T00:00:00Z"), utc("1998-01-01T00:00:00Z"));
    std::vector<std::string> days;
    for (auto& o : got) {
        EXPECT_EQ(o.end - o.start, std::chrono::minutes(30));
        EXPECT_TRUE(o.hasRecurrenceRules);
        days.push_back(std::to_string(std::chrono::duration_cast<std::chrono::hours>(o.start - utc("1997-09-02T13:00:00Z")).count() / 24));
    }
    // The numbers are days after Tuesday 2 September: 0 and 2 are a Tuesday and a Thursday, 7 and
    // 9 the next pair, and so on up to 30, Thursday 2 October.
    EXPECT_EQ(days, (std::vector<std::string>{"0", "2", "7", "9", "14", "16", "21", "23", "28", "30"}));
}

TEST(ICalFile, SeriesWithAZonedStartEndsOnItsUtcUntil)
{
    // As other programs write them: a zoned DTSTART and UNTIL in UTC, exactly on the last occurrence
    // (four weekly occurrences at 09:00 local time), or DATE values throughout.
    struct Case {
        const char* start;
        const char* until;
        const char* lastStart;  // UTC
    };
    // UNTIL includes an occurrence that starts at that very instant. 09:00 in Berlin is 08:00 UTC
    // in January, and in Sydney, eleven hours ahead, it is 22:00 UTC the day before, so that UNTIL
    // bears the date of the 25th. Comparing local with UTC digits would lose or add an occurrence
    // in such rows.
    const Case cases[] = {
        {"DTSTART;TZID=Europe/Berlin:20260105T090000", "20260126T080000Z", "2026-01-26T08:00:00Z"},
        {"DTSTART;TZID=Asia/Tokyo:20260105T090000", "20260126T000000Z", "2026-01-26T00:00:00Z"},
        {"DTSTART;TZID=Australia/Sydney:20260105T090000", "20260125T220000Z", "2026-01-25T22:00:00Z"},
        {"DTSTART;TZID=America/New_York:20260105T090000", "20260126T140000Z", "2026-01-26T14:00:00Z"},
        {"DTSTART;TZID=America/Los_Angeles:20260105T090000", "20260126T170000Z", "2026-01-26T17:00:00Z"},
        {"DTSTART:20260105T090000Z", "20260126T090000Z", "2026-01-26T09:00:00Z"},
        {"DTSTART;VALUE=DATE:20260105", "20260126", nullptr},
    };
    for (const auto& c : cases) {
        std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\n") +
                           "UID:weekly@example.com\r\nDTSTAMP:20251201T000000Z\r\n" + c.start + "\r\n" +
                           (c.lastStart ? "DURATION:PT30M" : "DURATION:P1D") + "\r\nRRULE:FREQ=WEEKLY;UNTIL=" +
                           c.until + "\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        ICalFile ical(text);
        std::vector<LocalEvent> out;
        ical.occurrences(utc("2025-12-01T00:00:00Z"), utc("2026-03-01T00:00:00Z"), {}, out);
        // The starts are 5, 12, 19 and 26 January. The count also guards out[2] and out.back()
        // below.
        ASSERT_EQ(out.size(), 4u) << c.start;
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start < b.start; });
        if (c.lastStart)
            EXPECT_EQ(out.back().start, utc(c.lastStart)) << c.start;
        // Jumped ahead: a window that opens after the third occurrence still finds the last one.
        std::vector<LocalEvent> late;
        // The window opens exactly when the third occurrence ends. An event that ends at the
        // opening is outside, so only the fourth may be found.
        ical.occurrences(out[2].end, utc("2026-03-01T00:00:00Z"), {}, late);
        ASSERT_EQ(late.size(), 1u) << c.start;
        EXPECT_EQ(late[0].start, out.back().start) << c.start;
    }
}

// Wraps the given lines in a calendar with one event. The lines have to bring the DTSTART, and
// each needs its own CRLF at the end, or END:VEVENT would run into the last one.
std::string oneEvent(const std::string& lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:e@example.com\r\n"
           "DTSTAMP:20251201T000000Z\r\nSUMMARY:E\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST(ICalFile, WindowsZoneNamesAreReadAsTheirSystemZones)
{
    // Outlook and Exchange name zones by Windows id or by their display text, with no VTIMEZONE. A
    // zone nobody knows is read in the local zone (Berlin here) and noted.
    test::ScopedZone zone("Europe/Berlin");
    struct Case {
        const char* tzid;
        const char* start;  // 09:00 on 5 January 2026 there, in UTC
        bool known;
    };
    // A display text is matched by city and offset together: Amsterdam isn't at +09:00, so that
    // row falls back to local time, where 09:00 in Berlin is 08:00 UTC. The first row gives the
    // same instant but counts as known, which is why both the start and the flag are needed.
    const Case cases[] = {
        {"W. Europe Standard Time", "2026-01-05T08:00:00Z", true},
        {"Tokyo Standard Time", "2026-01-05T00:00:00Z", true},
        {"Pacific Standard Time", "2026-01-05T17:00:00Z", true},
        {"India Standard Time", "2026-01-05T03:30:00Z", true},
        {"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "2026-01-05T08:00:00Z", true},
        {"(UTC-05:00) Eastern Time (US & Canada)", "2026-01-05T14:00:00Z", true},
        {"(UTC-08:00) Pacific Time (US & Canada)", "2026-01-05T17:00:00Z", true},
        {"(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi", "2026-01-05T03:30:00Z", true},
        {"(UTC+10:00) Canberra, Melbourne, Sydney", "2025-01-04T22:00:00Z", true},
        {"(UTC) Dublin, Edinburgh, Lisbon, London", "2026-01-05T09:00:00Z", true},
        {"(UTC+09:00) Amsterdam", "2026-01-05T08:00:00Z", false},  // the city isn't at that offset
        {"Atlantis Standard Time", "2026-01-05T08:00:00Z", false},
    };
    for (const auto& c : cases) {
        // The Sydney row takes place a year earlier than the others, and the window opens in
        // December 2024 to take in both. At eleven hours ahead, 09:00 there is 22:00 UTC on the
        // day before.
        bool sydney = std::string(c.tzid).find("Sydney") != std::string::npos;
        // The name is put in quotes because display texts hold colons and commas, and an unquoted
        // colon would end the parameter and begin the value.
        ICalFile ical(oneEvent(std::string("DTSTART;TZID=\"") + c.tzid + "\":" + (sydney ? "20250105" : "20260105") +
                               "T090000\r\nDURATION:PT1H\r\n"));
        std::vector<LocalEvent> out;
        ICalFile::Reading reading = ical.occurrences(utc("2024-12-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"), {}, out);
        ASSERT_EQ(out.size(), 1u) << c.tzid;
        EXPECT_EQ(out[0].start, utc(c.start)) << c.tzid;
        // An unknown name is reported exactly as the file writes it, and only then; a known one
        // must leave the list empty.
        EXPECT_EQ(reading.unknownZones, c.known ? std::vector<std::string>{} : std::vector<std::string>{c.tzid}) << c.tzid;
    }
}

TEST(ICalFile, AnOccurrenceNeverEndsBeforeItStarts)
{
    // An end before the start is ignored for the duration or the default length; times past what
    // an instant holds are pinned, never wrapped (a garbled start with a DTEND in year 3992 once gave
    // occurrences ending centuries before they started).
    test::ScopedZone zone("Europe/Berlin");
    struct Case {
        const char* what;
        const char* lines;
        const char* from;
        const char* to;
        std::optional<std::chrono::seconds> length;  // of every occurrence, when known
    };
    using std::chrono::hours;
    using std::chrono::minutes;
    // When the end is before the start, a DURATION takes over if there is one, as in the second
    // row. Otherwise a timed event has length zero and an all-day event lasts its one day, 24
    // hours in January. Rows without a length only have to give occurrences in the window that
    // don't run backwards.
    const Case cases[] = {
        {"end before start", "DTSTART:20260105T090000Z\r\nDTEND:20260105T080000Z\r\n", "2026-01-01T00:00:00Z",
         "2026-02-01T00:00:00Z", std::chrono::seconds(0)},
        {"end before start, with a duration",
         "DTSTART:20260105T090000Z\r\nDTEND:20260105T080000Z\r\nDURATION:PT45M\r\n", "2026-01-01T00:00:00Z",
         "2026-02-01T00:00:00Z", minutes(45)},
        {"negative duration", "DTSTART:20260105T090000Z\r\nDURATION:-PT1H\r\n", "2026-01-01T00:00:00Z",
         "2026-02-01T00:00:00Z", std::chrono::seconds(0)},
        {"all-day end before start", "DTSTART;VALUE=DATE:20260105\r\nDTEND;VALUE=DATE:20260101\r\n",
         "2026-01-01T00:00:00Z", "2026-02-01T00:00:00Z", hours(24)},
        {"garbled start with an end in year 3992",
         "DTEND:39920802T020000Z\r\nRRULE:FREQ=DAILY\r\nDTSTART:19600402T010000\r\n", "1996-03-28T00:00:00Z",
         "1996-04-11T00:00:00Z", std::nullopt},
        {"start in year 3992", "DTSTART:39920802T020000Z\r\nDTEND:39920802T030000Z\r\n", "2200-01-01T00:00:00Z",
         "2262-01-01T00:00:00Z", std::nullopt},
        {"all-day event of two thousand years", "DTSTART;VALUE=DATE:19600402\r\nDTEND;VALUE=DATE:39920802\r\n",
         "1996-03-28T00:00:00Z", "1996-04-11T00:00:00Z", std::nullopt},
        // Longer than the 292 years of nanoseconds an instant's difference holds.
        {"event of a thousand years", "DTSTART:09980101T000000Z\r\nDTEND:19960401T000000Z\r\n", "1996-03-28T00:00:00Z",
         "1996-04-11T00:00:00Z", std::nullopt},
        {"event of four hundred years", "DTSTART:18400101T000000Z\r\nDTEND:22500101T000000Z\r\n",
         "2249-12-01T00:00:00Z", "2250-02-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        ICalFile ical(oneEvent(c.lines));
        std::vector<LocalEvent> out;
        ical.occurrences(utc(c.from), utc(c.to), {}, out);
        // Without this an empty result would pass, as the checks in the loop below would never
        // run.
        EXPECT_FALSE(out.empty()) << c.what;
        for (const auto& o : out) {
            EXPECT_GE(o.end, o.start) << c.what;
            // An occurrence belongs to the window if it starts before the close and ends after the
            // opening. The second half of the condition lets in one of length zero that starts
            // exactly at the opening, since its end isn't after it.
            EXPECT_TRUE(o.start < utc(c.to) && (o.end > utc(c.from) || o.start == utc(c.from))) << c.what;
            if (c.length)
                EXPECT_EQ(o.end - o.start, *c.length) << c.what;
        }
    }
}

TEST(ICalFile, ReadingNotesUnreadableStartsAndTheExpansionCap)
{
    test::ScopedZone zone("Europe/Berlin");
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Fine\r\nDTSTART:20260105T090000Z\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:Garbled\r\nDTSTART:2026010T09\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:None\r\nDTEND:20260105T090000Z\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n";
    std::vector<LocalEvent> out;
    ICalFile::Reading reading = ICalFile(text).occurrences(utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"), {}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Fine");
    // The event with the cut-off DTSTART and the one with only a DTEND are both skipped and
    // counted, and neither keeps the first event from being read.
    EXPECT_EQ(reading.unreadableEvents, 2);
    EXPECT_FALSE(reading.expansionCapped);

    // A counted rule can't be jumped ahead: a window a month after its start walks it step by step.
    for (auto [rule, capped] : {std::pair{"FREQ=MINUTELY;COUNT=100000", true}, std::pair{"FREQ=DAILY;COUNT=100000", false}}) {
        // From 5 January 09:00 to 5 February there are 44,100 minutes but only about 31 days. The
        // rule by the minute uses up its steps before it reaches the window, the daily one gets
        // there easily.
        ICalFile series(oneEvent(std::string("DTSTART:20260105T090000Z\r\nRRULE:") + rule + "\r\n"));
        // out still holds the event read above, and the count below is meant for this series
        // alone.
        out.clear();
        reading = series.occurrences(utc("2026-02-05T00:00:00Z"), utc("2026-02-06T00:00:00Z"), {}, out);
        EXPECT_EQ(reading.expansionCapped, capped) << rule;
        // A capped walk stops short of the window and yields nothing there, so the flag is the
        // only sign that occurrences may be missing.
        EXPECT_EQ(out.size(), capped ? 0u : 1u) << rule;
    }
}

TEST(ICalFile, ASeriesRulesShareOneExpansionBudget)
{
    // A garbled file may repeat a rule line hundreds of times: the steps of all a series' rules count
    // together. Each of these rules alone walks about 12,400 days to the window; both together reach
    // the cap, and the second stops short of it.
    test::ScopedZone zone("Europe/Berlin");
    struct Case {
        const char* what;
        std::string rules;
        std::vector<const char*> starts;
        bool capped;
    };
    // From January 2026 to January 2060 is 12,414 days, below the count of 15,000, so neither rule
    // ends before the window. The second rule would add an occurrence at 21:00 if it got that far;
    // only the one at 09:00 is expected, which shows where the walk stopped.
    const Case cases[] = {
        {"one rule", "RRULE:FREQ=DAILY;COUNT=15000\r\n", {"2060-01-01T09:00:00Z"}, false},
        {"two rules", "RRULE:FREQ=DAILY;COUNT=15000\r\nRRULE:FREQ=DAILY;COUNT=15000;BYHOUR=21\r\n",
         {"2060-01-01T09:00:00Z"}, true},
    };
    for (const auto& c : cases) {
        std::vector<LocalEvent> out;
        ICalFile::Reading reading = ICalFile(oneEvent("DTSTART:20260105T090000Z\r\n" + c.rules))
                                        .occurrences(utc("2060-01-01T00:00:00Z"), utc("2060-01-02T00:00:00Z"), {}, out);
        EXPECT_EQ(reading.expansionCapped, c.capped) << c.what;
        std::vector<SystemTime> starts, expected;
        for (const auto& o : out)
            starts.push_back(o.start);
        for (const char* s : c.starts)
            expected.push_back(utc(s));
        EXPECT_EQ(starts, expected) << c.what;
    }
}

TEST(ICalFile, ExcludedTimesAndDaysLeaveOccurrencesOut)
{
    // A time excludes the occurrence at that instant, whatever zone it is written in; a date excludes
    // the occurrences on that day in the local zone.
    test::ScopedZone zone("Europe/Berlin");
    // 09:00 in Berlin is 08:00 UTC in January. Excluding 08:00 UTC on the 7th therefore hits an
    // occurrence, while 09:00 UTC on the same day is 10:00 local time and hits none.
    const std::string timed = "DTSTART;TZID=Europe/Berlin:20260105T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=5\r\n";
    const std::string allDay = "DTSTART;VALUE=DATE:20260105\r\nRRULE:FREQ=DAILY;COUNT=5\r\n";
    struct Case {
        const char* what;
        std::string lines;
        std::vector<int> days;  // the January days left
    };
    const Case cases[] = {
        {"none", timed, {5, 6, 7, 8, 9}},
        {"a zoned time", timed + "EXDATE;TZID=Europe/Berlin:20260106T090000\r\n", {5, 7, 8, 9}},
        {"the same instant in UTC", timed + "EXDATE:20260107T080000Z\r\n", {5, 6, 8, 9}},
        {"an instant no occurrence has", timed + "EXDATE:20260107T090000Z\r\n", {5, 6, 7, 8, 9}},
        {"a date", timed + "EXDATE;VALUE=DATE:20260108\r\n", {5, 6, 7, 9}},
        {"two dates in one line and a time", timed + "EXDATE;VALUE=DATE:20260105,20260109\r\nEXDATE:20260106T080000Z\r\n",
         {7, 8}},
        {"a date of an all-day series", allDay + "EXDATE;VALUE=DATE:20260106\r\n", {5, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        std::vector<LocalEvent> out;
        ICalFile(oneEvent(c.lines)).occurrences(utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"), {}, out);
        // Days are read in the local zone. The all-day event of the 5th starts at 23:00 UTC on the
        // 4th, so reading the days in UTC would make each number of that series one too low.
        std::vector<int> days;
        for (const auto& o : out)
            days.push_back(LocalCalendar::dayOfMonth(o.start));
        EXPECT_EQ(days, c.days) << c.what;
    }
}

// Builds a calendar with one zone definition and one event at 09:00 on 5 January 2026 in that
// zone. The name is written without quotes, so it must not hold a colon, semicolon or comma. Both
// the definition and the extra lines have to end with CRLF.
std::string zoned(const std::string& definition, const std::string& tzid, const std::string& lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n" + definition +
           "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:z@example.com\r\nDTSTAMP:20251201T000000Z\r\nSUMMARY:Z\r\nDTSTART;TZID=" +
           tzid + ":20260105T090000\r\nDURATION:PT1H\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The offsets before and after are equal and there is no rule, so the zone has one offset from
// 1970 on. The offset is written with sign, hours and minutes, as in +0500.
std::string fixedOffset(const char* offset)
{
    return std::string("BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:") + offset + "\r\nTZOFFSETTO:" + offset +
           "\r\nEND:STANDARD\r\n";
}

TEST(ICalFile, RulesThatWouldNeverEndAreNotExpanded)
{
    // libical looks for a rule's next time one unit of its frequency at a time, up to the year 2582,
    // and works a zone's changes out up to then: each of these once took hours. A series keeps its
    // first occurrence and is noted as capped; a zone defined so is read by its name.
    test::ScopedZone zone("Europe/Berlin");
    // This definition says five hours ahead, which would put 09:00 at 04:00 UTC. Results of 00:00
    // (Tokyo by its name) or 08:00 (Berlin as the local zone) thus prove that the definition
    // wasn't used.
    const std::string minutely = "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\n"
                                 "RRULE:FREQ=MINUTELY\r\nEND:STANDARD\r\n";
    // Nothing here is endless, but twenty changes in every year are already too many for a zone to
    // be worked out from its definition.
    const std::string everyDay = "BEGIN:DAYLIGHT\r\nDTSTART:20200101T000000\r\nTZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\n"
                                 "RRULE:FREQ=YEARLY;BYYEARDAY=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\r\n"
                                 "END:DAYLIGHT\r\n";
    struct Case {
        const char* what;
        std::string text;
        size_t occurrences;
        const char* firstStart;
        bool capped;
        std::vector<std::string> unknownZones;
    };
    // The first three rules can't ever match: there is no 30 February, 2026 has no leap day near
    // the start, and steps of 60 minutes from 09:00 stay on minute 0. The counted hourly rule
    // shows that a high frequency alone isn't refused. A refused zone doesn't set the cap flag; it
    // is listed as unknown only if its name means nothing either.
    const Case cases[] = {
        {"every second on the 30th of February", oneEvent("DTSTART:20260105T090000Z\r\nDURATION:PT1S\r\n"
                                                          "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n"),
         1, "2026-01-05T09:00:00Z", true, {}},
        {"every hour on a leap day", oneEvent("DTSTART:20260105T090000Z\r\nRRULE:FREQ=HOURLY;BYMONTHDAY=29;BYMONTH=2\r\n"),
         1, "2026-01-05T09:00:00Z", true, {}},
        {"hourly on minute 30 it never reaches", oneEvent("DTSTART:20260105T090000Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=60;BYMINUTE=30\r\n"),
         1, "2026-01-05T09:00:00Z", true, {}},
        {"every hour, three times", oneEvent("DTSTART:20260105T090000Z\r\nRRULE:FREQ=HOURLY;COUNT=3\r\n"), 3,
         "2026-01-05T09:00:00Z", false, {}},
        {"a zone changing every minute, named as a system zone", zoned(minutely, "Asia/Tokyo", ""), 1,
         "2026-01-05T00:00:00Z", false, {}},
        {"a zone changing every minute, named as no zone", zoned(minutely, "Minutely", ""), 1, "2026-01-05T08:00:00Z",
         false, {"Minutely"}},
        {"a zone changing twenty times a year", zoned(everyDay, "Busy", ""), 1, "2026-01-05T08:00:00Z", false, {"Busy"}},
        {"a zone of fixed offset", zoned(fixedOffset("+0500"), "Fixed", ""), 1, "2026-01-05T04:00:00Z", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<LocalEvent> out;
        ICalFile::Reading reading = ICalFile(c.text).occurrences(utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"), {}, out);
        // Stops the test when nothing was read, as out[0] below needs at least one occurrence.
        ASSERT_EQ(out.size(), c.occurrences) << c.what;
        EXPECT_EQ(out[0].start, utc(c.firstStart)) << c.what;
        EXPECT_EQ(reading.expansionCapped, c.capped) << c.what;
        EXPECT_EQ(reading.unknownZones, c.unknownZones) << c.what;
    }
}

TEST(ICalFile, ZonesOfTheSameNameAreReadByTheirOwnDefinition)
{
    // Definitions are shared between files by their text: the same name defined two ways, in turn and
    // again, keeps each file's own offset.
    for (int round = 0; round < 2; ++round)
        for (auto [offset, start] : {std::pair{"+0500", "2026-01-05T04:00:00Z"}, std::pair{"-0300", "2026-01-05T12:00:00Z"}}) {
            std::vector<LocalEvent> out;
            ICalFile(zoned(fixedOffset(offset), "Custom", "")).occurrences(utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"), {}, out);
            ASSERT_EQ(out.size(), 1u) << offset;
            // 09:00 is 04:00 UTC at +0500 and 12:00 UTC at -0300. If definitions were shared by
            // name alone, one of the two files would get the other's offset; the second round asks
            // again after both are known.
            EXPECT_EQ(out[0].start, utc(start)) << offset << " round " << round;
        }
}

TEST(ICalFile, AFileOfThousandsOfZonesReadsEachTimeInItsOwnZone)
{
    // Ten thousand definitions, each named by one event: fixed offsets a minute apart, and every
    // fiftieth with clock changes from 1970. Each time reads in its own file's definition.
    test::ScopedZone zone("Europe/Berlin");
    constexpr int zones = 10000;
    // Offsets run from -720 to 719 minutes and begin again after 1440 zones. Neighbouring zones
    // always differ, so a mix-up with the next one shows.
    auto offsetMinutes = [](int i) { return i % 1440 - 720; };
    // The sign is written apart from the digits. For -30 the hours are 0, and a sign taken from
    // them would be lost; -90 becomes -0130.
    auto offsetText = [](int minutes) {
        char text[8];
        std::snprintf(text, sizeof text, "%c%02d%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, std::abs(minutes) % 60);
        return std::string(text);
    };
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n";
    for (int i = 0; i < zones; ++i) {
        std::string offset = offsetText(offsetMinutes(i));
        text += "BEGIN:VTIMEZONE\r\nTZID:Zone " + std::to_string(i) + "\r\n";
        // These zones go one hour ahead on the last Sunday in March and back on the last Sunday in
        // October, so in January they have the same offset as a fixed zone would.
        if (i % 50 == 0)
            text += "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:" + offset + "\r\nTZOFFSETTO:" +
                    offsetText(offsetMinutes(i) + 60) + "\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
                    "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:" + offsetText(offsetMinutes(i) + 60) +
                    "\r\nTZOFFSETTO:" + offset + "\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n";
        else
            text += fixedOffset(offset.c_str());
        text += "END:VTIMEZONE\r\n";
    }
    for (int i = 0; i < zones; ++i) {
        // The event's number is also its zone's number, and the uid carries it, which lets the
        // check below work out the expected offset from the event alone.
        std::string tzid = "Zone " + std::to_string(i);
        // January: standard time in every zone.
        text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTART;TZID=" + tzid + ":20260105T120000\r\nDTEND;TZID=" +
                tzid + ":20260105T130000\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";

    std::vector<LocalEvent> out;
    ICalFile::Reading reading = ICalFile(text).occurrences(utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"), {}, out);
    EXPECT_TRUE(reading.unknownZones.empty());
    ASSERT_EQ(out.size(), size_t(zones));
    // Failures are collected and reported once, since a single fault could otherwise print
    // thousands of messages.
    std::vector<std::string> wrong;
    for (const auto& o : out) {
        // Taking the "e" off the uid gives the number of the zone. Zone 0 is twelve hours behind
        // UTC, so its noon is midnight of 6 January in UTC.
        SystemTime expected = utc("2026-01-05T12:00:00Z") - std::chrono::minutes(offsetMinutes(std::stoi(o.uid.substr(1))));
        if (o.start != expected || o.end != expected + std::chrono::hours(1))
            wrong.push_back(o.uid);
    }
    // The message is built only when the check fails, and then the list has a first element, so
    // front is never called on an empty one.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " read in another zone, the first " << wrong.front();
}

TEST(ICalFile, ZonesAreReadAndWrittenBackWhereverTheFileHasThem)
{
    // A calendar's zone definitions are read apart from it: before or after the events, folded or in
    // lower case, or without a TZID; a change writes each back once, the zones first in the file's
    // order, and the file reads the same again. A zone inside an event stays there.
    const std::string a = "BEGIN:VTIMEZONE\r\nTZID:A\r\n" + fixedOffset("+0500") + "END:VTIMEZONE\r\n";
    const std::string b = "begin:vtimezone\r\nTZID:B\r\n" + fixedOffset("-0300") + "end:vtimezone\r\n";
    // The name VTIMEZONE is split by a line break and a space, which iCalendar joins again. A
    // plain search of the raw text for the zone's opening line would miss it.
    const std::string folded = "BEGIN:VTIME\r\n ZONE\r\nTZID:F\r\n" + fixedOffset("+0100") + "END:VTIMEZONE\r\n";
    // With no TZID to find it by, the X-NOTE line serves as the mark when the written text is
    // searched.
    const std::string nameless = "BEGIN:VTIMEZONE\r\nX-NOTE:none\r\n" + fixedOffset("+0900") + "END:VTIMEZONE\r\n";
    auto event = [](const char* uid, const char* tzid, const std::string& inside = "") {
        return std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART;TZID=" + tzid +
               ":20260105T090000\r\nDURATION:PT1H\r\n" + inside + "END:VEVENT\r\n";
    };
    const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<const char*, const char*>> starts;  // uid, start
        std::vector<const char*> zonesInOrder;                    // as written back, before the events
        // Counts the zones in the whole text, also one inside an event, which zonesInOrder leaves
        // out.
        size_t zoneCount;
    };
    // In the last row the definition sits inside the event and isn't used for its start: 09:00
    // reads as 08:00 UTC, Berlin time, and not as 04:00. It still has to be there after writing,
    // so the count is one although no zone is expected ahead of the events.
    const Case cases[] = {
        {"zones before the events", head + a + b + event("a", "A") + event("b", "B") + "END:VCALENDAR\r\n",
         {{"a", "2026-01-05T04:00:00Z"}, {"b", "2026-01-05T12:00:00Z"}}, {"TZID:A", "TZID:B"}, 2},
        {"zones among and after the events",
         head + event("b", "B") + a + event("a", "A") + folded + event("f", "F") + b + "END:VCALENDAR\r\n",
         {{"a", "2026-01-05T04:00:00Z"}, {"b", "2026-01-05T12:00:00Z"}, {"f", "2026-01-05T08:00:00Z"}},
         {"TZID:A", "TZID:F", "TZID:B"}, 3},
        {"a zone without a name is kept", head + nameless + a + event("a", "A") + "END:VCALENDAR\r\n",
         {{"a", "2026-01-05T04:00:00Z"}}, {"X-NOTE:none", "TZID:A"}, 2},
        {"a zone inside an event stays there", head + event("a", "A", a) + "END:VCALENDAR\r\n",
         {{"a", "2026-01-05T08:00:00Z"}}, {}, 1},
    };
    const SystemTime from = utc("2026-01-01T00:00:00Z"), to = utc("2026-02-01T00:00:00Z");
    for (const auto& c : cases) {
        test::ScopedZone zone("Europe/Berlin");
        ICalFile file(c.text);
        std::vector<LocalEvent> out;
        file.occurrences(from, to, {}, out);
        ASSERT_EQ(out.size(), c.starts.size()) << c.what;
        // A new title is the smallest change that makes the file write itself anew, and it leaves
        // the uids and times alone for the comparison below.
        LocalEvent changed = out[0];
        changed.title = "Changed";
        file.change(changed, {});
        std::string written = file.text();
        size_t events = written.find("BEGIN:VEVENT");
        size_t at = 0;
        for (const char* z : c.zonesInOrder) {
            size_t found = written.find(z, at);
            // Each search begins at the zone found before, so a zone in the wrong order isn't
            // found. A missing one gives npos, the largest value, and fails this check too.
            EXPECT_LT(found, events) << c.what << ": " << z << " isn't among the zones in order\n" << written;
            EXPECT_EQ(written.find(z, found + 1), std::string::npos) << c.what << ": " << z << " written twice";
            at = found;
        }
        size_t zones = 0;
        // Only the plain upper-case spelling is counted, so the lower-case and the folded zone
        // have to come back in that form to reach the expected number.
        for (size_t at = written.find("BEGIN:VTIMEZONE"); at != std::string::npos; at = written.find("BEGIN:VTIMEZONE", at + 1))
            ++zones;
        EXPECT_EQ(zones, c.zoneCount) << c.what << "\n" << written;
        // The original text is read as well as the written one; both must give the same starts, or
        // the rewriting has changed what the file means.
        for (const std::string& text : {c.text, written}) {
            std::vector<LocalEvent> read;
            ICalFile(text).occurrences(from, to, {}, read);
            ASSERT_EQ(read.size(), c.starts.size()) << c.what;
            for (const auto& [uid, start] : c.starts) {
                // Events are looked up by uid, because one title has changed and the order in the
                // file isn't part of this check.
                auto o = std::find_if(read.begin(), read.end(), [&](const LocalEvent& e) { return e.uid == uid; });
                ASSERT_NE(o, read.end()) << c.what << ": " << uid;
                EXPECT_EQ(o->start, utc(start)) << c.what << ": " << uid;
            }
        }
    }
    // A zone left open leaves the calendar unfinished, as it always did.
    EXPECT_THROW(ICalFile(head + "BEGIN:VTIMEZONE\r\nTZID:A\r\n" + event("a", "A") + "END:VCALENDAR\r\n"), ICalError);
}

TEST(ICalFile, ParticipantsAndFlagsAreRead)
{
    auto got = read("review-meeting.ics", utc("1998-03-01T00:00:00Z"), utc("1998-04-01T00:00:00Z"));
    ASSERT_EQ(got.size(), 1u);
    const LocalEvent& e = got[0];
    EXPECT_EQ(e.uid, "guid-1.example.com");
    EXPECT_EQ(e.location, "1CP Conference Room 4350");
    EXPECT_EQ(e.notes, "Project XYZ Review Meeting");
    ASSERT_TRUE(e.organizer);
    // The reader leaves the mailto: prefix on addresses; it comes off only when the event is
    // turned into a meeting.
    EXPECT_EQ(e.organizer->address, "mailto:mrbig@example.com");
    ASSERT_EQ(e.attendees.size(), 1u);
    EXPECT_EQ(e.attendees[0].address, "mailto:employee-A@example.com");
    EXPECT_EQ(e.attendees[0].type, LocalParticipant::Type::Group);
    EXPECT_EQ(e.attendees[0].role, LocalParticipant::Role::Required);
    EXPECT_FALSE(e.hasRecurrenceRules);
    // An event that doesn't repeat has neither rules nor a recurrence id, so code can tell it from
    // an occurrence of a series by these fields.
    EXPECT_FALSE(e.recurrenceID);

    auto anniversary = read("anniversary.ics", utc("2026-01-01T00:00:00Z"), utc("2027-01-01T00:00:00Z"));
    ASSERT_EQ(anniversary.size(), 1u);
    EXPECT_TRUE(anniversary[0].free);
    EXPECT_TRUE(anniversary[0].isAllDay);
}

TEST(ICalFile, ADueTimeBeyondTheLastInstantIsPinned)
{
    // Sixty years after 2250: past what an instant holds, pinned to its last one (2255), never wrapped.
    ICalFile file("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VTODO\r\nUID:t@example.com\r\n"
                  "SUMMARY:Later\r\nDTSTART:22500101T000000Z\r\nDURATION:P21900D\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    // The task has no DUE of its own, so the due time is its start plus the duration: 21,900 days
    // are sixty years of 365 days and lead into 2309.
    auto todos = file.openTodos();
    ASSERT_EQ(todos.size(), 1u);
    ASSERT_TRUE(todos[0].due);
    // The two limits allow one year for the last instant. A sum that wrapped around would fall far
    // below the lower one.
    EXPECT_GT(*todos[0].due, utc("2255-01-01T00:00:00Z"));
    EXPECT_LT(*todos[0].due, utc("2256-01-01T00:00:00Z"));
}

TEST(ICalFile, RefusesWhatIsNotACalendar)
{
    // The third text is a well-formed event, but without a calendar around it. The constructor
    // itself throws, so no ICalFile exists that was made from such text.
    for (const char* text : {"", "hello", "BEGIN:VEVENT\r\nUID:x\r\nEND:VEVENT\r\n"})
        EXPECT_THROW(ICalFile{text}, ICalError) << text;
}

} // namespace
} // namespace ovra
