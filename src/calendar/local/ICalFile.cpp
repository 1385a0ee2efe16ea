#include "calendar/local/ICalParts.h"

#include "platform/Localized.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

#include <strings.h>

namespace ovra {

namespace ical {

void quietErrors()
{
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

const char* uidOf(icalcomponent* event)
{
    const char* uid = icalcomponent_get_uid(event);
    return uid ? uid : "";
}

bool isRecurringMaster(icalcomponent* event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
           icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

bool hasRecurrenceID(icalcomponent* event) { return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY); }

SystemTime recurrenceInstant(icalcomponent* event, FileZones& zones)
{
    return propertyTime(event, ICAL_RECURRENCEID_PROPERTY, zones).instant();
}

std::vector<icalcomponent*> componentsOf(icalcomponent* calendar, icalcomponent_kind kind)
{
    std::vector<icalcomponent*> out;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, kind); c;
         c = icalcomponent_get_next_component(calendar, kind))
        out.push_back(c);
    return out;
}

std::vector<icalcomponent*> eventsOf(icalcomponent* calendar)
{
    return componentsOf(calendar, ICAL_VEVENT_COMPONENT);
}

void removeAll(icalcomponent* event, icalproperty_kind kind)
{
    while (icalproperty* p = icalcomponent_get_first_property(event, kind)) {
        icalcomponent_remove_property(event, p);
        icalproperty_free(p);
    }
}

} // namespace ical

namespace {

using namespace ical;

// The text handed to libical's parser as it asks for it: a line at a time, as fgets would.
struct TextSource {
    const char* at;
    const char* end;
};

char* nextChunk(char* out, size_t size, void* data)
{
    auto* source = static_cast<TextSource*>(data);
    if (source->at >= source->end || size < 2)
        return nullptr;
    auto* newline = static_cast<const char*>(std::memchr(source->at, '\n', size_t(source->end - source->at)));
    size_t length = std::min(size_t((newline ? newline + 1 : source->end) - source->at), size - 1);
    std::memcpy(out, source->at, length);
    out[length] = '\0';
    source->at += length;
    return out;
}

// What a content line begins or ends, as libical's parser reads it: the name runs to the first ';'
// or ':', and a BEGIN's value to the first ','.
enum class LineMark { None, Begin, BeginZone, End };

LineMark markOf(const char* line)
{
    const char* separator = std::strpbrk(line, ";:");
    if (!separator)
        return LineMark::None;
    std::string_view name(line, size_t(separator - line));
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    auto is = [&](std::string_view word) {
        return name.size() == word.size() && strncasecmp(name.data(), word.data(), word.size()) == 0;
    };
    if (is("END"))
        return LineMark::End;
    if (!is("BEGIN"))
        return LineMark::None;
    std::string value(separator + 1, std::strcspn(separator + 1, ","));
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    return icalcomponent_string_to_kind(value.c_str()) == ICAL_VTIMEZONE_COMPONENT ? LineMark::BeginZone
                                                                                   : LineMark::Begin;
}

struct ParsedFile {
    Component calendar;
    std::vector<Component> zones;
};

// Parses the text as libical's parser does, except that the VTIMEZONEs of the top component are
// parsed on their own instead of as its children: libical frees a component's VTIMEZONE children
// in time quadratic in their number (each removal searches and shifts its array of zones), and a
// file may hold thousands. Null when no component is complete; a second top component is wrapped
// with the first in an XROOT, as libical does.
ParsedFile parseApart(const std::string& text)
{
    CHandle<icalparser, icalparser_free> parser(icalparser_new()), zoneParser(icalparser_new());
    if (!parser || !zoneParser)
        return {};
    TextSource source{text.c_str(), text.c_str() + std::strlen(text.c_str())};
    icalparser_set_gen_data(parser.get(), &source);
    icalerrorstate errors = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    ParsedFile out;
    std::vector<Component> strays;  // what the zone parser made that isn't a zone
    int depth = 0;                  // the parser's level, counted the same way
    bool inZone = false;
    while (char* line = icalparser_get_line(parser.get(), nextChunk)) {
        LineMark mark = markOf(line);
        icalcomponent* done = nullptr;
        if (inZone || (depth == 1 && mark == LineMark::BeginZone)) {
            inZone = true;
            if ((done = icalparser_add_line(zoneParser.get(), line))) {
                inZone = false;
                (icalcomponent_isa(done) == ICAL_VTIMEZONE_COMPONENT ? out.zones : strays).emplace_back(done);
            }
        } else {
            depth = mark == LineMark::Begin || mark == LineMark::BeginZone ? depth + 1
                    : mark == LineMark::End                                ? std::max(depth - 1, 0)
                                                                           : depth;
            if ((done = icalparser_add_line(parser.get(), line))) {
                if (!out.calendar) {
                    out.calendar.reset(done);
                } else {
                    if (icalcomponent_isa(out.calendar.get()) != ICAL_XROOT_COMPONENT) {
                        Component root(icalcomponent_new(ICAL_XROOT_COMPONENT));
                        icalcomponent_add_component(root.get(), out.calendar.release());
                        out.calendar = std::move(root);
                    }
                    icalcomponent_add_component(out.calendar.get(), done);
                }
            }
        }
        icalmemory_free_buffer(line);
    }
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, errors);
    if (out.calendar)
        for (Component& stray : strays)
            icalcomponent_add_component(out.calendar.get(), stray.release());
    return out;
}

