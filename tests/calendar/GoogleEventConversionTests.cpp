/*
 * Runs Google Calendar event JSON through GEvent::decode and Meeting::fromGoogle, then checks
 * which events become meetings and what those meetings hold. One test converts a stored page of
 * events; the others build small events, many from one shared half-hour slot plus the fields under
 * test. The calendar is an input as well: its access role affects whether a meeting can be
 * changed, and its ids keep copies of one event apart. All-day events follow local midnights, so
 * their length depends on clock changes.
 */
#include "TestSupport.h"

#include "calendar/google/GoogleRecords.h"
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ovra;
using ovra::test::at;
using Json = nlohmann::json;

namespace {

// The owner role is what lets the plain event be changed: the same event on a copy with the role
// "reader" can't be.
CalendarInfo primary()
{
    CalendarInfo c = test::calendar("ana@example.com", true, true);
    c.name = "ana@example.com";
    c.color = "#9fe1e7";
    c.accessRole = "owner";
    return c;
}

// Empty when the event is dropped. Tests that dereference the result directly rely on their event
// being kept.
std::optional<Meeting> convert(const std::string& json, const CalendarInfo& calendar = primary())
{
    return Meeting::fromGoogle(GEvent::decode(Json::parse(json)), calendar);
}

// 10:00+01:00 is 09:00Z, or 1767603600 seconds since 1970, the number that ends the meeting ids
// expected below.
const char* timed = R"("start":{"dateTime":"2026-01-05T10:00:00+01:00"},"end":{"dateTime":"2026-01-05T10:30:00+01:00"})";

// Takes members without a leading comma. With no fields the comma is left out too, because the
// JSON parser would reject a trailing one.
std::string event(const std::string& fields) { return std::string("{") + timed + (fields.empty() ? "" : "," + fields) + "}"; }

} // namespace

