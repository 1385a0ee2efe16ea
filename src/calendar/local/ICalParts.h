#pragma once

// Shared pieces of the iCalendar file's implementation (for ICalFile's own files).

#include "calendar/local/ICalFile.h"
#include "platform/CHandle.h"

#include <libical/ical.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ovra::ical {

// A component no calendar owns yet.
using Component = CHandle<icalcomponent, icalcomponent_free>;
void freeZone(icaltimezone* zone);
// A zone that owns its definition.
using OwnZone = CHandle<icaltimezone, freeZone>;

// libical's errors are values here, never an abort (set once per process).
void quietErrors();

// Zones (ICalZones.cpp).
icaltimezone* utcZone();
// The system zone of the current zone's name, else UTC.
icaltimezone* localZone();

// The zones the times of one document name, for one reading or change of it. A file may define
// thousands of zones and every time of every event asks for one: the definitions are indexed once,
// and each name is worked out once.
class FileZones {
public:
    explicit FileZones(const std::vector<icalcomponent*>& definitions) : all_(definitions) {}

    // The zone a TZID names: the file's definition, else the system zone of that name (also behind
    // a prefix, or named the Windows way). An unknown name is noted in `reading` and read as the
    // local zone.
    icaltimezone* named(const char* tzid, ICalFile::Reading* reading);

private:
    // The file's first definition of the name.
    icalcomponent* definition(std::string_view tzid);
    icaltimezone* resolve(const std::string& name);

    const std::vector<icalcomponent*>& all_;
    bool indexed_ = false;
    std::unordered_map<std::string_view, icalcomponent*> definitions_;  // into the TZID properties
    std::vector<OwnZone> ownZones_;                                     // beyond the shared ones
    std::unordered_map<std::string, icaltimezone*> resolved_;          // none: not known here
};

// The zone a time of the property is written in; an unknown zone name is noted in `reading`.
icaltimezone* zoneOf(icalproperty* property, FileZones& zones, const icaltimetype& t,
                     ICalFile::Reading* reading = nullptr);

// Times (ICalTimes.cpp). The instants a SystemTime holds: it counts nanoseconds, about 292 years
// either side of 1970. Times beyond (a garbled file's year 3992) are pinned to these, so no
// arithmetic on them overflows.
constexpr time_t earliestSeconds = -9'000'000'000;  // 1684
constexpr time_t latestSeconds = 9'000'000'000;     // 2255

SystemTime fromTimeT(time_t t);
time_t toTimeT(SystemTime t);
SystemTime instantOf(const icaltimetype& t, icaltimezone* zone);

struct ZonedTime {
    icaltimetype time = icaltime_null_time();
    icaltimezone* zone = nullptr;
    bool present() const { return !icaltime_is_null_time(time); }
    SystemTime instant() const { return instantOf(time, zone); }
};

ZonedTime propertyTime(icalcomponent* event, icalproperty_kind kind, FileZones& zones,
                       ICalFile::Reading* reading = nullptr);
// The times of a multi-valued property (EXDATE, RDATE) as instants, each with whether it is a date.
std::vector<std::pair<SystemTime, bool>> listTimes(icalcomponent* event, icalproperty_kind kind, FileZones& zones,
                                                   ICalFile::Reading* reading = nullptr);

// The length of an event: seconds for timed events, days for all-day ones.
struct Span {
    bool allDay = false;
    long long amount = 0;
};

// An end before the start is ignored (an event ends after it starts): the duration is used instead,
// else the default, nothing for a timed event and one day for an all-day one.
Span spanOf(icalcomponent* event, FileZones& zones, const ZonedTime& start, ICalFile::Reading* reading);
long long spanSeconds(const Span& span);
// The end of an occurrence, pinned to the latest instant held.
SystemTime endOf(SystemTime start, const Span& span);

// Components (ICalFile.cpp).
const char* uidOf(icalcomponent* component);
bool isRecurringMaster(icalcomponent* event);
bool hasRecurrenceID(icalcomponent* event);
SystemTime recurrenceInstant(icalcomponent* event, FileZones& zones);
std::vector<icalcomponent*> componentsOf(icalcomponent* calendar, icalcomponent_kind kind);
std::vector<icalcomponent*> eventsOf(icalcomponent* calendar);
void removeAll(icalcomponent* component, icalproperty_kind kind);
// A text property's value, unescaped; none when it is missing or empty.
std::optional<std::string> textProperty(icalcomponent* component, icalproperty_kind kind);

// Writing (ICalEventWriting.cpp): the editable fields of `fields` onto the event, keeping the zone
// its times were written in.
void applyFields(icalcomponent* event, FileZones& zones, const LocalEvent& fields, bool includeNotes);

} // namespace ovra::ical
