/*
 * Decodes Google Calendar reply bodies into plain records. A body is parsed once, and the
 * resulting JSON is handed down through the page, its items and their nested objects. Failures
 * travel as json::DecodeError, and how far one travels depends on the level: inside an event it
 * rejects that event, inside a page's items it costs just that element, and in the page's own
 * fields it fails the page. The field readers shared by the decoders come from the wire helpers.
 */
#include "calendar/google/GoogleRecords.h"

#include "calendar/WireJson.h"

#include "platform/Log.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

using Json = nlohmann::json;
using wire::field;
using wire::flag;
using wire::nested;
using wire::object;
using wire::text;

// Strict counterpart of lossyList: a bad element throws and takes the whole enclosing record with
// it. An absent key gives nothing, whereas an empty list gives an empty vector, so callers can
// tell the two apart.
template <class T, class F>
std::optional<std::vector<T>> list(const Json& json, const char* key, F decode)
{
    const Json* v = field(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        throw json::DecodeError(std::string("\"") + key + "\" is not a list");
    std::vector<T> out;
    out.reserve(v->size());
    for (auto& element : *v)
        out.push_back(decode(object(element, key)));
    return out;
}

// A page's list: each element on its own, the bad ones dropped.
template <class T, class F>
std::optional<std::vector<T>> lossyList(const Json& json, const char* key, F decode, size_t& dropped,
                                        const char* what)
{
    const Json* v = field(json, key);
    if (!v)
        return std::nullopt;
    // Leniency covers elements only. A value that isn't a list still fails the page, so a
    // malformed reply can't pass for one without items.
    if (!v->is_array())
        throw json::DecodeError(std::string("\"") + key + "\" is not a list");
    std::vector<T> out;
    out.reserve(v->size());
    for (auto& element : *v) {
        // The object check sits inside the try too, so an element that is a bare number or string
        // is dropped like one with a bad field. Other exception types still leave the function.
        try {
            out.push_back(decode(object(element, what)));
        } catch (const json::DecodeError& e) {
            // This refers to the caller's counter. With five elements and one bad, the vector
            // holds four and the counter goes up by one.
            ++dropped;
            Log("google").warning("Skipped {} that doesn't decode: {}", what, e.what());
        }
    }
    return out;
}

GEvent::When decodeWhen(const Json& j) { return {text(j, "dateTime"), text(j, "date")}; }

GEvent::Conference decodeConference(const Json& j)
{
    return {list<GEvent::Conference::EntryPoint>(j, "entryPoints", [](const Json& e) {
        return GEvent::Conference::EntryPoint{text(e, "entryPointType"), text(e, "uri")};
    })};
}

GEvent::Attendee decodeAttendee(const Json& j)
{
    GEvent::Attendee a;
    a.email = text(j, "email");
    a.displayName = text(j, "displayName");
    a.organizer = flag(j, "organizer");
    a.optional = flag(j, "optional");
    a.responseStatus = text(j, "responseStatus");
    a.resource = flag(j, "resource");
    a.isSelf = flag(j, "self");
    return a;
}

// Translates the JSON library's exceptions into DecodeError, so callers have one type to catch. An
// empty body is not valid JSON and throws as well.
Json parseBody(const std::string& body)
{
    try {
        return Json::parse(body);
    } catch (const Json::exception& e) {
        throw json::DecodeError(std::string("The reply is not JSON: ") + e.what());
    }
}

} // namespace

GEvent GEvent::decode(const Json& json)
{
    object(json, "an event");
    GEvent e;
    e.id = text(json, "id");
    e.iCalUID = text(json, "iCalUID");
    e.status = text(json, "status");
    e.summary = text(json, "summary");
    e.description = text(json, "description");
    e.location = text(json, "location");
    e.start = nested<When>(json, "start", decodeWhen);
    e.end = nested<When>(json, "end", decodeWhen);
    e.transparency = text(json, "transparency");
    e.eventType = text(json, "eventType");
    e.hangoutLink = text(json, "hangoutLink");
    e.htmlLink = text(json, "htmlLink");
    e.conferenceData = nested<Conference>(json, "conferenceData", decodeConference);
    // One attendee with a wrongly typed field makes the whole event fail here; when the event
    // belongs to a page, the page then drops that event and keeps the rest.
    e.attendees = list<Attendee>(json, "attendees", decodeAttendee);
    e.organizer = nested<Person>(json, "organizer", [](const Json& j) { return Person{flag(j, "self")}; });
    e.guestsCanModify = flag(json, "guestsCanModify");
    e.recurringEventId = text(json, "recurringEventId");
    return e;
}

// An empty body returns quietly, while an undecodable one is logged first. The DecodeError stops
// here, so a caller sees an unreadable reply as a missing event and not as an exception.
std::optional<GEvent> GEvent::decodeReply(const std::string& body)
{
    if (body.empty())
        return std::nullopt;
    try {
        return decode(parseBody(body));
    } catch (const json::DecodeError& e) {
        Log("google").warning("A write's reply doesn't decode as an event: {}", e.what());
        return std::nullopt;
    }
}

GEventList GEventList::decode(const std::string& body) { return decode(parseBody(body)); }

GEventList GEventList::decode(const Json& json)
{
    object(json, "The events page");
    GEventList page;
    // The page's own counter is passed by reference, so the number of dropped events travels with
    // the items that were kept.
    page.items = lossyList<GEvent>(json, "items", GEvent::decode, page.droppedItems, "an event");
    page.nextPageToken = text(json, "nextPageToken");
    return page;
}

GCalendarList::Entry GCalendarList::Entry::decode(const Json& json)
{
    object(json, "a calendar");
    Entry e;
    auto id = text(json, "id");
    // The id is the one required field, as Entry holds it as a plain string. The exception makes
    // lossyList drop and count this entry while the other calendars remain.
    if (!id)
        throw json::DecodeError("a calendar has no \"id\"");
    e.id = *id;
    e.summary = text(json, "summary");
    e.summaryOverride = text(json, "summaryOverride");
    e.selected = flag(json, "selected");
    e.primary = flag(json, "primary");
    e.backgroundColor = text(json, "backgroundColor");
    e.accessRole = text(json, "accessRole");
    return e;
}

GCalendarList GCalendarList::decode(const std::string& body) { return decode(parseBody(body)); }

GCalendarList GCalendarList::decode(const Json& json)
{
    object(json, "The calendar list");
    GCalendarList page;
    page.items = lossyList<Entry>(json, "items", Entry::decode, page.droppedItems, "a calendar");
    page.nextPageToken = text(json, "nextPageToken");
    return page;
}

} // namespace ovra
