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
    EXPECT_EQ(e.attendees[0].type, LocalParticipant::Type::group);
    EXPECT_EQ(e.attendees[0].role, LocalParticipant::Role::required);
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
