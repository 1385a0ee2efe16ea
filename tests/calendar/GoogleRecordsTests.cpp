/*
 * Checks how JSON from Google Calendar turns into records: pages of events, the calendar list,
 * single events and the replies to writes. Text from fixture files or written inline goes through
 * the static decode functions, and the tests then read the optional fields of the result. Two
 * kinds of fault are kept apart: a bad element of a list is left out and counted in droppedItems,
 * while a bad page, or a bad event decoded alone, throws json::DecodeError. decodeReply differs
 * from both and answers bad text with an empty result.
 */
#include "calendar/google/GoogleRecords.h"

#include "platform/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ovra;
using Json = nlohmann::json;

namespace {

std::string fixture(const std::string& name) { return *files::read(std::string(OVRA_TEST_DATA) + "/" + name); }

} // namespace

TEST(GoogleRecords, DecodesAnEventsPageAndDropsOnlyTheIllTypedEvent)
{
    GEventList page = GEventList::decode(fixture("events-page.json"));
    ASSERT_TRUE(page.items);
    EXPECT_EQ(page.items->size(), 7u);
    // Seven kept and one dropped add up to eight elements in the fixture, so no element disappears
    // without being counted.
    EXPECT_EQ(page.droppedItems, 1u);
    EXPECT_EQ(page.nextPageToken, "CigKGjZxbmI0ZmtjaDRyZ2hxbzd1MHI1ZTZiaWs4GAEggICA6tW7gPIXGg0IABIAGLjL6p-OvoQD");
    for (auto& e : *page.items)
        EXPECT_NE(e.id, "broken1");

    const GEvent& review = page.items->at(0);
    EXPECT_EQ(review.iCalUID, "6qnb4fkch4rghqo7u0r5e6bik8@google.com");
    EXPECT_EQ(review.start->dateTime, "2026-01-05T10:00:00+01:00");
    // A timed event fills dateTime and leaves date absent; the all-day event further down is the
    // reverse. Code that reads a start has to look at both.
    EXPECT_FALSE(review.start->date);
    ASSERT_TRUE(review.attendees);
    EXPECT_EQ(review.attendees->size(), 5u);
    EXPECT_EQ(review.attendees->at(0).isSelf, true);
    EXPECT_EQ(review.attendees->at(4).resource, true);
    EXPECT_EQ(review.organizer->isSelf, true);
    ASSERT_TRUE(review.conferenceData && review.conferenceData->entryPoints);
    EXPECT_EQ(review.conferenceData->entryPoints->at(2).uri, "tel:+49-30-123456789");

    // A cancelled event can arrive without start or summary, so status has to be looked at before
    // those fields are dereferenced.
    const GEvent& cancelled = page.items->at(1);
    EXPECT_EQ(cancelled.status, "cancelled");
    EXPECT_FALSE(cancelled.start);
    EXPECT_FALSE(cancelled.summary);

    const GEvent& allDay = page.items->at(2);
    EXPECT_EQ(allDay.start->date, "2026-03-29");
    EXPECT_FALSE(allDay.start->dateTime);
}

TEST(GoogleRecords, FieldRulesOfAnEvent)
{
    struct Case {
        const char* what;
        const char* json;
        bool decodes;
    } cases[] = {
        {"empty object", "{}", true},
        {"only an id", R"({"id":"x"})", true},
        {"nulls are absent", R"({"summary":null,"start":null,"attendees":null})", true},
        {"flag as text", R"({"guestsCanModify":"true"})", false},
        {"number as text", R"({"summary":5})", false},
        {"start not an object", R"({"start":"2026-01-05"})", false},
        {"attendee not an object", R"({"attendees":["ana@example.com"]})", false},
        {"attendee with a bad flag", R"({"attendees":[{"email":"a@b","self":"yes"}]})", false},
        {"entry points not a list", R"({"conferenceData":{"entryPoints":{}}})", false},
        {"a list", "[]", false},
        {"unknown keys anywhere", R"({"x":1,"start":{"timeZone":"UTC","y":[]},"organizer":{"email":"a@b","self":true}})", true},
    };
    for (auto& c : cases) {
        bool decoded = true;
        try {
            GEvent::decode(Json::parse(c.json));
        } catch (const json::DecodeError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.what;
    }
    // The JSON key is "self" and the field is isSelf. The extra "isSelf":false in the input is an
    // unknown key and must not overwrite the true.
    GEvent e = GEvent::decode(Json::parse(R"({"attendees":[{"email":"a@b","self":true,"isSelf":false}],"organizer":{"email":"o@b","self":true}})"));
    EXPECT_EQ(e.attendees->at(0).isSelf, true);
    EXPECT_EQ(e.organizer->isSelf, true);
    GEvent none = GEvent::decode(Json::parse("{}"));
    EXPECT_FALSE(none.id || none.start || none.attendees || none.organizer || none.guestsCanModify);
}

TEST(GoogleRecords, PagesWithoutItemsAndBrokenPages)
{
    GEventList empty = GEventList::decode(std::string(R"({"kind":"calendar#events"})"));
    EXPECT_FALSE(empty.items);
    EXPECT_FALSE(empty.nextPageToken);
    EXPECT_THROW(GEventList::decode(std::string("not json")), json::DecodeError);
    // A list of the wrong type is a fault of the page, not of an element, so it throws and
    // droppedItems plays no part.
    EXPECT_THROW(GEventList::decode(std::string(R"({"items":{}})")), json::DecodeError);
    EXPECT_THROW(GEventList::decode(std::string(R"({"items":[],"nextPageToken":7})")), json::DecodeError);
    // Of four elements the number 5 is no object and "b" has a list as its end. Both are dropped,
    // which moves "c" from index 3 to index 1.
    GEventList mixed = GEventList::decode(std::string(R"({"items":[{"id":"a"}, 5, {"id":"b","end":[]}, {"id":"c"}]})"));
    ASSERT_EQ(mixed.items->size(), 2u);
    EXPECT_EQ(mixed.items->at(1).id, "c");
    EXPECT_EQ(mixed.droppedItems, 2u);
}

TEST(GoogleRecords, CalendarListNeedsIdsAndKeepsTheOthers)
{
    GCalendarList list = GCalendarList::decode(fixture("calendar-list.json"));
    ASSERT_TRUE(list.items);
    ASSERT_EQ(list.items->size(), 3u);
    EXPECT_EQ(list.droppedItems, 1u);
    EXPECT_EQ(list.items->at(0).primary, true);
    EXPECT_EQ(list.items->at(0).backgroundColor, "#9fe1e7");
    EXPECT_EQ(list.items->at(1).id, "en.german#holiday@group.v.calendar.google.com");
    EXPECT_FALSE(list.items->at(1).selected);
    EXPECT_EQ(list.items->at(2).summaryOverride, "Design team");
    // An id alone is enough for a calendar; the other fields stay absent and get no default.
    GCalendarList bare = GCalendarList::decode(std::string(R"({"items":[{"id":"x"}]})"));
    EXPECT_FALSE(bare.items->at(0).summary || bare.items->at(0).accessRole || bare.items->at(0).primary);
}

TEST(GoogleRecords, WriteRepliesThatDontDecodeAreNoEvent)
{
    // Empty text, a page of HTML and a field of the wrong type all end the same way, so callers
    // test the result and need no catch.
    EXPECT_FALSE(GEvent::decodeReply(""));
    EXPECT_FALSE(GEvent::decodeReply("<html>"));
    EXPECT_FALSE(GEvent::decodeReply(R"({"summary":1})"));
    EXPECT_EQ(GEvent::decodeReply(R"({"id":"new1"})")->id, "new1");
}
