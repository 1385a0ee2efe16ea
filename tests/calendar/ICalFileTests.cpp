#include "LocalCalendarTesting.h"

#include "calendar/local/ICalFile.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using test::utc;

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
        SCOPED_TRACE(std::string(c.file) + " from " + c.from);
        auto got = read(c.file, utc(c.from), utc(c.to));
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
    auto got = read("tue-thu.ics", utc("1997-08-01T00:00:00Z"), utc("1998-01-01T00:00:00Z"));
    std::vector<std::string> days;
    for (auto& o : got) {
        EXPECT_EQ(o.end - o.start, std::chrono::minutes(30));
        EXPECT_TRUE(o.hasRecurrenceRules);
        days.push_back(std::to_string(std::chrono::duration_cast<std::chrono::hours>(o.start - utc("1997-09-02T13:00:00Z")).count() / 24));
    }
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
        ASSERT_EQ(out.size(), 4u) << c.start;
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start < b.start; });
        if (c.lastStart)
            EXPECT_EQ(out.back().start, utc(c.lastStart)) << c.start;
        // Jumped ahead: a window that opens after the third occurrence still finds the last one.
        std::vector<LocalEvent> late;
        ical.occurrences(out[2].end, utc("2026-03-01T00:00:00Z"), {}, late);
        ASSERT_EQ(late.size(), 1u) << c.start;
        EXPECT_EQ(late[0].start, out.back().start) << c.start;
    }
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
    EXPECT_EQ(e.organizer->address, "mailto:mrbig@example.com");
    ASSERT_EQ(e.attendees.size(), 1u);
    EXPECT_EQ(e.attendees[0].address, "mailto:employee-A@example.com");
    EXPECT_EQ(e.attendees[0].type, LocalParticipant::Type::Group);
    EXPECT_EQ(e.attendees[0].role, LocalParticipant::Role::Required);
    EXPECT_FALSE(e.hasRecurrenceRules);
    EXPECT_FALSE(e.recurrenceID);

    auto anniversary = read("anniversary.ics", utc("2026-01-01T00:00:00Z"), utc("2027-01-01T00:00:00Z"));
    ASSERT_EQ(anniversary.size(), 1u);
    EXPECT_TRUE(anniversary[0].free);
    EXPECT_TRUE(anniversary[0].isAllDay);
}

TEST(ICalFile, RefusesWhatIsNotACalendar)
{
    for (const char* text : {"", "hello", "BEGIN:VEVENT\r\nUID:x\r\nEND:VEVENT\r\n"})
        EXPECT_THROW(ICalFile{text}, ICalError) << text;
}

} // namespace
} // namespace ovra
