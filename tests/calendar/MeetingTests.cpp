/*
 * Checks the value types of the calendar code: equality, hashing and identity of Meeting, the
 * name, id and write access of CalendarInfo, and the conversion of raw texts and dates. Inputs
 * that do not have the exact expected form must give nullopt or, for display names, come back
 * unchanged. Expected times are mostly built with at() from a text with an explicit offset, so
 * local midnights are compared as absolute instants.
 */
#include "TestSupport.h"

#include "calendar/LocalCalendar.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace ovra;
using ovra::test::at;

TEST(MeetingRecord, EqualityAndHashCoverEveryField)
{
    Meeting a = test::meeting("uid|1.0", at("2026-01-05T10:00:00Z"));
    Meeting b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.notes = "Agenda";
    EXPECT_NE(a, b);
    EXPECT_NE(hashValue(a), hashValue(b));
    Meeting c = a;
    c.guests.push_back({"bo@example.com", std::nullopt, Meeting::Response::Accepted, false, false, false});
    EXPECT_NE(a, c);
    // Four insertions leave three entries, since the second a equals the first; this needs hash
    // and equality to agree.
    std::unordered_set<Meeting> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3u);
}

TEST(MeetingRecord, IdentityWritesTheStartAsAShortestDouble)
{
    // The part after the bar is the start in seconds since 1970, with as few decimals as it needs
    // but at least one: a quarter second gives .25, a whole second .0.
    EXPECT_EQ(Meeting::makeID("uid", at("2025-03-04T09:30:00Z")), "uid|1741080600.0");
    EXPECT_EQ(Meeting::makeID("uid", at("2023-11-14T22:13:20Z")), "uid|1700000000.0");
    EXPECT_EQ(Meeting::makeID("uid", at("2025-03-04T09:30:00.250Z")), "uid|1741080600.25");
    EXPECT_EQ(Meeting::makeID("(No title)", SystemTime{}), "(No title)|0.0");
}

TEST(CalendarInfoRecord, DisplayNameShowsTheHostOfWebCalendars)
{
    // The host replaces the name only if the whole name is a web address, and it keeps its letter
    // case. An address inside other text, one without a host or one with a space in the host
    // leaves the name as it is.
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"webcal://calendar.example.org/holidays.ics", "calendar.example.org"},
        {"HTTPS://Feeds.Example.com/team.ics", "Feeds.Example.com"},
        {"http://ics.example.net", "ics.example.net"},
        {"Team http://example.com/cal", "Team http://example.com/cal"},
        {"Work", "Work"},
        {"https://", "https://"},
        {"https://bad host/x", "https://bad host/x"},
    };
    for (auto& c : cases) {
        CalendarInfo info = test::calendar("x");
        info.name = c.name;
        EXPECT_EQ(info.displayName(), c.shown) << c.name;
    }
}

TEST(CalendarInfoRecord, OnlyOwnersAndWritersMayWrite)
{
    struct Case {
        std::optional<std::string> role;
        // Roles are compared by exact case, so "Owner" may not write, and an absent role counts as
        // no access.
        bool canWrite;
    } cases[] = {{"owner", true}, {"writer", true}, {"reader", false}, {"freeBusyReader", false}, {"Owner", false}, {std::nullopt, false}};
    for (auto& c : cases) {
        CalendarInfo info = test::calendar("x");
        info.accessRole = c.role;
        EXPECT_EQ(info.canWrite(), c.canWrite) << c.role.value_or("(none)");
    }
    EXPECT_EQ(test::calendar("team", false, true, "ms:bo@example.com").id(), "ms:bo@example.com|team");
}

