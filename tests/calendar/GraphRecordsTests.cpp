/*
 * Checks the way from Microsoft Graph JSON to the app's own calendars and meetings. Text is first
 * decoded into MSList, MSEvent and MSCalendar records; calendarFromGraph then makes a CalendarInfo
 * from a calendar and its account, and meetingFromGraph combines that with an event and the user's
 * address. The first tests stop at the records and the date readers, the later ones run the whole
 * chain through convert. The expected instants of all-day events hold only while the process runs
 * in the Europe/Berlin zone.
 */
#include "TestSupport.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/google/GoogleRecords.h"
#include "calendar/graph/GraphEventConversion.h"
#include "calendar/graph/GraphRecords.h"

#include <gtest/gtest.h>

using namespace ovra;
using ovra::test::at;

namespace {

// Runs the full chain for one event: decode, then the calendar, then the meeting. The default
// address is in mixed case while the guest test writes it in lower case, so recognising the user
// there must not depend on case. An empty result means the event was left out.
std::optional<Meeting> convert(const std::string& eventJSON, bool writable = true,
                               const std::string& email = "Ana@Contoso.com")
{
    Account account{"ana@contoso.com", "r", "Calendars.ReadWrite", CalendarProvider::Microsoft, true};
    MSCalendar cal{"AAMk=", "Calendar", "#aabbcc", writable, true, {}};
    CalendarInfo info = calendarFromGraph(cal, account);
    return meetingFromGraph(MSEvent::decode(eventJSON), info, email);
}

// Gives a valid half-hour event with extra members added before the closing brace, so extra has to
// begin with a comma. The pointer leads into one static string that the next call overwrites. The
// tables of cases therefore copy it into a std::string per row; rows holding the bare pointer
// would lose their text.
const char* timed(const char* extra = "")
{
    static std::string s;
    s = std::string(R"({"id":"ev1","iCalUId":"uid-1","subject":"Sync",)"
                    R"("start":{"dateTime":"2026-03-04T09:30:00.0000000","timeZone":"UTC"},)"
                    R"("end":{"dateTime":"2026-03-04T10:00:00.0000000","timeZone":"UTC"})") +
        extra + "}";
    return s.c_str();
}

} // namespace

