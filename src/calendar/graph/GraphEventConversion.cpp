/*
 * Converts Graph calendars and events into the application's CalendarInfo and Meeting. An event
 * passes through in stages: the guest list is built first, because the user's reply, the people
 * shown and the attendee count are drawn from it. Times come next, then location and description,
 * which feed the search for a join link when Graph gives none. Cancelled events and events without
 * readable times produce no meeting. The functions keep no state between calls.
 */
#include "calendar/graph/GraphEventConversion.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Url.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/graph/GraphRecords.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {

bool hasVisibleCharacter(const std::string& s)
{
    // The cast is required: isspace is undefined for negative values, which bytes of non-ASCII
    // UTF-8 text become where char is signed.
    return std::any_of(s.begin(), s.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
}

} // namespace

Meeting::Response responseFromGraph(const std::optional<std::string>& text)
{
    if (!text)
        return Meeting::Response::NeedsAction;
    // Graph reports the organizer's own status as "organizer", which counts as attending.
    if (*text == "accepted" || *text == "organizer")
        return Meeting::Response::Accepted;
    if (*text == "tentativelyAccepted")
        return Meeting::Response::Tentative;
    if (*text == "declined")
        return Meeting::Response::Declined;
    // Any other text, including values this code doesn't know, is treated as unanswered.
    return Meeting::Response::NeedsAction;
}

CalendarInfo calendarFromGraph(const MSCalendar& calendar, const Account& account)
{
    CalendarInfo info;
    info.googleID = calendar.id;
    info.accountID = account.id();
    info.name = calendar.name ? *calendar.name : calendar.id;
    info.isPrimary = calendar.isDefaultCalendar.value_or(false);
    // Set for every calendar, since no field of the Graph record is consulted for it.
    info.googleSelected = true;
    if (calendar.hexColor && !calendar.hexColor->empty())
        info.color = calendar.hexColor;
    // Expresses edit permission as a role name; an absent canEdit gives the read-only role.
    info.accessRole = calendar.canEdit.value_or(false) ? "writer" : "reader";
    // Takes the first provider other than "unknown": a list of "unknown" and "teamsForBusiness"
    // gives the second. If none qualifies, the field is left untouched.
    if (calendar.allowedOnlineMeetingProviders)
        for (auto& p : *calendar.allowedOnlineMeetingProviders)
            if (p != "unknown") {
                info.onlineMeetingProvider = p;
                break;
            }
    return info;
}

