#pragma once
#include "platform/DecodeError.h"
#include "platform/MainLoop.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// Microsoft Graph v1.0 answers, reduced to the fields the application reads. Read only. A key that
// is missing or null leaves its field absent; a value of the wrong type fails the record
// (json::DecodeError). Keys a record doesn't know are ignored.

// One calendar of the account.
struct MSCalendar {
    std::string id;  // required
    std::optional<std::string> name;
    std::optional<std::string> hexColor;
    std::optional<bool> canEdit;
    std::optional<bool> isDefaultCalendar;
    std::optional<std::vector<std::string>> allowedOnlineMeetingProviders;

    static MSCalendar decode(const nlohmann::json& json);
};

// One event or occurrence; its fields are the calendar view's "$select" list, in that order.
struct MSEvent {
    struct Body {
        std::optional<std::string> content;
    };
    struct When {
        std::optional<std::string> dateTime;  // without zone
        std::optional<std::string> timeZone;  // decoded, not used: times are asked for in UTC
    };
    struct Location {
        std::optional<std::string> displayName;
    };
    struct Address {
        std::optional<std::string> name;
        std::optional<std::string> address;
    };
    struct Status {
        std::optional<std::string> response;
    };
    struct Attendee {
        std::optional<Address> emailAddress;
        std::optional<Status> status;
        std::optional<std::string> type;
    };
    struct Organizer {
        std::optional<Address> emailAddress;
    };
    struct Online {
        std::optional<std::string> joinUrl;
    };

    std::optional<std::string> id;
    std::optional<std::string> iCalUId;
    std::optional<std::string> subject;
    std::optional<Body> body;
    std::optional<When> start;
    std::optional<When> end;
    std::optional<bool> isAllDay;
    std::optional<bool> isCancelled;
    std::optional<Location> location;
    std::optional<std::vector<Attendee>> attendees;
    std::optional<Organizer> organizer;
    std::optional<bool> isOrganizer;
    std::optional<Status> responseStatus;
    std::optional<Online> onlineMeeting;
    std::optional<std::string> webLink;
    std::optional<std::string> showAs;
    std::optional<std::string> type;
    std::optional<std::string> seriesMasterId;

    static MSEvent decode(const nlohmann::json& json);
    // A single event's reply body. Throws json::DecodeError.
    static MSEvent decode(const std::string& body);
};

// One page of a Graph collection. An element that doesn't decode is dropped (and counted) rather than
// failing the page, so one odd event can't hide a calendar's meetings.
template <class T>
struct MSList {
    std::optional<std::vector<T>> value;
    std::optional<std::string> nextLink;  // "@odata.nextLink": the next page's absolute URL
    size_t droppedItems = 0;

    // Throws json::DecodeError when the body isn't a JSON object or a page field has the wrong type.
    static MSList decode(const std::string& body);
};

extern template struct MSList<MSCalendar>;
extern template struct MSList<MSEvent>;

// A Graph date-time ("2025-03-04T09:30:00.0000000") read in UTC: its first 19 characters.
std::optional<SystemTime> graphDate(const std::optional<std::string>& text);
// The first 10 characters read as a day: midnight at its start in the current time zone.
std::optional<SystemTime> graphDay(const std::optional<std::string>& text);

} // namespace ovra