TEST(GraphRecords, PagesDecodeTheirListAndNextLink)
{
    auto page = MSList<MSEvent>::decode(R"({"@odata.context":"x","value":[{"id":"a","unknownKey":{"deep":1}}],)"
                                        R"("@odata.nextLink":"https://graph.example/next?$skip=10"})");
    ASSERT_TRUE(page.value);
    ASSERT_EQ(page.value->size(), 1u);
    EXPECT_EQ(page.value->at(0).id, "a");
    EXPECT_EQ(page.nextLink, "https://graph.example/next?$skip=10");

    // A page without "value" has an absent list, which is not the same as an empty one, and an
    // absent nextLink means there is no further page to fetch.
    auto last = MSList<MSCalendar>::decode(R"({"@odata.context":"x"})");
    EXPECT_FALSE(last.value);
    EXPECT_FALSE(last.nextLink);
}

TEST(GraphRecords, AnElementOfTheWrongShapeIsDroppedAloneAndABrokenPageFails)
{
    auto events = MSList<MSEvent>::decode(
        R"({"value":[{"id":"good"},{"id":"bad","isAllDay":"true"},{"id":"n","isAllDay":null},)"
        R"({"id":"bad2","attendees":{"emailAddress":{}}}, 7]})");
    // Five elements go in. "good" and "n" stay, because a null flag counts as absent; the flag
    // given as text, the attendees given as an object and the bare 7 are dropped, which makes
    // three.
    ASSERT_TRUE(events.value);
    ASSERT_EQ(events.value->size(), 2u);
    EXPECT_EQ(events.value->at(1).id, "n");
    EXPECT_FALSE(events.value->at(1).isAllDay);
    EXPECT_EQ(events.droppedItems, 3u);

    // The id is the one field a calendar can't do without here: the entry with only a name is
    // dropped, the one with only an id is kept.
    auto calendars = MSList<MSCalendar>::decode(R"({"value":[{"name":"no id"},{"id":"c2"}]})");
    ASSERT_EQ(calendars.value->size(), 1u);
    EXPECT_EQ(calendars.value->at(0).id, "c2");
    EXPECT_FALSE(calendars.value->at(0).name);

    // These faults lie in the page itself: no JSON, a list at the top, a "value" that is no list
    // and a next link that is a number. None may pass as a page with dropped items.
    for (const char* broken : {"not json", "[1]", R"({"value":{}})", R"({"@odata.nextLink":5})"})
        EXPECT_THROW(MSList<MSEvent>::decode(broken), json::DecodeError) << broken;
}

TEST(GraphRecords, DateTimesAreReadInUtcAndDaysInTheLocalZone)
{
    auto half = at("2025-03-04T09:30:00Z");
    // The text with seven decimals and no zone mark means the same instant as the one ending in Z.
    // Reading it as local time would shift it by an hour in Berlin.
    EXPECT_EQ(graphDate(std::string("2025-03-04T09:30:00.0000000")), half);
    EXPECT_EQ(graphDate(std::string("2025-03-04T09:30:00Z")), half);
    // Refused are a date without a time, a day February doesn't have, a space in place of the T,
    // hour 24 and empty text. Each gives no value instead of a nearby time.
    for (const char* bad : {"2025-03-04", "2025-02-30T09:30:00", "2025-03-04 09:30:00", "2025-03-04T24:00:00", ""})
        EXPECT_FALSE(graphDate(std::string(bad))) << bad;
    EXPECT_FALSE(graphDate(std::nullopt));

    // The tests run in Europe/Berlin: local midnight is 23:00 UTC the day before.
    EXPECT_EQ(graphDay(std::string("2025-03-04T00:00:00.0000000")), at("2025-03-03T23:00:00Z"));
    // Only the date part counts. Read as an instant, 23:00 UTC on 4 March would already be
    // midnight of 5 March in Berlin, and the event would land a day late.
    EXPECT_EQ(graphDay(std::string("2025-03-04T23:00:00.0000000")), at("2025-03-03T23:00:00Z"));
    EXPECT_FALSE(graphDay(std::string("04.03.2025")));
}

TEST(GraphConversion, CalendarsMapToCalendarInfo)
{
    Account account{"ana@contoso.com", "r", {}, CalendarProvider::Microsoft, {}};
    struct Case {
        MSCalendar calendar;
        std::string name;
        std::optional<std::string> color, role, provider;
        bool primary;
    };
    // The second row has no name and falls back to its id, while the empty name in the third stays
    // empty. An empty colour counts as none, "unknown" is skipped as a meeting provider, and a
    // missing edit flag gives the role of a reader.
    const Case cases[] = {
        {{"id1", "Work", "#112233", true, true, {{"unknown", "teamsForBusiness"}}}, "Work", "#112233", "writer",
         "teamsForBusiness", true},
        {{"id2", {}, "", false, {}, {{"unknown"}}}, "id2", {}, "reader", {}, false},
        {{"id3", "", {}, {}, false, {}}, "", {}, "reader", {}, false},
    };
    for (auto& c : cases) {
        CalendarInfo info = calendarFromGraph(c.calendar, account);
        EXPECT_EQ(info.googleID, c.calendar.id);
        // The prefix "ms:" is part of the account's id, and calendar ids are built on top of it,
        // so both change together.
        EXPECT_EQ(info.accountID, "ms:ana@contoso.com");
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.color, c.color);
        EXPECT_EQ(info.accessRole, c.role);
        EXPECT_EQ(info.onlineMeetingProvider, c.provider);
        EXPECT_EQ(info.isPrimary, c.primary);
        EXPECT_TRUE(info.googleSelected);
    }
}

TEST(GraphConversion, WhichEventsAreKeptAndWhichRaiseTheOverlay)
{
    struct Case {
        std::string json;
        bool kept;
        bool triggers;
    };
    // An event without showAs raises the overlay just as "busy" and "tentative" do. A timed event
    // needs a readable start and end to be kept at all, whereas the all-day one in the last row is
    // kept with a start alone but never raises the overlay.
    const Case cases[] = {
        {timed(), true, true},
        {timed(R"(,"isCancelled":true)"), false, false},
        {R"({"id":"x","start":{"dateTime":"2026-03-04T09:30:00"}})", false, false},
        {R"({"id":"x","start":{"dateTime":"soon"},"end":{"dateTime":"2026-03-04T10:00:00"}})", false, false},
        {timed(R"(,"showAs":"oof")"), true, false},
        {timed(R"(,"showAs":"free")"), true, false},
        {timed(R"(,"showAs":"busy")"), true, true},
        {timed(R"(,"showAs":"tentative")"), true, true},
        {timed(R"(,"isOrganizer":false,"responseStatus":{"response":"declined"})"), true, false},
        {R"({"id":"d","isAllDay":true,"start":{"dateTime":"2026-03-04T00:00:00.0000000"}})", true, false},
    };
    for (auto& c : cases) {
        auto m = convert(c.json);
        EXPECT_EQ(m.has_value(), c.kept) << c.json;
        // An event that is left out has no flag to compare, and dereferencing the empty result
        // would be undefined.
        if (m) {
            EXPECT_EQ(m->triggersOverlay, c.triggers) << c.json;
        }
    }
}

