#pragma once
#include "platform/MainLoop.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Workspace;
struct GEvent;
struct CalendarInfo;

// Which kind of account a calendar belongs to; stored as its text form.
enum class CalendarProvider { Google, Microsoft, Apple };
const char* rawValue(CalendarProvider provider);
std::optional<CalendarProvider> calendarProviderFromRaw(const std::string& text);

// One calendar occurrence as the whole application sees it, whatever its source. A plain value,
// compared and hashed over all its fields.
struct Meeting {
    // A reply to an invitation; the text forms are Google Calendar's.
    enum class Response { NeedsAction, Accepted, Tentative, Declined };

    // One invitee with an e-mail address; identified by the address.
    struct Guest {
        std::string email;
        std::optional<std::string> name;
        Response response = Response::NeedsAction;
        bool isSelf = false;
        bool isOrganizer = false;
        bool isOptional = false;

        const std::string& id() const { return email; }
        bool operator==(const Guest&) const = default;
    };

    std::string id;
    std::string title;
    SystemTime start;
    SystemTime end;
    std::optional<std::string> joinURL;
    long long attendeeCount = 0;
    std::string calendarName;
    std::string calendarID;
    std::optional<std::string> calendarColor;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> htmlLink;
    bool triggersOverlay = false;
    std::optional<std::string> notes;
    std::vector<std::string> people;
    std::optional<std::string> eventID;
    std::string calendarGoogleID;
    std::string accountID;
    std::optional<std::string> rawDescription;
    std::vector<Guest> guests;
    std::optional<Response> myResponse;
    bool isOrganizer = false;
    bool canModify = false;
    bool isRecurring = false;

    bool operator==(const Meeting&) const = default;

    // The video service of joinURL ("Zoom", "Google Meet", "Teams", "Webex", "Around"), from its host.
    std::optional<std::string> provider() const;
    // Opens the link: the Zoom desktop application's link when one is registered, else the web link.
    // False when there is no link, the link is not one the workspace opens, or opening it failed.
    bool join() const;
    bool join(Workspace& workspace) const;

    // The first video-meeting link in free text, trimmed of surrounding punctuation.
    static std::optional<std::string> findMeetingLink(const std::string& text);
    // A short plain-text digest of a description (maybe HTML) without the dial-in boilerplate.
    static std::optional<std::string> plainNotes(const std::optional<std::string>& description);
    // The Zoom desktop link for a Zoom web link with a meeting number.
    static std::optional<std::string> zoomAppURL(const std::string& link);

    // An RFC 3339 date-time, with or without fractional seconds.
    [[nodiscard]] static std::optional<SystemTime> parse(const std::optional<std::string>& text);
    // A "yyyy-MM-dd" day as midnight at its start in the current time zone.
    static std::optional<SystemTime> dayOnly(const std::string& text);

    // The identity of an occurrence: the source's key, "|", the start's seconds as a double in its
    // shortest round-trip form with a fractional part.
    static std::string makeID(const std::string& key, SystemTime start);
    // The name shown for an address without one: its first non-empty piece between at signs.
    static std::string nameFromEmail(const std::string& email);

    // The meetings of each listed day (MeetingsByDay.cpp), keyed by the listed instants themselves:
    // a meeting is on every listed day it overlaps by at least a millisecond (its start day when it
    // has no length), clamped to the listed range; lists keep the order of `meetings`; days without
    // meetings have no entry. Days are calendar days of the user's zone.
    static std::map<SystemTime, std::vector<Meeting>> byDay(const std::vector<Meeting>& meetings,
                                                             const std::vector<SystemTime>& days);
    // The order of a day column's timed meetings: by start (use with a stable sort).
    static bool columnOrder(const Meeting& a, const Meeting& b);
    // The order of a month cell: all-day meetings first, then by start (use with a stable sort).
    static bool cellOrder(const Meeting& a, const Meeting& b);

    // Google Calendar's event, read from the calendar it came from; nothing when it isn't shown.
    static std::optional<Meeting> fromGoogle(const GEvent& event, const CalendarInfo& calendar);
};

const char* rawValue(Meeting::Response response);
std::optional<Meeting::Response> responseFromRaw(const std::string& text);

// One calendar of one account. Its id, the calendar key, is the account id, "|" and the provider's id.
struct CalendarInfo {
    std::string googleID;
    std::string accountID;
    std::string name;
    bool isPrimary = false;
    bool googleSelected = false;
    std::optional<std::string> color;
    std::optional<std::string> accessRole;
    std::optional<std::string> onlineMeetingProvider;

    std::string id() const { return accountID + "|" + googleID; }
    // The name, or the host of a web-calendar address used as the name.
    std::string displayName() const;
    // The user may create and change events here ("owner" or "writer").
    bool canWrite() const;
    bool operator==(const CalendarInfo&) const = default;
};

size_t hashValue(const Meeting::Guest& guest);
size_t hashValue(const Meeting& meeting);
size_t hashValue(const CalendarInfo& calendar);

} // namespace ovra

template <>
struct std::hash<ovra::Meeting> {
    size_t operator()(const ovra::Meeting& m) const { return ovra::hashValue(m); }
};
template <>
struct std::hash<ovra::Meeting::Guest> {
    size_t operator()(const ovra::Meeting::Guest& g) const { return ovra::hashValue(g); }
};
template <>
struct std::hash<ovra::CalendarInfo> {
    size_t operator()(const ovra::CalendarInfo& c) const { return ovra::hashValue(c); }
};