TEST(MeetingRecord, ResponsesAndProvidersReadOnlyTheirExactTexts)
{
    EXPECT_EQ(responseFromRaw("declined"), Meeting::Response::Declined);
    EXPECT_EQ(responseFromRaw("needsAction"), Meeting::Response::NeedsAction);
    EXPECT_EQ(responseFromRaw("Declined"), std::nullopt);
    EXPECT_EQ(responseFromRaw(""), std::nullopt);
    // rawValue() gives a C string, so STREQ compares the characters; EXPECT_EQ would compare
    // pointers.
    EXPECT_STREQ(rawValue(Meeting::Response::Tentative), "tentative");
    EXPECT_EQ(calendarProviderFromRaw("microsoft"), CalendarProvider::Microsoft);
    EXPECT_EQ(calendarProviderFromRaw("outlook"), std::nullopt);
    EXPECT_STREQ(rawValue(CalendarProvider::Apple), "apple");
}

TEST(MeetingRecord, ParseReadsInternetDateTimes)
{
    using namespace std::chrono;
    struct Case {
        std::optional<std::string> text;
        // Milliseconds since 1970 in UTC, or nullopt where the text must be refused. An offset is
        // subtracted: +01:00 gives 3,600,000 less than the Z row, -05:30 gives 19,800,000 more.
        std::optional<long long> millis;
    } cases[] = {
        {"2025-03-04T09:30:00Z", 1741080600000},
        {"2025-03-04T09:30:00+01:00", 1741077000000},
        {"2025-03-04T09:30:00-05:30", 1741100400000},
        {"2025-03-04T09:30:00.250Z", 1741080600250},
        {"2025-03-04", std::nullopt},
        {"2025-03-04T09:30:00", std::nullopt},
        {"2025-03-04 09:30:00Z", std::nullopt},
        {"2025-02-30T09:30:00Z", std::nullopt},
        {"2025-03-04T09:30:00.Z", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        auto t = Meeting::parse(c.text);
        // Refused rows end here, before c.millis is dereferenced below.
        if (!c.millis) {
            EXPECT_FALSE(t) << c.text.value_or("(absent)");
            continue;
        }
        ASSERT_TRUE(t) << *c.text;
        EXPECT_EQ(duration_cast<milliseconds>(t->time_since_epoch()).count(), *c.millis) << *c.text;
    }
}

TEST(MeetingRecord, DayOnlyReadsLocalMidnightAlsoOnDaylightSavingDays)
{
    // Berlin: winter +01:00, summer +02:00; the clocks change on 29 March and 25 October 2026.
    EXPECT_EQ(Meeting::dayOnly("2025-03-04"), at("2025-03-04T00:00:00+01:00"));
    // The clocks change after midnight, so each changeover day still starts with the old offset:
    // +01:00 in March, +02:00 in October.
    EXPECT_EQ(Meeting::dayOnly("2026-03-29"), at("2026-03-29T00:00:00+01:00"));
    EXPECT_EQ(Meeting::dayOnly("2026-03-30"), at("2026-03-30T00:00:00+02:00"));
    EXPECT_EQ(Meeting::dayOnly("2026-10-25"), at("2026-10-25T00:00:00+02:00"));
    EXPECT_EQ(Meeting::dayOnly("2025-3-4"), std::nullopt);
    EXPECT_EQ(Meeting::dayOnly("2025-02-29"), std::nullopt);
    EXPECT_EQ(Meeting::dayOnly("2024-02-29"), at("2024-02-29T00:00:00+01:00"));
    // A day is 23 hours long when the clocks go forward.
    auto day = *Meeting::dayOnly("2026-03-29");
    // addDays() has to step by calendar day: the next midnight is at +02:00, one hour closer than
    // 24 hours.
    EXPECT_EQ(LocalCalendar::addDays(day, 1) - day, std::chrono::hours(23));
    // The offset must be that of midnight, not of the given time: 23:59 at +01:00 lies 24 hours 59
    // minutes after that day's start.
    EXPECT_EQ(LocalCalendar::startOfDay(at("2026-10-25T23:59:00+01:00")), at("2026-10-25T00:00:00+02:00"));
}
