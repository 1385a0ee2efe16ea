/*
 * Turns one decoded Google event and the calendar it came from into a Meeting, or into nothing
 * when the event is cancelled, is a working location or has no readable start. The helpers at the
 * top settle absent flags, replies, texts and links in one place. The conversion then runs in a
 * single pass: filters, guests, times, join link, identity, people and derived flags. The order
 * matters, since the identity needs the title and the start, and the overlay flag needs the
 * all-day state and the user's own reply.
 */
#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"
#include "calendar/Url.h"
#include "calendar/google/GoogleRecords.h"

#include <algorithm>

namespace ovra {

namespace {

bool isTrue(const std::optional<bool>& b) { return b.value_or(false); }

// A missing or unrecognised status counts as unanswered, so it can't pass for an acceptance or a
// refusal.
Meeting::Response replyOf(const std::optional<std::string>& status)
{
    if (!status)
        return Meeting::Response::NeedsAction;
    return responseFromRaw(*status).value_or(Meeting::Response::NeedsAction);
}

// Strips spaces and tabs only. For two leading blanks, "Ann B" and one trailing blank, a is 2 and
// b is 6, so 5 characters are kept.
std::string trimmedSpaces(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Folds an empty string into an absent one, leaving later code a single case for "no text".
std::optional<std::string> presentText(const std::optional<std::string>& s)
{
    if (s && !s->empty())
        return s;
    return std::nullopt;
}

std::optional<std::string> asURL(const std::optional<std::string>& s)
{
    if (s && Url::parse(*s))
        return s;
    return std::nullopt;
}

} // namespace

std::optional<Meeting> Meeting::fromGoogle(const GEvent& event, const CalendarInfo& calendar)
{
    if (event.status && *event.status == "cancelled")
        return std::nullopt;
    if (event.eventType && *event.eventType == "workingLocation")
        return std::nullopt;
    // A static empty list lets the reference below bind without copying either way. The attendee
    // pointers collected later therefore point into the event itself.
    static const std::vector<GEvent::Attendee> none;
    const auto& attendees = event.attendees ? *event.attendees : none;

    Meeting m;
    // The first attendee marked as self supplies the reply; if there is none, myResponse keeps its
    // initial value.
    for (auto& a : attendees)
        if (isTrue(a.isSelf)) {
            m.myResponse = replyOf(a.responseStatus);
            break;
        }
    m.isOrganizer = !(event.organizer && event.organizer->isSelf && !*event.organizer->isSelf);

    std::vector<const GEvent::Attendee*> humans;
    for (auto& a : attendees)
        if (!isTrue(a.resource))
            humans.push_back(&a);
    // Counted before attendees without an email are skipped, so this can exceed guests.size():
    // three people, one of them without an email, give a count of 3 and 2 guests.
    m.attendeeCount = static_cast<long long>(humans.size());

    std::vector<Guest> guests;
    for (auto* a : humans) {
        if (!a->email)
            continue;
        Guest g;
        g.email = *a->email;
        g.name = presentText(a->displayName);
        g.response = replyOf(a->responseStatus);
        g.isSelf = isTrue(a->isSelf);
        g.isOrganizer = isTrue(a->organizer);
        g.isOptional = isTrue(a->optional);
        guests.push_back(std::move(g));
    }
    // Puts the organizer first; the stable form keeps everyone else in the order Google sent.
    std::stable_partition(guests.begin(), guests.end(), [](const Guest& g) { return g.isOrganizer; });
    m.guests = std::move(guests);

    auto start = parse(event.start ? event.start->dateTime : std::nullopt);
    std::optional<SystemTime> end;
    if (start)
        end = parse(event.end ? event.end->dateTime : std::nullopt);
    // A timed meeting needs both instants. If either is missing or unreadable, the event is tried
    // as an all-day one, which requires a start date.
    if (start && end) {
        m.start = *start;
        m.end = *end;
        m.isAllDay = false;
    } else {
        if (!event.start || !event.start->date)
            return std::nullopt;
        auto day = dayOnly(*event.start->date);
        if (!day)
            return std::nullopt;
        m.start = *day;
        std::optional<SystemTime> endDay;
        if (event.end && event.end->date)
            endDay = dayOnly(*event.end->date);
        // Without a readable end date the meeting covers one day: a start on Monday ends on
        // Tuesday.
        m.end = endDay ? *endDay : LocalCalendar::addDays(*day, 1);
        m.isAllDay = true;
    }

    std::optional<std::string> link;
    bool searched = false;
    // A hangoutLink wins over the conference entries, and a link found in either place rules out
    // the text search, even if it later fails to parse as a URL.
    if (event.hangoutLink) {
        link = event.hangoutLink;
        searched = true;
    } else if (event.conferenceData && event.conferenceData->entryPoints && !event.conferenceData->entryPoints->empty()) {
        for (auto& ep : *event.conferenceData->entryPoints)
            if (ep.entryPointType && *ep.entryPointType == "video") {
                if (ep.uri) {
                    link = ep.uri;
                    searched = true;
                }
                // The first video entry decides. When it has no uri the loop still stops, but
                // searched stays false and the location and description are searched instead.
                break;
            }
    }
    if (!searched) {
        std::string text;
        if (event.location)
            text = *event.location;
        // The space keeps a link at the end of the location from running into the first word of
        // the description.
        if (event.description)
            text += (event.location ? " " : "") + *event.description;
        link = findMeetingLink(text);
    }
    m.joinURL = asURL(link);

    m.title = event.summary && !event.summary->empty() ? *event.summary : "(No title)";
    std::string key = event.iCalUID ? *event.iCalUID : event.id ? *event.id : m.title;
    // Occurrences of a recurring event share one iCalUID, so the start is needed to tell them
    // apart.
    m.id = makeID(key, m.start);

    std::vector<const GEvent::Attendee*> others;
    for (auto& a : attendees)
        if (!isTrue(a.resource) && !isTrue(a.isSelf) && !(a.responseStatus && *a.responseStatus == "declined"))
            others.push_back(&a);
    std::stable_partition(others.begin(), others.end(), [](const GEvent::Attendee* a) { return isTrue(a->organizer); });
    for (auto* a : others) {
        std::string name = a->displayName ? trimmedSpaces(*a->displayName) : std::string();
        // Falls back to the first non-empty piece of the email between "@" signs: "ann@host" gives
        // "ann", while "@host" has an empty first piece and gives "host". An attendee with neither
        // name nor email adds nothing to people.
        if (name.empty() && a->email) {
            size_t i = 0;
            const std::string& e = *a->email;
            while (i <= e.size()) {
                size_t at = e.find('@', i);
                std::string piece = e.substr(i, at == std::string::npos ? std::string::npos : at - i);
                if (!piece.empty()) {
                    name = piece;
                    break;
                }
                if (at == std::string::npos)
                    break;
                i = at + 1;
            }
        }
        if (!name.empty())
            m.people.push_back(name);
    }

    std::string eventType = event.eventType.value_or("");
    m.calendarName = calendar.name;
    m.calendarID = calendar.id();
    m.calendarColor = calendar.color;
    m.location = presentText(event.location);
    m.htmlLink = asURL(event.htmlLink);
    // An absent transparency counts as busy, so such an event can still trigger the overlay.
    m.triggersOverlay = !m.isAllDay && event.transparency.value_or("") != "transparent" &&
                        m.myResponse != Response::Declined && eventType != "outOfOffice" && eventType != "focusTime" &&
                        eventType != "birthday";
    m.notes = plainNotes(event.description);
    m.eventID = event.id;
    m.calendarGoogleID = calendar.googleID;
    m.accountID = calendar.accountID;
    m.rawDescription = presentText(event.description);
    m.canModify = calendar.canWrite() && (m.isOrganizer || isTrue(event.guestsCanModify)) && eventType != "birthday" &&
                  eventType != "fromGmail";
    m.isRecurring = event.recurringEventId.has_value();
    return m;
}

} // namespace ovra