std::optional<Meeting> meetingFromGraph(const MSEvent& event, const CalendarInfo& calendar,
                                        const std::string& accountEmail)
{
    using Guest = Meeting::Guest;
    using Response = Meeting::Response;
    if (event.isCancelled.value_or(false))
        return std::nullopt;

    // Lower-cased once, since addresses are compared without regard to ASCII case throughout.
    const std::string me = text::asciiLowercased(accountEmail);
    const bool userOrganizes = event.isOrganizer.value_or(true);
    std::optional<std::string> organizerAddress, organizerName;
    if (event.organizer && event.organizer->emailAddress) {
        organizerAddress = event.organizer->emailAddress->address;
        organizerName = event.organizer->emailAddress->name;
    }

    std::vector<Guest> guests;
    if (event.attendees)
        for (auto& a : *event.attendees) {
            if (a.type && *a.type == "resource")
                continue;
            // An address is required here, so unlike rooms, which are skipped by type, a person
            // can also be missing from the list and from the count for lack of one.
            if (!a.emailAddress || !a.emailAddress->address)
                continue;
            const std::string& address = *a.emailAddress->address;
            Guest g;
            g.email = address;
            auto& name = a.emailAddress->name;
            // A name that merely repeats the address is not stored, so the people list can derive
            // a shorter one from the email.
            if (name && !name->empty() && *name != address)
                g.name = name;
            g.response = responseFromGraph(a.status ? a.status->response : std::nullopt);
            g.isSelf = text::asciiLowercased(address) == me;
            g.isOrganizer = organizerAddress && text::asciiLowercased(*organizerAddress) == text::asciiLowercased(address);
            g.isOptional = a.type && *a.type == "optional";
            guests.push_back(std::move(g));
        }
    // Adds the organizer when the attendees don't include them: Ann and Bob invited by Cy become
    // Cy, Ann, Bob, and the count is 3. An event without guests stays at zero, so a private entry
    // doesn't appear to have an attendee.
    if (!guests.empty() && organizerAddress &&
        std::none_of(guests.begin(), guests.end(), [](const Guest& g) { return g.isOrganizer; })) {
        Guest g;
        g.email = *organizerAddress;
        g.name = organizerName;
        g.response = Response::Accepted;
        // The second test covers an organizer address that differs from the account's email
        // although Graph says the user organizes the event.
        g.isSelf = text::asciiLowercased(*organizerAddress) == me || userOrganizes;
        g.isOrganizer = true;
        guests.insert(guests.begin(), std::move(g));
    }

    Meeting m;
    // The user's own event without guests has no reply at all; with guests, the organizer counts
    // as having accepted.
    if (userOrganizes)
        m.myResponse = guests.empty() ? std::nullopt : std::optional<Response>(Response::Accepted);
    else
        m.myResponse = responseFromGraph(event.responseStatus ? event.responseStatus->response : std::nullopt);

    auto startText = event.start ? event.start->dateTime : std::nullopt;
    auto endText = event.end ? event.end->dateTime : std::nullopt;
    bool timed = true;
    if (event.isAllDay.value_or(false)) {
        m.isAllDay = true;
        if (auto day = graphDay(startText)) {
            m.start = *day;
            auto endDay = graphDay(endText);
            m.end = endDay ? *endDay : LocalCalendar::addDays(*day, 1);
            // Cleared only once the start day is read. Otherwise the block below tries both texts
            // as instants, and isAllDay stays set. A missing end day means a one-day event.
            timed = false;
        }
    }
    if (timed) {
        auto start = graphDate(startText);
        auto end = graphDate(endText);
        if (!start || !end)
            return std::nullopt;
        m.start = *start;
        m.end = *end;
    }

    if (event.location && event.location->displayName && !event.location->displayName->empty())
        m.location = event.location->displayName;
    std::optional<std::string> description;
    // A body of nothing but whitespace counts as no description; the content is otherwise kept
    // untrimmed.
    if (event.body && event.body->content && hasVisibleCharacter(*event.body->content))
        description = event.body->content;

    std::optional<std::string> link;
    // Graph's own link takes precedence. If it then fails to parse, joinURL stays empty, because
    // the text search has already been passed over.
    if (event.onlineMeeting && event.onlineMeeting->joinUrl) {
        link = event.onlineMeeting->joinUrl;
    } else {
        std::string text;
        if (m.location)
            text = *m.location;
        if (description)
            text += (m.location ? " " : "") + *description;
        link = Meeting::findMeetingLink(text);
    }
    if (link && Url::parse(*link))
        m.joinURL = link;

    m.title = event.subject && !event.subject->empty() ? *event.subject : "(No title)";

    // Holds pointers into guests, so that vector must not change until the names have been copied
    // out. The user and those who declined are left out.
    std::vector<const Guest*> others;
    for (auto& g : guests)
        if (!g.isSelf && g.response != Response::Declined)
            others.push_back(&g);
    std::stable_partition(others.begin(), others.end(), [](const Guest* g) { return g->isOrganizer; });
    for (auto* g : others)
        m.people.push_back(g->name ? *g->name : Meeting::nameFromEmail(g->email));

    // Occurrences can share the iCalUId, so the start goes into the identity too.
    std::string key = event.iCalUId ? *event.iCalUId : event.id ? *event.id : m.title;
    m.id = Meeting::makeID(key, m.start);
    // Must be read before guests is moved into the meeting further down, after which its size can
    // no longer be relied on.
    m.attendeeCount = static_cast<long long>(guests.size());
    m.calendarName = calendar.name;
    m.calendarID = calendar.accountID + "|" + calendar.googleID;
    m.calendarColor = calendar.color;
    if (event.webLink && Url::parse(*event.webLink))
        m.htmlLink = event.webLink;
    std::string showAs = event.showAs.value_or("");
    // Needs the final isAllDay and myResponse. An absent showAs becomes an empty string, which
    // doesn't suppress the overlay.
    m.triggersOverlay = !m.isAllDay && showAs != "free" && showAs != "oof" && m.myResponse != Response::Declined;
    m.notes = Meeting::plainNotes(description);
    m.eventID = event.id;
    m.calendarGoogleID = calendar.googleID;
    m.accountID = calendar.accountID;
    m.rawDescription = description;
    m.guests = std::move(guests);
    m.isOrganizer = userOrganizes;
    m.canModify = userOrganizes && calendar.canWrite();
    std::string type = event.type.value_or("");
    // Either sign is enough, so an occurrence is recognised even if its seriesMasterId is absent.
    m.isRecurring = event.seriesMasterId.has_value() || type == "occurrence" || type == "exception";
    return m;
}

} // namespace ovra
