/*
 * Builds the application's meeting from one occurrence of a local calendar's event. Participants
 * become guests first, because the user's response, the meeting's people, the overlay flag and the
 * right to modify are all derived from the guest list. Location and notes are tidied next, since
 * the search for a joining link uses them. The functions keep no state; the result depends only on
 * the event and its calendar.
 */
#include "calendar/local/ICalEventConversion.h"

#include "calendar/Url.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {

// Replaces each "%XX" with its byte, so "ann%2Btest" becomes "ann+test". A cut-off or
// non-hexadecimal escape gives nothing, and participantEmail then keeps the address as it was.
std::optional<std::string> percentDecoded(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits are checked before std::stoi runs, as it would throw on other text or accept
        // a sign.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

// Delegated, completed and in-process have no counterpart in a meeting and count as accepted; any
// status not listed still needs an answer.
Meeting::Response responseOf(LocalParticipant::Status status)
{
    switch (status) {
    case LocalParticipant::Status::Accepted:
    case LocalParticipant::Status::Delegated:
    case LocalParticipant::Status::Completed:
    case LocalParticipant::Status::InProcess: return Meeting::Response::Accepted;
    case LocalParticipant::Status::Declined: return Meeting::Response::Declined;
    case LocalParticipant::Status::Tentative: return Meeting::Response::Tentative;
    default: return Meeting::Response::NeedsAction;
    }
}

bool hasText(const std::optional<std::string>& s)
{
    return s && s->find_first_not_of(" \t\r\n\v\f") != std::string::npos;
}

std::string shownName(const Meeting::Guest& guest)
{
    return guest.name ? *guest.name : Meeting::nameFromEmail(guest.email);
}

} // namespace

std::string participantEmail(const LocalParticipant& participant)
{
    std::string address = participant.address;
    // Only a copy of the first seven characters is lowercased, so the address itself keeps its
    // letter case.
    if (text::asciiLowercased(address.substr(0, 7)) == "mailto:")
        address.erase(0, 7);
    return percentDecoded(address).value_or(address);
}

std::optional<Meeting> meetingFromLocalEvent(const LocalEvent& event, const CalendarInfo& calendar)
{
    if (event.cancelled)
        return std::nullopt;

    Meeting m;
    std::optional<std::string> organizerEmail;
    if (event.organizer)
        organizerEmail = participantEmail(*event.organizer);
    // An event without an organizer is taken to be the user's own.
    m.isOrganizer = !event.organizer || event.organizer->isCurrentUser;

    for (const auto& p : event.attendees) {
        // Rooms and resources are left out here, so they count neither as guests nor in
        // attendeeCount.
        if (p.type == LocalParticipant::Type::Room || p.type == LocalParticipant::Type::Resource)
            continue;
        Meeting::Guest g;
        g.email = participantEmail(p);
        if (p.name && !p.name->empty() && *p.name != g.email)
            g.name = p.name;
        g.response = responseOf(p.status);
        g.isSelf = p.isCurrentUser;
        g.isOrganizer = p.role == LocalParticipant::Role::Chair ||
                        (organizerEmail && text::asciiLowercased(g.email) == text::asciiLowercased(*organizerEmail));
        g.isOptional = p.role == LocalParticipant::Role::Optional;
        m.guests.push_back(std::move(g));
    }
    bool organizerListed = std::any_of(m.guests.begin(), m.guests.end(), [](auto& g) { return g.isOrganizer; });
    // An organizer who isn't among the attendees is added in front as accepted, but only when
    // there are other guests. An event that names just an organizer therefore stays without
    // guests.
    if (!m.guests.empty() && event.organizer && !organizerListed) {
        Meeting::Guest g;
        g.email = *organizerEmail;
        g.name = event.organizer->name;
        g.response = Meeting::Response::Accepted;
        g.isSelf = event.organizer->isCurrentUser;
        g.isOrganizer = true;
        m.guests.insert(m.guests.begin(), std::move(g));
    }

    // An organizer counts as having accepted once there are guests. Anyone else takes the response
    // of the first guest marked as self; without one, myResponse keeps its initial value.
    if (m.isOrganizer) {
        if (!m.guests.empty())
            m.myResponse = Meeting::Response::Accepted;
    } else {
        for (auto& g : m.guests)
            if (g.isSelf) {
                m.myResponse = g.response;
                break;
            }
    }

    // All-day times already run from the first day's midnight to the midnight after the last day.
    m.start = event.start;
    m.end = event.end;
    m.isAllDay = event.isAllDay;

    if (event.location && !event.location->empty())
        m.location = event.location;
    std::optional<std::string> rawNotes = hasText(event.notes) ? event.notes : std::nullopt;

    std::string text;
    const std::optional<std::string>* parts[] = {&event.url, &m.location, &rawNotes};
    for (const std::optional<std::string>* part : parts)
        if (*part) {
            // The space keeps a link at the end of one part from running into the next part's
            // text.
            if (!text.empty())
                text += ' ';
            text += **part;
        }
    if (auto link = Meeting::findMeetingLink(text); link && Url::parse(*link))
        m.joinURL = link;

    m.title = event.title.empty() ? "(No title)" : event.title;
    // The title must be set by now, as it stands in for a missing uid. The start is part of the id
    // because the occurrences of a series share one uid.
    m.id = Meeting::makeID(event.uid.empty() ? m.title : event.uid, m.start);

    // These pointers refer into m.guests, which must not grow or be reordered until the names are
    // taken.
    std::vector<const Meeting::Guest*> others;
    for (auto& g : m.guests)
        if (!g.isSelf && g.response != Meeting::Response::Declined)
            others.push_back(&g);
    // Puts organizers first and keeps the order otherwise. With guests self, B, C (declined) and D
    // (organizer), people becomes D, B, while attendeeCount is 4.
    std::stable_partition(others.begin(), others.end(), [](auto* g) { return g->isOrganizer; });
    for (auto* g : others)
        m.people.push_back(shownName(*g));

    m.attendeeCount = static_cast<long long>(m.guests.size());
    m.calendarName = calendar.name;
    m.calendarID = calendar.id();
    m.calendarColor = calendar.color;
    m.triggersOverlay = !m.isAllDay && !event.free && m.myResponse != Meeting::Response::Declined;
    m.notes = Meeting::plainNotes(rawNotes);
    if (!event.uid.empty())
        m.eventID = event.uid;
    m.calendarGoogleID = calendar.googleID;
    m.accountID = calendar.accountID;
    m.rawDescription = rawNotes;
    // A meeting with guests can be changed only by its organizer; one without guests needs only a
    // writable calendar.
    m.canModify = calendar.canWrite() && (m.isOrganizer || m.guests.empty());
    // A detached occurrence may carry no rules itself but still belongs to a series.
    m.isRecurring = event.hasRecurrenceRules || event.isDetached;
    return m;
}

} // namespace ovra
