/*
 * Checks how a LocalEvent, one occurrence read from a calendar on this machine, becomes a Meeting.
 * Each test starts from the plain event and the writable calendar built by the helpers, changes
 * only what it is about, and runs meetingFromLocalEvent on the pair. The results cover identity,
 * flags, guests, the user's own answer and the join link. No file is read here, so a failure
 * points at the conversion and not at the parsing.
 */
#include "LocalCalendarTesting.h"

#include "calendar/local/ICalEventConversion.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using Status = LocalParticipant::Status;
using Role = LocalParticipant::Role;
using Type = LocalParticipant::Type;

CalendarInfo writable()
{
    CalendarInfo c;
    c.googleID = "personal";
    c.accountID = "mac:Calendars on this Mac";
    c.name = "Personal";
    c.color = "#3366ff";
    c.accessRole = "writer";
    return c;
}

// The base event has no organizer, no guests and no notes, so whatever a test finds beyond its
// uid, title and times comes from its own changes.
LocalEvent event()
{
    LocalEvent e;
    e.uid = "u-1@example.com";
    e.title = "Review";
    e.start = test::utc("2026-03-02T10:00:00Z");
    e.end = test::utc("2026-03-02T11:00:00Z");
    return e;
}

// The address is given as a calendar file has it, with its mailto: prefix; taking that off is the
// conversion's work.
LocalParticipant person(std::string address, Status status = Status::NeedsAction, std::optional<std::string> name = {})
{
    LocalParticipant p;
    p.address = std::move(address);
    p.status = status;
    p.name = std::move(name);
    return p;
}

TEST(ICalEventConversion, IdentityTimesAndCalendar)
{
    auto m = meetingFromLocalEvent(event(), writable());
    ASSERT_TRUE(m);
    // 1772445600 is 10:00 UTC on 2 March 2026 in seconds. Occurrences of one series share their
    // uid, so the start is what keeps their identities apart.
    EXPECT_EQ(m->id, "u-1@example.com|1772445600.0");
    EXPECT_EQ(m->eventID, "u-1@example.com");
    EXPECT_EQ(m->calendarID, "mac:Calendars on this Mac|personal");
    EXPECT_EQ(m->calendarName, "Personal");
    EXPECT_EQ(m->calendarColor, "#3366ff");
    EXPECT_EQ(m->calendarGoogleID, "personal");
    EXPECT_EQ(m->accountID, "mac:Calendars on this Mac");
    // Without organizer or guests the user organises, has no answer and may edit.
    EXPECT_TRUE(m->isOrganizer);
    EXPECT_FALSE(m->myResponse);
    EXPECT_EQ(m->attendeeCount, 0);
    EXPECT_TRUE(m->canModify);
    EXPECT_TRUE(m->triggersOverlay);
    EXPECT_FALSE(m->isRecurring);

    // With the uid gone, the title shown takes its place in the identity, but eventID stays absent
    // and never holds a made-up id.
    LocalEvent untitled = event();
    untitled.title.clear();
    untitled.uid.clear();
    auto u = meetingFromLocalEvent(untitled, writable());
    EXPECT_EQ(u->title, "(No title)");
    EXPECT_EQ(u->id, "(No title)|1772445600.0");
    EXPECT_FALSE(u->eventID);

    LocalEvent cancelled = event();
    cancelled.cancelled = true;
    EXPECT_FALSE(meetingFromLocalEvent(cancelled, writable()));
}

TEST(ICalEventConversion, OverlayAndRecurrenceFlags)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(LocalEvent&);
        bool overlay;
        bool recurring;
    };
    const Case cases[] = {
        {"plain", [](LocalEvent&) {}, true, false},
        {"free", [](LocalEvent& e) { e.free = true; }, false, false},
        {"all-day", [](LocalEvent& e) { e.isAllDay = true; }, false, false},
        {"declined",
         [](LocalEvent& e) {
             // Being declined is read from the participant marked as the current user. An
             // organizer is set as well, so the event is clearly someone else's.
             e.organizer = person("mailto:boss@example.com");
             auto me = person("mailto:me@example.com", Status::Declined);
             me.isCurrentUser = true;
             e.attendees = {me};
         },
         false, false},
        {"series", [](LocalEvent& e) { e.hasRecurrenceRules = true; }, true, true},
        {"moved occurrence", [](LocalEvent& e) { e.isDetached = true; }, true, true},
    };
    for (const auto& c : cases) {
        LocalEvent e = event();
        c.change(e);
        auto m = meetingFromLocalEvent(e, writable());
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->triggersOverlay, c.overlay) << c.name;
        EXPECT_EQ(m->isRecurring, c.recurring) << c.name;
    }
}

