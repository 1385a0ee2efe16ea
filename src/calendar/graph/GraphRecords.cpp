/*
 * Turns Graph's reply text into calendar, event and page records, and Graph's date texts into
 * instants. A body is first parsed, then checked to be an object, then read field by field by the
 * decode functions, which build nested records from smaller ones. Every failure on the way is a
 * json::DecodeError: a single record passes it on to the caller, while a page catches it for each
 * element and goes on. Dates stay text in the records, and graphDate and graphDay interpret them
 * separately.
 */
#include "calendar/graph/GraphRecords.h"

#include "calendar/LocalCalendar.h"
#include "calendar/WireJson.h"
#include "calendar/google/GoogleRecords.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace ovra {

namespace {

using Json = nlohmann::json;
using wire::array;
using wire::field;
using wire::flag;
using wire::nested;
using wire::object;
using wire::text;

MSEvent::Address decodeAddress(const Json& j) { return {text(j, "name"), text(j, "address")}; }
MSEvent::Status decodeStatus(const Json& j) { return {text(j, "response")}; }

MSEvent::Attendee decodeAttendee(const Json& j)
{
    return {nested(j, "emailAddress", decodeAddress), nested(j, "status", decodeStatus), text(j, "type")};
}

MSEvent decodeEvent(const Json& j)
{
    MSEvent e;
    e.id = text(j, "id");
    e.iCalUId = text(j, "iCalUId");
    e.subject = text(j, "subject");
    e.body = nested(j, "body", [](const Json& b) { return MSEvent::Body{text(b, "content")}; });
    auto when = [](const Json& w) { return MSEvent::When{text(w, "dateTime"), text(w, "timeZone")}; };
    e.start = nested(j, "start", when);
    e.end = nested(j, "end", when);
    e.isAllDay = flag(j, "isAllDay");
    e.isCancelled = flag(j, "isCancelled");
    e.location = nested(j, "location", [](const Json& l) { return MSEvent::Location{text(l, "displayName")}; });
    // The list is created before it is filled, so an event with an empty attendee list differs
    // from one that has no list at all. One bad attendee fails the whole event.
    if (const Json* list = array(j, "attendees")) {
        e.attendees.emplace();
        for (auto& a : *list)
            e.attendees->push_back(decodeAttendee(object(a, "an attendee")));
    }
    e.organizer = nested(j, "organizer", [](const Json& o) {
        return MSEvent::Organizer{nested(o, "emailAddress", decodeAddress)};
    });
    e.isOrganizer = flag(j, "isOrganizer");
    e.responseStatus = nested(j, "responseStatus", decodeStatus);
    e.onlineMeeting = nested(j, "onlineMeeting", [](const Json& o) { return MSEvent::Online{text(o, "joinUrl")}; });
    e.webLink = text(j, "webLink");
    e.showAs = text(j, "showAs");
    e.type = text(j, "type");
    e.seriesMasterId = text(j, "seriesMasterId");
    return e;
}

MSCalendar decodeCalendar(const Json& j)
{
    MSCalendar c;
    // The id is the one field that a calendar can't do without, so a missing or null id fails the
    // record here.
    auto id = text(j, "id");
    if (!id)
        throw json::DecodeError("a calendar has no \"id\"");
    c.id = *id;
    c.name = text(j, "name");
    c.hexColor = text(j, "hexColor");
    c.canEdit = flag(j, "canEdit");
    c.isDefaultCalendar = flag(j, "isDefaultCalendar");
    if (const Json* list = array(j, "allowedOnlineMeetingProviders")) {
        c.allowedOnlineMeetingProviders.emplace();
        for (auto& p : *list) {
            if (!p.is_string())
                throw json::DecodeError("\"allowedOnlineMeetingProviders\" holds something other than text");
            c.allowedOnlineMeetingProviders->push_back(p.get<std::string>());
        }
    }
    return c;
}

Json parse(const std::string& body)
{
    // Passing false makes the parser return a discarded value instead of throwing its own
    // exception type, so callers have only DecodeError to handle.
    Json json = Json::parse(body, nullptr, false);
    if (json.is_discarded())
        throw json::DecodeError("The reply is not JSON");
    return json;
}

// Lets the page template pick the decoder by element type. There is no general definition, so a
// new kind of page needs its own specialization here.
template <class T>
T decodeElement(const Json& j);
template <>
MSCalendar decodeElement<MSCalendar>(const Json& j) { return decodeCalendar(j); }
template <>
MSEvent decodeElement<MSEvent>(const Json& j) { return decodeEvent(j); }

// Reads exactly count decimal digits starting at the given position, so "09" gives 9. A sign, a
// space or the end of the text gives -1, which no valid number can be.
int digits(std::string_view s, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return -1;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

} // namespace

MSCalendar MSCalendar::decode(const nlohmann::json& json) { return decodeCalendar(object(json, "A calendar")); }

MSEvent MSEvent::decode(const nlohmann::json& json) { return decodeEvent(object(json, "An event")); }

MSEvent MSEvent::decode(const std::string& body) { return decode(parse(body)); }

template <class T>
MSList<T> MSList<T>::decode(const std::string& body)
{
    Json json = parse(body);
    // Called only for its check: a body that is valid JSON but not an object fails here.
    object(json, "The page");
    MSList<T> page;
    page.nextLink = text(json, "@odata.nextLink");
    if (const Json* list = array(json, "value")) {
        page.value.emplace();
        page.value->reserve(list->size());
        for (auto& element : *list) {
            // The try block surrounds a single element, so of three elements with one bad, the
            // page keeps two and droppedItems is 1.
            try {
                page.value->push_back(decodeElement<T>(object(element, "An element")));
            } catch (const json::DecodeError& e) {
                ++page.droppedItems;
                Log("graph").warning("Skipped an element that doesn't decode: {}", e.what());
            }
        }
    }
    return page;
}

// The body of decode is visible only in this file and the header declares these instances extern,
// so each element type has to be instantiated here.
template struct MSList<MSCalendar>;
template struct MSList<MSEvent>;

std::optional<SystemTime> graphDate(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // Cutting to 19 characters drops the fraction: "2025-03-04T09:30:00.0000000" becomes
    // "2025-03-04T09:30:00". The length check then makes the fixed positions below valid to index.
    std::string_view s = std::string_view(*text).substr(0, 19);
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    int h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0 || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(unsigned(mo)), std::chrono::day(unsigned(d))};
    // Rejects days that don't exist, such as 30 February or a month 13, which the digit checks let
    // through.
    if (!day.ok())
        return std::nullopt;
    return std::chrono::sys_days(day) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(se);
}

std::optional<SystemTime> graphDay(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // An all-day event names a day, not an instant. Read as UTC, its midnight could fall on the
    // neighbouring day in the user's zone.
    return LocalCalendar::dayStart(text->substr(0, 10));
}

} // namespace ovra