TEST(GraphConversion, AllDayEventsStartAtLocalMidnightAndLastADayWithoutEnd)
{
    auto m = convert(R"({"id":"d","isAllDay":true,"start":{"dateTime":"2026-03-04T00:00:00.0000000"}})");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isAllDay);
    EXPECT_EQ(m->start, at("2026-03-04T00:00:00+01:00"));
    // With no end given, the event lasts until the next local midnight.
    EXPECT_EQ(m->end, at("2026-03-05T00:00:00+01:00"));
    // Across the spring change the day is 23 hours long.
    auto dst = convert(R"({"id":"d","isAllDay":true,"start":{"dateTime":"2026-03-29T00:00:00.0000000"}})");
    // Midnight on 29 March is 23:00 UTC the day before, the next midnight is 22:00 UTC. The end is
    // thus the next calendar day and not the start plus 24 hours.
    EXPECT_EQ(dst->end - dst->start, std::chrono::hours(23));
    // An all-day flag with unreadable days falls back to the times and stays all-day.
    auto odd = convert(R"({"id":"d","isAllDay":true,"start":{"dateTime":"x"}})");
    // Here the time is as unreadable as the day and there is no end either, so no meeting is left
    // to make.
    EXPECT_FALSE(odd);
}

TEST(GraphConversion, GuestsOrganiserAndPeople)
{
    auto m = convert(timed(R"(,"isOrganizer":false,"responseStatus":{"response":"tentativelyAccepted"},)"
                           R"("organizer":{"emailAddress":{"name":"Olu Boss","address":"olu@contoso.com"}},)"
                           R"("attendees":[)"
                           R"({"type":"resource","emailAddress":{"name":"Room 1","address":"room@contoso.com"}},)"
                           R"({"type":"required","emailAddress":{"name":"ana@contoso.com","address":"ana@contoso.com"},"status":{"response":"tentativelyAccepted"}},)"
                           R"({"type":"optional","emailAddress":{"name":"","address":"bo@contoso.com"},"status":{"response":"declined"}},)"
                           R"({"type":"required","emailAddress":{"address":"cy@contoso.com"},"status":{"response":"none"}},)"
                           R"({"type":"required","emailAddress":{"name":"No address"}}])"));
    ASSERT_TRUE(m);
    // Five attendees go in. The room and the entry without an address fall out, and the organiser,
    // who isn't in the list, is put in front: one plus three makes four.
    ASSERT_EQ(m->guests.size(), 4u);
    const auto& org = m->guests[0];
    EXPECT_EQ(org.email, "olu@contoso.com");
    EXPECT_EQ(org.name, "Olu Boss");
    EXPECT_TRUE(org.isOrganizer);
    EXPECT_FALSE(org.isSelf);
    // The organiser carries no status in the JSON and counts as having accepted.
    EXPECT_EQ(org.response, Meeting::Response::Accepted);
    EXPECT_TRUE(m->guests[1].isSelf);
    EXPECT_FALSE(m->guests[1].name);  // the name only repeats the address
    EXPECT_TRUE(m->guests[2].isOptional);
    EXPECT_FALSE(m->guests[2].name);
    EXPECT_EQ(m->guests[3].response, Meeting::Response::NeedsAction);
    // The count covers the organiser, the user and also bo, who declined.
    EXPECT_EQ(m->attendeeCount, 4);
    EXPECT_EQ(m->myResponse, Meeting::Response::Tentative);
    EXPECT_FALSE(m->isOrganizer);
    // The calendar is writable, but the meeting belongs to someone else, and that alone rules out
    // changes.
    EXPECT_FALSE(m->canModify);
    // The user and bo, who declined, are left out. cy has no name, so the part of the address
    // before the @ stands in.
    EXPECT_EQ(m->people, (std::vector<std::string>{"Olu Boss", "cy"}));
}