TEST(ICalEventConversion, GuestsOrganizerAndPeople)
{
    LocalEvent e = event();
    e.organizer = person("mailto:boss@example.com", Status::NeedsAction, "The Boss");
    // The upper-case prefix must come off just like the lower-case one, since the result is
    // compared with the bare address.
    auto me = person("MAILTO:me@example.com", Status::Tentative, "Me");
    me.isCurrentUser = true;
    auto room = person("mailto:room-4@example.com");
    room.type = Type::Room;
    // %2B stands for a plus sign. The address has to be decoded first, or the name would look
    // different from it and be kept as a real name.
    auto ann = person("mailto:ann%2Bwork@example.com", Status::Accepted, "ann+work@example.com");
    ann.role = Role::Optional;
    auto bob = person("mailto:bob@example.com", Status::Declined, "Bob");
    e.attendees = {me, room, ann, bob};

    auto m = meetingFromLocalEvent(e, writable());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->guests.size(), 4u);  // the organizer is added first, the room is left out
    EXPECT_EQ(m->guests[0].email, "boss@example.com");
    EXPECT_EQ(m->guests[0].name, "The Boss");
    EXPECT_TRUE(m->guests[0].isOrganizer);
    // The organizer was built with NeedsAction, yet shows as accepted: whoever calls the meeting
    // counts as coming.
    EXPECT_EQ(m->guests[0].response, Meeting::Response::Accepted);
    EXPECT_EQ(m->guests[1].email, "me@example.com");
    EXPECT_TRUE(m->guests[1].isSelf);
    EXPECT_EQ(m->guests[2].email, "ann+work@example.com");
    EXPECT_FALSE(m->guests[2].name) << "a name equal to the address is no name";
    EXPECT_TRUE(m->guests[2].isOptional);
    // The organizer, the user, ann and bob make four. Declining doesn't take bob out of the count,
    // only the room is missing.
    EXPECT_EQ(m->attendeeCount, 4);
    EXPECT_FALSE(m->isOrganizer);
    EXPECT_EQ(m->myResponse, Meeting::Response::Tentative);
    // The user and bob, who declined, are left out. ann has no name of her own, so the part of the
    // address before the @ is used.
    EXPECT_EQ(m->people, (std::vector<std::string>{"The Boss", "ann+work"}));
    EXPECT_FALSE(m->canModify) << "someone else's meeting with guests";

    // The organizer named in the event isn't among the attendees, but a chair is. Adding the boss
    // as well would give the meeting two organizers.
    LocalEvent chaired = event();
    chaired.organizer = person("mailto:boss@example.com");
    auto chair = person("mailto:chair@example.com", Status::Accepted);
    chair.role = Role::Chair;
    chaired.attendees = {chair};
    auto c = meetingFromLocalEvent(chaired, writable());
    ASSERT_EQ(c->guests.size(), 1u) << "a chair counts as the organizer";
    EXPECT_TRUE(c->guests[0].isOrganizer);
}

TEST(ICalEventConversion, NotesLocationAndJoinLink)
{
    struct Case {
        std::optional<std::string> url, location, notes;
        std::optional<std::string> join;
        std::optional<std::string> raw;
    };
    // The link is looked for in the url, then the location, then the notes. The url of the second
    // row is no meeting link and is passed over, and the link found in its notes loses the
    // trailing ")." while the raw notes keep it. Blank notes give neither a link nor a
    // description.
    const Case cases[] = {
        {"https://zoom.us/j/123", std::nullopt, "Or https://meet.google.com/abc-defg-hij", "https://zoom.us/j/123",
         "Or https://meet.google.com/abc-defg-hij"},
        {"https://docs.example.com/agenda", std::nullopt, "Join: https://meet.google.com/abc-defg-hij).",
         "https://meet.google.com/abc-defg-hij", "Join: https://meet.google.com/abc-defg-hij)."},
        {std::nullopt, "Room 4 https://teams.microsoft.com/l/meetup-join/x", "https://zoom.us/j/9",
         "https://teams.microsoft.com/l/meetup-join/x", "https://zoom.us/j/9"},
        {std::nullopt, std::nullopt, " \n\t ", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        LocalEvent e = event();
        e.url = c.url;
        e.location = c.location;
        e.notes = c.notes;
        auto m = meetingFromLocalEvent(e, writable());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->joinURL, c.join) << c.notes.value_or("");
        EXPECT_EQ(m->rawDescription, c.raw) << c.notes.value_or("");
        // Taking a link out of the location leaves the location's own text unchanged.
        EXPECT_EQ(m->location, c.location);
    }
}

} // namespace
} // namespace ovra