TEST(GoogleEventConversion, ConvertsTheDocumentedPage)
{
    GEventList page = GEventList::decode(*files::read(std::string(OVRA_TEST_DATA) + "/events-page.json"));
    std::vector<Meeting> meetings;
    for (auto& e : *page.items)
        if (auto m = Meeting::fromGoogle(e, primary()))
            meetings.push_back(*m);
    // Cancelled occurrence and working location are gone.
    ASSERT_EQ(meetings.size(), 5u);

    const Meeting& review = meetings[0];
    // The id joins the iCalendar UID and the start. Occurrences of a series share the UID, so the
    // start is what tells them apart, while eventID below names the single occurrence to Google.
    EXPECT_EQ(review.id, "6qnb4fkch4rghqo7u0r5e6bik8@google.com|1767603600.0");
    EXPECT_EQ(review.title, "Design review");
    EXPECT_EQ(review.start, at("2026-01-05T09:00:00Z"));
    EXPECT_EQ(review.joinURL, "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(review.provider(), "Google Meet");
    EXPECT_EQ(review.attendeeCount, 4);
    EXPECT_EQ(review.people, (std::vector<std::string>{"Bo Chen", "dev-team"}));
    ASSERT_EQ(review.guests.size(), 4u);
    EXPECT_EQ(review.guests[0].email, "ana@example.com");
    EXPECT_TRUE(review.guests[0].isOrganizer && review.guests[0].isSelf);
    EXPECT_EQ(review.guests[3].name, "  ");  // blank names are kept as given
    EXPECT_TRUE(review.guests[3].isOptional);
    EXPECT_EQ(review.guests[2].response, Meeting::Response::Declined);
    EXPECT_EQ(review.myResponse, Meeting::Response::Accepted);
    // Google's separator line has none of the markers; the join line is dropped.
    EXPECT_EQ(review.notes->substr(0, 31), "Agenda:\n1. Icons\n2. Onboarding\n");
    EXPECT_EQ(review.location, "Room 4.12");
    EXPECT_TRUE(review.triggersOverlay && review.isOrganizer && review.canModify && review.isRecurring);
    EXPECT_EQ(review.calendarID, "ana@example.com|ana@example.com");
    EXPECT_EQ(review.calendarColor, "#9fe1e7");
    EXPECT_EQ(review.eventID, "6qnb4fkch4rghqo7u0r5e6bik8_20260105T090000Z");
    EXPECT_TRUE(review.htmlLink);

    const Meeting& offsite = meetings[1];
    EXPECT_TRUE(offsite.isAllDay);
    EXPECT_FALSE(offsite.triggersOverlay);
    // The clocks go forward that night: the day is 23 hours long.
    EXPECT_EQ(offsite.start, at("2026-03-29T00:00:00+01:00"));
    EXPECT_EQ(offsite.end, at("2026-03-30T00:00:00+02:00"));

    const Meeting& planning = meetings[2];
    EXPECT_EQ(planning.myResponse, Meeting::Response::Declined);
    EXPECT_FALSE(planning.triggersOverlay);
    EXPECT_EQ(planning.joinURL, "https://us02web.zoom.us/j/85212345678?pwd=bXlQaXZ3S2hLWW5zQT09");
    // Only an explicit "self": false makes the organiser someone else.
    EXPECT_TRUE(planning.isOrganizer);
    EXPECT_TRUE(planning.canModify);
    EXPECT_EQ(planning.people, (std::vector<std::string>{"Bo Chen"}));
    EXPECT_EQ(planning.notes, std::nullopt);

    EXPECT_EQ(meetings[3].title, "Out of office");
    EXPECT_FALSE(meetings[3].triggersOverlay);

    const Meeting& vendor = meetings[4];
    // The first video entry point has no address: the description is searched.
    EXPECT_EQ(vendor.joinURL, "https://teams.microsoft.com/l/meetup-join/19%3ameeting_OWE4%40thread.v2/0?context=%7b%22Tid%22%3a%22a1%22%7d");
    EXPECT_TRUE(vendor.canModify);
    EXPECT_TRUE(vendor.triggersOverlay);
}

TEST(GoogleEventConversion, DropRules)
{
    // A timed event needs both a start and an end, but an all-day event needs only a readable
    // start date and then lasts one day. Of the statuses, only "cancelled" drops an event.
    struct Case {
        const char* what;
        std::string json;
        bool kept;
    } cases[] = {
        {"cancelled", event(R"("status":"cancelled","summary":"x")"), false},
        {"confirmed", event(R"("status":"confirmed")"), true},
        {"tentative", event(R"("status":"tentative")"), true},
        {"working location", event(R"("eventType":"workingLocation")"), false},
        {"timed without end", R"({"start":{"dateTime":"2026-01-05T10:00:00Z"}})", false},
        {"no start", R"({"end":{"dateTime":"2026-01-05T10:00:00Z"}})", false},
        {"unreadable day", R"({"start":{"date":"5 Jan 2026"}})", false},
        {"all-day without end", R"({"start":{"date":"2026-01-05"}})", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(convert(c.json).has_value(), c.kept) << c.what;
    // The clocks go back on 25 October, so the day runs from 22:00Z on the 24th to 23:00Z on the
    // 25th. Adding a fixed 24 hours would end it an hour before midnight.
    auto oneDay = convert(R"({"start":{"date":"2026-10-25"}})");
    EXPECT_EQ(oneDay->end - oneDay->start, std::chrono::hours(25));
}

TEST(GoogleEventConversion, OverlayAndEditingRules)
{
    CalendarInfo reader = primary();
    reader.accessRole = "reader";
    // The two results are independent. Focus time can be changed but doesn't trigger the overlay,
    // an event from Gmail is the reverse, and a birthday does neither. Only the user's own refusal
    // counts: another guest declining leaves the overlay on. When someone else organises,
    // guestsCanModify gives the right to edit back.
    struct Case {
        const char* what;
        std::string json;
        bool triggers, canModify;
        // Rows that leave this out use the owner calendar; only the last row passes its own.
        CalendarInfo calendar = primary();
    } cases[] = {
        {"plain", event(""), true, true},
        {"transparent", event(R"("transparency":"transparent")"), false, true},
        {"opaque", event(R"("transparency":"opaque")"), true, true},
        {"out of office", event(R"("eventType":"outOfOffice")"), false, true},
        {"focus time", event(R"("eventType":"focusTime")"), false, true},
        {"birthday", event(R"("eventType":"birthday")"), false, false},
        {"from Gmail", event(R"("eventType":"fromGmail")"), true, false},
        {"declined", event(R"("attendees":[{"email":"a@x","self":true,"responseStatus":"declined"}])"), false, true},
        {"no self attendee", event(R"("attendees":[{"email":"b@x","responseStatus":"declined"}])"), true, true},
        {"someone else organises", event(R"("organizer":{"self":false})"), true, false},
        {"guests may modify", event(R"("organizer":{"self":false},"guestsCanModify":true)"), true, true},
        {"organiser object without self", event(R"("organizer":{"email":"x@y"})"), true, true},
        {"reader calendar", event(""), true, false, reader},
    };
    for (auto& c : cases) {
        auto m = convert(c.json, c.calendar);
        // Stops the test when an event was dropped, since the lines below dereference the meeting.
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->triggersOverlay, c.triggers) << c.what;
        EXPECT_EQ(m->canModify, c.canModify) << c.what;
    }
}

TEST(GoogleEventConversion, ReplyLinkAndIdentityRules)
{
    // An unknown answer counts as not yet given. Without an attendee marked as the user there is
    // no response at all, so "not answered" and "not invited" stay distinct.
    auto unknownReply = convert(event(R"("attendees":[{"email":"a@x","self":true,"responseStatus":"maybe"}])"));
    EXPECT_EQ(unknownReply->myResponse, Meeting::Response::NeedsAction);
    EXPECT_EQ(convert(event(""))->myResponse, std::nullopt);

    // The order is hangoutLink, the first video entry point, the location, then the description.
    // Phone entries are passed over. If the first video entry has no address, the second one isn't
    // tried and the text is searched instead, so the expected link is the one from the location.
    struct LinkCase {
        const char* what;
        std::string fields;
        std::optional<std::string> link;
    } links[] = {
        {"hangout link wins", R"("hangoutLink":"https://meet.google.com/aaa-bbbb-ccc","description":"https://zoom.us/j/1")", "https://meet.google.com/aaa-bbbb-ccc"},
        {"video entry point", R"("conferenceData":{"entryPoints":[{"entryPointType":"phone","uri":"tel:+1"},{"entryPointType":"video","uri":"https://acme.zoom.us/j/42"}]})", "https://acme.zoom.us/j/42"},
        {"first video entry without uri falls back",
         R"("location":"https://zoom.us/j/7","conferenceData":{"entryPoints":[{"entryPointType":"video"},{"entryPointType":"video","uri":"https://meet.google.com/x"}]})",
         "https://zoom.us/j/7"},
        {"location before description", R"("location":"https://webex.com/meet/ana","description":"https://zoom.us/j/1")", "https://webex.com/meet/ana"},
        {"link that doesn't parse", R"("hangoutLink":"https://meet.google.com/a b")", std::nullopt},
        {"nothing", R"("description":"Lunch")", std::nullopt},
    };
    for (auto& c : links)
        EXPECT_EQ(convert(event(c.fields))->joinURL, c.link) << c.what;

    // The first part of the id falls back in steps: the iCalendar UID, then Google's event id,
    // then the title. With none of the first two, the placeholder title is used.
    auto untitled = convert(event(""));
    EXPECT_EQ(untitled->title, "(No title)");
    EXPECT_EQ(untitled->id, "(No title)|1767603600.0");
    EXPECT_EQ(convert(event(R"("id":"ev1","summary":"")"))->id, "ev1|1767603600.0");

    // The same event seen through two accounts: the shared UID and start give equal meeting ids
    // although Google's ids differ, and calendarID still tells the copies apart.
    CalendarInfo other = test::calendar("team", false, true, "ms:bo@example.com");
    auto a = convert(event(R"("iCalUID":"same@x","id":"a")"));
    auto b = convert(event(R"("iCalUID":"same@x","id":"b")"), other);
    EXPECT_EQ(a->id, b->id);
    EXPECT_NE(a->calendarID, b->calendarID);
}

TEST(GoogleEventConversion, PeopleAndGuests)
{
    auto m = convert(event(R"("attendees":[
        {"email":"room@resource.calendar.google.com","resource":true},
        {"displayName":"No Mail"},
        {"email":"zed@x","displayName":"\tZed "},
        {"email":"org@x","organizer":true,"displayName":"Olga"},
        {"email":"me@x","self":true},
        {"email":"@@ian@x"},
        {"email":"","displayName":""}
    ])"));
    // Seven entries less the room. The user and the entry with an empty address are counted.
    EXPECT_EQ(m->attendeeCount, 6);
    // The organiser comes first, the rest keep their order. The user and the entry with neither
    // name nor address are left out. Names are trimmed, and a missing one is taken from the
    // address: leading "@" signs are skipped and the text up to the next one is used, so "@@ian@x"
    // gives "ian".
    EXPECT_EQ(m->people, (std::vector<std::string>{"Olga", "No Mail", "Zed", "ian"}));
    std::vector<std::string> emails;
    for (auto& g : m->guests)
        emails.push_back(g.email);
    // Guests need an address field, though it may be empty, so "No Mail" is missing here while the
    // last entry stays. The room is left out and the organiser again moves to the front.
    EXPECT_EQ(emails, (std::vector<std::string>{"org@x", "zed@x", "me@x", "@@ian@x", ""}));
    // Unlike the list of people, guests keep the name exactly as Google sent it.
    EXPECT_EQ(m->guests[1].name, "\tZed ");
}