void freeAll(std::vector<icalcomponent*>& components)
{
    for (icalcomponent* c : components)
        icalcomponent_free(c);
    components.clear();
}

std::string serialized(icalcomponent* component)
{
    char* text = icalcomponent_as_ical_string_r(component);
    std::string out = text ? text : "";
    icalmemory_free_buffer(text);
    return out;
}

} // namespace

ICalFile::ICalFile(const std::string& text)
{
    quietErrors();
    ParsedFile parsed = parseApart(text);
    if (!parsed.calendar)
        throw ICalError(localized("The file is not an iCalendar file."));
    if (icalcomponent_isa(parsed.calendar.get()) != ICAL_VCALENDAR_COMPONENT)
        throw ICalError(localized("The file holds no calendar."));
    calendar_ = parsed.calendar.release();
    zones_.reserve(parsed.zones.size());
    for (Component& zone : parsed.zones)
        zones_.push_back(zone.release());
}

ICalFile::~ICalFile()
{
    if (calendar_)
        icalcomponent_free(calendar_);
    freeAll(zones_);
}

ICalFile::ICalFile(ICalFile&& other) noexcept : calendar_(other.calendar_), zones_(std::move(other.zones_))
{
    other.calendar_ = nullptr;
    other.zones_.clear();
}

ICalFile& ICalFile::operator=(ICalFile&& other) noexcept
{
    std::swap(calendar_, other.calendar_);
    std::swap(zones_, other.zones_);
    return *this;
}

bool ICalFile::holds(const std::string& uid) const
{
    for (icalcomponent* e : eventsOf(calendar_))
        if (uid == uidOf(e))
            return true;
    return false;
}

bool ICalFile::hasEvents() const { return !eventsOf(calendar_).empty(); }

std::string ICalFile::text() const
{
    if (zones_.empty())
        return serialized(calendar_);
    // As libical writes a calendar: its properties, its zones first (here in the file's order), then
    // the other components.
    std::string out = "BEGIN:VCALENDAR\r\n";
    for (icalproperty* p = icalcomponent_get_first_property(calendar_, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar_, ICAL_ANY_PROPERTY)) {
        char* line = icalproperty_as_ical_string_r(p);
        out += line ? line : "";
        icalmemory_free_buffer(line);
    }
    for (icalcomponent* zone : zones_)
        out += serialized(zone);
    for (icalcomponent* c = icalcomponent_get_first_component(calendar_, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar_, ICAL_ANY_COMPONENT))
        out += serialized(c);
    return out + "END:VCALENDAR\r\n";
}

} // namespace ovra