TEST(GraphConversion, EventsTheUserOrganises)
{
    struct Case {
        std::string json;
        bool writable;
        std::optional<Meeting::Response> reply;
        bool canModify;
    };
    // Without guests there is nothing to answer, so the reply stays absent; with one guest the
    // organiser counts as accepted. Changing the event takes a writable calendar too, as the
    // second row shows.
    const Case cases[] = {
        {timed(), true, std::nullopt, true},
        {timed(), false, std::nullopt, false},
        {timed(R"(,"isOrganizer":true,"attendees":[{"emailAddress":{"address":"bo@x.com"}}])"), true,
         Meeting::Response::Accepted, true},
    };
    for (auto& c : cases) {
        auto m = convert(c.json, c.writable);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->isOrganizer);
        EXPECT_EQ(m->myResponse, c.reply) << c.json;
        EXPECT_EQ(m->canModify, c.canModify) << c.json;
    }
}

TEST(GraphConversion, JoinLinkTitleNotesAndIdentity)
{
    auto online = convert(timed(R"(,"onlineMeeting":{"joinUrl":"https://teams.microsoft.com/l/meetup-join/abc"},)"
                                R"("body":{"content":"Join https://zoom.us/j/123"})"));
    // The event's own meeting link wins over a link found in the body.
    EXPECT_EQ(online->joinURL, "https://teams.microsoft.com/l/meetup-join/abc");

    auto found = convert(timed(R"(,"location":{"displayName":"Room (https://zoom.us/j/555?pwd=a&amp;b=c)."},)"
                               R"("body":{"content":"or https://meet.google.com/abc-defg-hij"})"));
    // With no meeting link of its own, the texts are searched, the location before the body. The
    // link loses the closing ")." of the sentence and its &amp; becomes &, while the location
    // below keeps its text as it came.
    EXPECT_EQ(found->joinURL, "https://zoom.us/j/555?pwd=a&b=c");
    EXPECT_EQ(found->location, "Room (https://zoom.us/j/555?pwd=a&amp;b=c).");

    auto blank = convert(R"({"start":{"dateTime":"2026-03-04T09:30:00"},"end":{"dateTime":"2026-03-04T10:00:00"},)"
                         R"("subject":"","body":{"content":" \n\t "},"location":{"displayName":""}})");
    EXPECT_EQ(blank->title, "(No title)");
    // Notes of nothing but white space count as absent, so a reader never has to tell blank notes
    // from none.
    EXPECT_FALSE(blank->rawDescription);
    EXPECT_FALSE(blank->notes);
    EXPECT_FALSE(blank->location);
    EXPECT_EQ(blank->id, "(No title)|1772616600.0");

    auto m = convert(timed(R"(,"webLink":"https://outlook.office365.com/owa/?itemid=1","type":"occurrence")"));
    // The iCalUId goes into the identity and the Graph id into eventID. Mixing them up would
    // change the identity, which falls back to the Graph id only when there is no iCalUId, as the
    // last case shows.
    EXPECT_EQ(m->id, "uid-1|1772616600.0");
    EXPECT_EQ(m->eventID, "ev1");
    EXPECT_EQ(m->calendarID, "ms:ana@contoso.com|AAMk=");
    EXPECT_EQ(m->accountID, "ms:ana@contoso.com");
    EXPECT_EQ(m->calendarGoogleID, "AAMk=");
    EXPECT_EQ(m->calendarColor, "#aabbcc");
    EXPECT_EQ(m->htmlLink, "https://outlook.office365.com/owa/?itemid=1");
    EXPECT_TRUE(m->isRecurring);
    auto noUid = convert(R"({"id":"graph-id","start":{"dateTime":"2026-03-04T09:30:00"},"end":{"dateTime":"2026-03-04T10:00:00"}})");
    EXPECT_EQ(noUid->id, "graph-id|1772616600.0");
    EXPECT_FALSE(noUid->isRecurring);
}

TEST(GraphConversion, ResponsesFromGraphTexts)
{
    using R = Meeting::Response;
    // The texts are compared with their case: "Declined" isn't "declined" and falls to
    // NeedsAction, as does a missing text. "organizer" counts as accepted.
    const std::pair<std::optional<std::string>, R> cases[] = {
        {"accepted", R::Accepted}, {"organizer", R::Accepted}, {"tentativelyAccepted", R::Tentative},
        {"declined", R::Declined}, {"Declined", R::NeedsAction}, {"none", R::NeedsAction}, {std::nullopt, R::NeedsAction},
    };
    for (auto& [text, want] : cases)
        EXPECT_EQ(responseFromGraph(text), want) << text.value_or("(none)");
}
