/*
 * Checks how an EventDraft is filled from a Meeting or from the current time, and what it becomes
 * for each calendar: a JSON body for Google, a full body or just the differences for Graph, and
 * the fields of a LocalEvent. Instants are given in UTC while days and wall-clock times are
 * expected in the tests' zone, so expected values often sit an hour or a day away from the input.
 * All-day ends are exclusive in each of these forms, which is why a one-day event ends on the next
 * date.
 */
#include "LocalCalendarTesting.h"

#include "calendar/EventDraft.h"
#include "calendar/local/LocalEvent.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ovra {
namespace {

using test::utc;
using nlohmann::json;

// Berlin (the tests' zone) is one hour ahead of UTC in March before the 29th.
Meeting meeting(SystemTime start, SystemTime end, bool allDay = false)
{
    Meeting m;
    m.id = "m";
    m.title = "Review";
    m.start = start;
    m.end = end;
    m.isAllDay = allDay;
    // Differs from rawDescription, which stays unset here, so a draft that took its notes from the
    // wrong field would show this text.
    m.notes = "cleaned text";
    return m;
}

TEST(EventDraft, MadeFromAMeeting)
{
    Meeting m = meeting(utc("2026-03-02T09:00:00Z"), utc("2026-03-02T10:00:00Z"));
    EventDraft d(m);
    EXPECT_EQ(d.title, "Review");
    EXPECT_EQ(d.start, m.start);
    EXPECT_EQ(d.end, m.end);
    EXPECT_EQ(d.location, "");
    EXPECT_EQ(d.notes, "") << "the raw description, not the cleaned notes";
    EXPECT_FALSE(d.addMeet);

    // The placeholder becomes an empty title only when it is the whole title. Outer spaces survive
    // in the draft and are trimmed later, when a body is made. Only the first element has to name
    // std::pair: it fixes the list's type for the bare braces after it.
    for (auto [title, expected] : {std::pair{"(No title)", ""}, {"(No title) sync", "(No title) sync"}, {" x ", " x "}}) {
        m.title = title;
        EXPECT_EQ(EventDraft(m).title, expected) << title;
    }
    EventDraft other = d;
    other.addMeet = true;
    EXPECT_NE(other, d);
}

TEST(EventDraft, AnAllDayMeetingSavedUnchangedKeepsItsDays)
{
    struct Case {
        const char* start;
        const char* end;
    };
    // Two days (2 and 3 March) and one day (5 March), as the conversions give them: the end is the
    // midnight after the last day.
    for (auto c : {Case{"2026-03-01T23:00:00Z", "2026-03-03T23:00:00Z"}, Case{"2026-03-04T23:00:00Z", "2026-03-05T23:00:00Z"}}) {
        // 23:00Z on 1 March is midnight on 2 March in Berlin. If the exclusive end were read as
        // one more included day, each unchanged save would make the event a day longer.
        Meeting m = meeting(utc(c.start), utc(c.end), true);
        EventDraft d(m);
        EXPECT_EQ(d.eventStart(), m.start) << c.start;
        EXPECT_EQ(d.eventEnd(), m.end) << c.start;
        EXPECT_EQ(d.dayRange().dayAfterLast, m.end);
    }
    // One day, 5 March, through all three outputs: Google gets the date 6 March, Graph midnight on
    // 6 March, and the local event the same midnight as an instant, 23:00Z on the 5th.
    EventDraft d(meeting(utc("2026-03-04T23:00:00Z"), utc("2026-03-05T23:00:00Z"), true));
    EXPECT_EQ(d.body()["end"]["date"], "2026-03-06");
    EXPECT_EQ(d.graphBody(false)["end"]["dateTime"], "2026-03-06T00:00:00");
    LocalEvent e;
    d.apply(e, true);
    EXPECT_EQ(e.end, utc("2026-03-05T23:00:00Z"));
}

TEST(EventDraft, NewDraftStartsAtTheNextHalfHourOrAtNine)
{
    struct Case {
        const char* on;
        const char* now;
        const char* start;
    };
    // When `on` falls on the same local day as `now`, the start is the next half hour strictly
    // after `now`, so exactly 09:30 gives 10:00. On another day, past or future, it is 09:00 local
    // time, which is 08:00Z in winter and 07:00Z from 29 March.
    const Case cases[] = {
        {"2026-03-02T12:00:00Z", "2026-03-02T09:00:00Z", "2026-03-02T09:30:00Z"},  // 10:00:00 local
        {"2026-03-02T12:00:00Z", "2026-03-02T09:29:59Z", "2026-03-02T09:30:00Z"},
        {"2026-03-02T12:00:00Z", "2026-03-02T09:30:00Z", "2026-03-02T10:00:00Z"},
        {"2026-03-02T12:00:00Z", "2026-03-02T22:31:00Z", "2026-03-02T23:00:00Z"},  // 23:31 → midnight
        {"2026-03-10T12:00:00Z", "2026-03-02T09:00:00Z", "2026-03-10T08:00:00Z"},  // 09:00 local
        {"2026-02-01T12:00:00Z", "2026-03-02T09:00:00Z", "2026-02-01T08:00:00Z"},
        {"2026-03-29T12:00:00Z", "2026-03-02T09:00:00Z", "2026-03-29T07:00:00Z"},  // summer time began
    };
    for (const auto& c : cases) {
        EventDraft d = EventDraft::newOn(utc(c.on), utc(c.now));
        EXPECT_EQ(d.start, utc(c.start)) << c.on << " " << c.now;
        EXPECT_EQ(d.end - d.start, std::chrono::minutes(30));
        EXPECT_TRUE(d.title.empty() && d.location.empty() && d.notes.empty() && !d.isAllDay && !d.addMeet);
    }
}

TEST(EventDraft, AllDayDayRange)
{
    struct Case {
        const char* start;
        const char* end;
        const char* first;
        const char* after;
    };
    // Times of day are dropped and the day holding the end is included: 2 March to 09:00 on 4
    // March covers three days. An end before the start counts as a single day, the start's own.
    const Case cases[] = {
        {"2026-03-02T14:00:00Z", "2026-03-02T15:00:00Z", "2026-03-01T23:00:00Z", "2026-03-02T23:00:00Z"},
        {"2026-03-02T14:00:00Z", "2026-03-04T09:00:00Z", "2026-03-01T23:00:00Z", "2026-03-04T23:00:00Z"},
        {"2026-03-02T14:00:00Z", "2026-02-27T09:00:00Z", "2026-03-01T23:00:00Z", "2026-03-02T23:00:00Z"},
    };
    for (const auto& c : cases) {
        EventDraft d;
        d.isAllDay = true;
        d.start = utc(c.start);
        d.end = utc(c.end);
        EXPECT_EQ(d.dayRange().firstDay, utc(c.first)) << c.end;
        EXPECT_EQ(d.dayRange().dayAfterLast, utc(c.after)) << c.end;
    }
}

TEST(EventDraft, GoogleBody)
{
    EventDraft d;
    d.title = "  \n";
    d.location = "  ";
    // The quarter second is dropped in the body, and the title of blanks becomes empty, while the
    // blank location is sent as it is.
    d.start = utc("2026-03-05T14:30:00.250Z");
    d.end = utc("2026-03-05T15:00:00Z");
    EXPECT_EQ(d.body(), json::parse(R"({"summary": "", "location": "  ", "description": "",
        "start": {"dateTime": "2026-03-05T14:30:00Z", "timeZone": "Europe/Berlin", "date": null},
        "end": {"dateTime": "2026-03-05T15:00:00Z", "timeZone": "Europe/Berlin", "date": null}})"));
    // Same instants, now sent as dates. The null beside them clears the other form when the body
    // is used to patch an event that was timed before.
    d.isAllDay = true;
    d.title = " Trip ";
    json b = d.body();
    EXPECT_EQ(b["summary"], "Trip");
    EXPECT_EQ(b["start"], json::parse(R"({"date": "2026-03-05", "dateTime": null})"));
    EXPECT_EQ(b["end"], json::parse(R"({"date": "2026-03-06", "dateTime": null})"));
}

TEST(EventDraft, GraphBodyAndChanges)
{
    EventDraft d;
    d.isAllDay = true;
    d.start = utc("2026-03-05T09:00:00Z");
    d.end = utc("2026-03-05T09:30:00Z");
    // Graph gets wall-clock times without an offset, with the zone named beside them. An all-day
    // event must run from midnight to midnight, so 10:00 to 10:30 local widens to the whole day.
    EXPECT_EQ(d.graphBody(true), json::parse(R"({"subject": "", "location": {"displayName": ""}, "isAllDay": true,
        "body": {"contentType": "text", "content": ""},
        "start": {"dateTime": "2026-03-05T00:00:00", "timeZone": "Europe/Berlin"},
        "end": {"dateTime": "2026-03-06T00:00:00", "timeZone": "Europe/Berlin"}})"));
    EXPECT_FALSE(d.graphBody(false).contains("body"));

    Meeting m = meeting(utc("2026-03-02T09:00:00Z"), utc("2026-03-02T10:00:00Z"));
    m.location = "Room 4 (Building B)";
    m.rawDescription = "Agenda";
    struct Case {
        const char* name;
        void (*edit)(EventDraft&);
        json expected;
    };
    // A title is compared after trimming, so extra spaces alone send nothing. Cleared notes are
    // sent as empty text, because leaving the field out would keep the old notes. A move sends
    // start, end and isAllDay together: 09:00Z plus an hour is 11:00 in Berlin.
    const Case cases[] = {
        {"unchanged", [](EventDraft&) {}, json::object()},
        {"title", [](EventDraft& e) { e.title = "Renamed "; }, json{{"subject", "Renamed"}}},
        {"title spacing only", [](EventDraft& e) { e.title = " Review\n"; }, json::object()},
        {"notes cleared", [](EventDraft& e) { e.notes.clear(); }, json{{"body", {{"contentType", "text"}, {"content", ""}}}}},
        {"moved",
         [](EventDraft& e) {
             e.start += std::chrono::hours(1);
             e.end += std::chrono::hours(1);
         },
         json::parse(R"({"isAllDay": false, "start": {"dateTime": "2026-03-02T11:00:00", "timeZone": "Europe/Berlin"},
                         "end": {"dateTime": "2026-03-02T12:00:00", "timeZone": "Europe/Berlin"}})")},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh draft of the same meeting, so edits don't add up from row to
        // row.
        EventDraft edit(m);
        c.edit(edit);
        EXPECT_EQ(edit.graphChanges(m), c.expected) << c.name;
    }
}

} // namespace
} // namespace ovra
