#pragma once
#include "platform/DecodeError.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// One Google Calendar event resource, reduced to the fields the application reads. Every field is
// optional; a key that is missing or null leaves it absent, a value of the wrong type fails decoding.
struct GEvent {
    struct When {
        std::optional<std::string> dateTime;
        std::optional<std::string> date;
    };
    struct Conference {
        struct EntryPoint {
            std::optional<std::string> entryPointType;
            std::optional<std::string> uri;
        };
        std::optional<std::vector<EntryPoint>> entryPoints;
    };
    struct Attendee {
        std::optional<std::string> email;
        std::optional<std::string> displayName;
        std::optional<bool> organizer;
        std::optional<std::string> responseStatus;
        std::optional<bool> isSelf;  // "self"
        std::optional<bool> resource;
        std::optional<bool> optional;
    };
    struct Person {
        std::optional<bool> isSelf;  // "self"
    };

    std::optional<std::string> id;
    std::optional<std::string> iCalUID;
    std::optional<std::string> status;
    std::optional<std::string> summary;
    std::optional<std::string> description;
    std::optional<std::string> location;
    std::optional<When> start;
    std::optional<When> end;
    std::optional<std::string> transparency;
    std::optional<std::string> eventType;
    std::optional<std::string> hangoutLink;
    std::optional<std::string> htmlLink;
    std::optional<Conference> conferenceData;
    std::optional<std::vector<Attendee>> attendees;
    std::optional<Person> organizer;
    std::optional<bool> guestsCanModify;
    std::optional<std::string> recurringEventId;

    // Throws json::DecodeError.
    static GEvent decode(const nlohmann::json& json);
    // A write's reply body; nothing when it is empty or doesn't decode.
    [[nodiscard]] static std::optional<GEvent> decodeReply(const std::string& body);
};

// One page of a calendar's events. An element of "items" that doesn't decode is dropped (and
// counted) rather than failing the page.
struct GEventList {
    std::optional<std::vector<GEvent>> items;
    std::optional<std::string> nextPageToken;
    size_t droppedItems = 0;

    // Throws json::DecodeError when the body isn't JSON, isn't an object, or a page field has the wrong type.
    static GEventList decode(const std::string& body);
    static GEventList decode(const nlohmann::json& json);
};

// One page of the user's calendar list; bad entries are dropped like bad events.
struct GCalendarList {
    struct Entry {
        std::string id;
        std::optional<std::string> summary;
        std::optional<std::string> summaryOverride;
        std::optional<bool> selected;
        std::optional<bool> primary;
        std::optional<std::string> backgroundColor;
        std::optional<std::string> accessRole;

        static Entry decode(const nlohmann::json& json);
    };
    std::optional<std::vector<Entry>> items;
    // Present while more pages follow.
    std::optional<std::string> nextPageToken;
    size_t droppedItems = 0;

    static GCalendarList decode(const std::string& body);
    static GCalendarList decode(const nlohmann::json& json);
};

} // namespace ovra
