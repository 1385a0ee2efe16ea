#include "calendar/local/ICalFile.h"

#include "calendar/LocalCalendar.h"
#include "platform/CHandle.h"
#include "platform/Localized.h"
#include "platform/Text.h"

#include <libical/ical.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include <strings.h>

namespace ovra {

namespace {

using Seconds64 = std::chrono::seconds;
// A component no calendar owns yet.
using Component = CHandle<icalcomponent, icalcomponent_free>;

// Expansion of a series stops after this many steps of its rules together, whatever they say (a
// garbled file may repeat a rule line hundreds of times). The fuzz build lowers it, so that each
// input stays quick.
#ifndef OVRA_ICAL_RULE_STEPS
#define OVRA_ICAL_RULE_STEPS 20000
#endif
constexpr int maxRuleSteps = OVRA_ICAL_RULE_STEPS;

std::mutex& zoneLock()
{
    // libical's table of system zones is filled lazily and isn't safe to fill from two threads.
    static std::mutex lock;
    return lock;
}

void quietErrors()
{
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

std::string utf8(const icu::UnicodeString& u)
{
    std::string out;
    u.toUTF8String(out);
    return out;
}

icaltimezone* utcZone() { return icaltimezone_get_utc_timezone(); }

icaltimezone* systemZone(const std::string& name)
{
    std::lock_guard guard(zoneLock());
    if (name == "UTC" || name == "Etc/UTC" || name == "GMT")
        return utcZone();
    return icaltimezone_get_builtin_timezone(name.c_str());
}

// The system zone for an ICU zone id, also by one of its other names (ICU keeps "Asia/Calcutta"
// where the system lists "Asia/Kolkata").
icaltimezone* systemZoneOrEquivalent(const std::string& id)
{
    if (icaltimezone* zone = systemZone(id))
        return zone;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(id);
    for (int32_t i = 0, n = icu::TimeZone::countEquivalentIDs(u); i < n; ++i)
        if (icaltimezone* zone = systemZone(utf8(icu::TimeZone::getEquivalentID(u, i))))
            return zone;
    return nullptr;
}

icaltimezone* localZone()
{
    icaltimezone* zone = systemZone(LocalCalendar::zoneID());
    return zone ? zone : utcZone();
}

// The instants a SystemTime holds: it counts nanoseconds, about 292 years either side of 1970. Times
// beyond (a garbled file's year 3992) are pinned to these, so no arithmetic on them overflows.
constexpr time_t earliestSeconds = -9'000'000'000;  // 1684
constexpr time_t latestSeconds = 9'000'000'000;     // 2255

SystemTime fromTimeT(time_t t)
{
    t = std::clamp(t, earliestSeconds, latestSeconds);
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(Seconds64(t)));
}

time_t toTimeT(SystemTime t) { return std::chrono::duration_cast<Seconds64>(t.time_since_epoch()).count(); }

// Outlook's display form of a zone, "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna",
// matched among ICU's zones of that standard offset by one of its cities or by its generic name
// ("(UTC-08:00) Pacific Time (US & Canada)").
std::optional<std::string> zoneForDisplayName(const std::string& name)
{
    if (name.rfind("(UTC", 0) != 0 && name.rfind("(GMT", 0) != 0)
        return std::nullopt;
    size_t close = name.find(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::string offset = name.substr(4, close - 4);
    int32_t offsetMs = 0;
    if (!offset.empty()) {
        int hours = 0, minutes = 0;
        char sign = 0;
        if (offset.size() != 6 || std::sscanf(offset.c_str(), "%c%2d:%2d", &sign, &hours, &minutes) != 3 ||
            (sign != '+' && sign != '-') || hours > 14 || minutes > 59)
            return std::nullopt;
        offsetMs = (sign == '-' ? -1 : 1) * (hours * 60 + minutes) * 60 * 1000;
    }
    std::string rest = name.substr(close + 1);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZoneNames> names(icu::TimeZoneNames::createInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    auto hasOffset = [&](const icu::UnicodeString& id) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
        return zone && zone->getRawOffset() == offsetMs;
    };
    auto trimmed = [](std::string text) {
        size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
        return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    };

    // Cities: the zones' exemplar locations ("Amsterdam" for Europe/Amsterdam).
    std::map<std::string, std::string> cities;
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, &offsetMs, status));
    if (U_SUCCESS(status) && ids)
        while (const icu::UnicodeString* id = ids->snext(status)) {
            if (U_FAILURE(status))
                break;
            icu::UnicodeString city;
            names->getExemplarLocationName(*id, city);
            if (!city.isEmpty())
                cities.emplace(text::lowercased(utf8(city)), utf8(*id));
        }
    for (size_t from = 0; from < rest.size();) {
        size_t comma = std::min(rest.find(',', from), rest.size());
        if (auto found = cities.find(text::lowercased(trimmed(rest.substr(from, comma - from))));
            found != cities.end())
            return found->second;
        from = comma + 1;
    }

    // Generic names of the metazones ("Pacific Time"), without Outlook's parenthesised region.
    std::string generic = trimmed(rest.substr(0, rest.find('(')));
    if (generic.empty())
        return std::nullopt;
    std::string wanted = text::lowercased(generic);
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> metazones(names->getAvailableMetaZoneIDs(status));
    if (U_FAILURE(status) || !metazones)
        return std::nullopt;
    while (const icu::UnicodeString* mz = metazones->snext(status)) {
        if (U_FAILURE(status))
            break;
        for (UTimeZoneNameType type : {UTZNM_LONG_GENERIC, UTZNM_LONG_STANDARD}) {
            icu::UnicodeString display;
            names->getMetaZoneDisplayName(*mz, type, display);
            if (display.isEmpty() || text::lowercased(utf8(display)) != wanted)
                continue;
            icu::UnicodeString reference;
            names->getReferenceZoneID(*mz, "001", reference);
            if (!reference.isEmpty() && hasOffset(reference))
                return utf8(reference);
        }
    }
    return std::nullopt;
}

// The Olson id for a zone named the Windows way: an id ("W. Europe Standard Time") or the display
// form. Remembered, as files name the same few zones again and again.
std::optional<std::string> zoneForWindowsName(const std::string& name)
{
    static std::mutex lock;
    static std::map<std::string, std::optional<std::string>> known;
    std::lock_guard guard(lock);
    if (auto found = known.find(name); found != known.end())
        return found->second;
    std::optional<std::string> olson;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
    UChar id[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucal_getTimeZoneIDForWindowsID(u.getBuffer(), u.length(), nullptr, id, 128, &status);
    if (U_SUCCESS(status) && length > 0 && length < 128)
        olson = utf8(icu::UnicodeString(id, length));
    else
        olson = zoneForDisplayName(name);
    if (known.size() < 1000)
        known.emplace(name, olson);
    return olson;
}

// libical works a zone's changes out by stepping through the rules of its observances, from their
// start to a few years past the times asked about (at most the year 2582), without a limit: a rule
// of every minute takes hours and gigabytes. A definition is used when its rules are yearly (as
// zones change) and give at most maxZoneChanges changes up to that last year; Outlook's, from 1601,
// give about 2,000. The count is told from each rule's first years, as a yearly rule changes about
// as often every year: stepping through all of them took milliseconds a definition, and a file may
// hold thousands. The fuzz build lowers the limit, so that each input stays quick.
#ifndef OVRA_ICAL_ZONE_CHANGES
#define OVRA_ICAL_ZONE_CHANGES 5000
#endif
constexpr int maxZoneChanges = OVRA_ICAL_ZONE_CHANGES;

bool boundedDefinition(icalcomponent* definition)
{
    constexpr int lastYear = 2583;
    constexpr int sampledYears = 4;
    long long changes = 0;
    for (icalcomponent* o = icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
        icalcomponent_kind kind = icalcomponent_isa(o);
        icalproperty* start = icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY);
        if ((kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) || !start)
            continue;
        icaltimetype dtstart = icalproperty_get_dtstart(start);
        for (icalproperty* r = icalcomponent_get_first_property(o, ICAL_RRULE_PROPERTY); r;
             r = icalcomponent_get_next_property(o, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rule = icalproperty_get_rrule(r);
            if (rule.freq != ICAL_YEARLY_RECURRENCE)
                return false;
            CHandle<icalrecur_iterator, icalrecur_iterator_free> it(icalrecur_iterator_new(rule, dtstart));
            if (!it)
                continue;
            int endYear = lastYear;
            if (!icaltime_is_null_time(rule.until))
                endYear = std::min(endYear, rule.until.year);
            int sampleEnd = dtstart.year + sampledYears * std::max(rule.interval, short(1));
            long long seen = 0;
            bool ended = false;
            for (;;) {
                icaltimetype t = icalrecur_iterator_next(it.get());
                if (icaltime_is_null_time(t) || t.year > endYear) {
                    ended = true;
                    break;
                }
                if (t.year >= sampleEnd || ++seen > maxZoneChanges)
                    break;
            }
            long long years = std::max(endYear - dtstart.year + 1, 1);
            long long ruleChanges = ended ? seen : (seen * years + (sampleEnd - dtstart.year) - 1) / (sampleEnd - dtstart.year);
            if (rule.count > 0)
                ruleChanges = std::min<long long>(ruleChanges, rule.count);
            changes += ruleChanges;
            if (changes > maxZoneChanges)
                return false;
        }
    }
    return true;
}

void freeZone(icaltimezone* zone) { icaltimezone_free(zone, 1); }
using OwnZone = CHandle<icaltimezone, freeZone>;

// A zone of its own from a copy of the definition; null when libical can't take it as one.
OwnZone zoneFrom(icalcomponent* definition)
{
    OwnZone zone(icaltimezone_new());
    if (!zone)
        return {};
    icalcomponent* copy = icalcomponent_new_clone(definition);
    if (!icaltimezone_set_component(zone.get(), copy)) {
        icalcomponent_free(copy);
        return {};
    }
    return zone;
}

// The zone a VTIMEZONE of the file defines, shared by every file that defines it in the same words.
// libical works a zone's changes out from its rules, from the year they start to a few years ahead,
// once per zone: for Outlook's definitions, which start in 1601, that takes milliseconds, and a
// calendar folder holds one file per event, each with its own copy. Kept for the process; a few
// hundred definitions at most, later ones get a zone of their own in `own`. A definition that isn't
// bounded is left out: the zone is then read by its name, as when the file has none.
icaltimezone* fileZone(icalcomponent* definition, std::vector<OwnZone>& own)
{
    char* text = icalcomponent_as_ical_string_r(definition);
    std::string key = text ? text : "";
    icalmemory_free_buffer(text);

    static std::mutex lock;
    // Never destroyed: the zones live as long as the process, and stay reachable for a leak check.
    static auto& shared = *new std::map<std::string, icaltimezone*>;
    std::lock_guard guard(lock);
    if (auto found = shared.find(key); found != shared.end())
        return found->second;
    bool bounded = boundedDefinition(definition);
    bool room = shared.size() < 256;
    if (!bounded) {
        if (room)
            shared.emplace(std::move(key), nullptr);
        return nullptr;
    }
    OwnZone zone = zoneFrom(definition);
    if (!zone)
        return nullptr;
    if (room)
        return shared.emplace(std::move(key), zone.release()).first->second;
    return own.emplace_back(std::move(zone)).get();
}

std::string dateText(const icaltimetype& t)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buffer;
}

// The zones the times of one document name, for one reading or change of it. A file may define
// thousands of zones and every time of every event asks for one: the definitions are indexed once,
// and each name is worked out once.
class FileZones {
public:
    explicit FileZones(const std::vector<icalcomponent*>& definitions) : all_(definitions) {}

    // The zone a TZID names: the file's definition, else the system zone of that name (also behind
    // a prefix, or named the Windows way). An unknown name is noted in `reading` and read as the
    // local zone.
    icaltimezone* named(const char* tzid, ICalFile::Reading* reading)
    {
        auto [entry, added] = resolved_.try_emplace(tzid, nullptr);
        if (added)
            entry->second = resolve(entry->first);
        if (entry->second)
            return entry->second;
        const std::string& name = entry->first;
        if (reading && reading->unknownZones.size() < 10 &&
            std::find(reading->unknownZones.begin(), reading->unknownZones.end(), name) == reading->unknownZones.end())
            reading->unknownZones.push_back(name);
        return localZone();
    }

private:
    // The file's first definition of the name.
    icalcomponent* definition(std::string_view tzid)
    {
        if (!indexed_) {
            indexed_ = true;
            for (icalcomponent* c : all_) {
                icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
                if (const char* text = id ? icalproperty_get_tzid(id) : nullptr)
                    definitions_.try_emplace(text, c);
            }
        }
        auto found = definitions_.find(tzid);
        return found == definitions_.end() ? nullptr : found->second;
    }

    icaltimezone* resolve(const std::string& name)
    {
        if (icalcomponent* own = definition(name))
            if (icaltimezone* zone = fileZone(own, ownZones_))
                return zone;
        if (icaltimezone* zone = systemZone(name))
            return zone;
        // Some programs prefix system zone names ("/mozilla.org/20050126_1/Europe/Berlin").
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            if (icaltimezone* zone = systemZone(name.substr(slash + 1)))
                return zone;
        if (auto olson = zoneForWindowsName(name))
            if (icaltimezone* zone = systemZoneOrEquivalent(*olson))
                return zone;
        return nullptr;
    }

    const std::vector<icalcomponent*>& all_;
    bool indexed_ = false;
    std::unordered_map<std::string_view, icalcomponent*> definitions_;  // into the TZID properties
    std::vector<OwnZone> ownZones_;                                     // beyond the shared ones
    std::unordered_map<std::string, icaltimezone*> resolved_;          // none: not known here
};

// The zone a time of the property is written in; an unknown zone name is noted in `reading`.
icaltimezone* zoneOf(icalproperty* property, FileZones& zones, const icaltimetype& t,
                     ICalFile::Reading* reading = nullptr)
{
    if (icaltime_is_utc(t))
        return utcZone();
    icalparameter* param = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = param ? icalparameter_get_tzid(param) : nullptr;
    if (!tzid || !*tzid)
        return localZone();
    return zones.named(tzid, reading);
}

SystemTime instantOf(const icaltimetype& t, icaltimezone* zone)
{
    if (t.is_date && t.year > 1700 && t.year < 2250) {
        if (auto day = LocalCalendar::dayStart(dateText(t)))
            return *day;
    }
    // Years past what an instant holds are pinned without asking libical, which works the zone's
    // changes out again at every such time (it expands to 2582 at most, and asks again beyond).
    if (t.year >= 2256)
        return fromTimeT(latestSeconds);
    if (t.year <= 1683)
        return fromTimeT(earliestSeconds);
    icaltimetype copy = t;
    copy.zone = nullptr;
    return fromTimeT(icaltime_as_timet_with_zone(copy, icaltime_is_utc(t) ? utcZone() : zone));
}

struct ZonedTime {
    icaltimetype time = icaltime_null_time();
    icaltimezone* zone = nullptr;
    bool present() const { return !icaltime_is_null_time(time); }
    SystemTime instant() const { return instantOf(time, zone); }
};

ZonedTime propertyTime(icalcomponent* event, icalproperty_kind kind, FileZones& zones,
                       ICalFile::Reading* reading = nullptr)
{
    ZonedTime out;
    icalproperty* p = icalcomponent_get_first_property(event, kind);
    if (!p)
        return out;
    icalvalue* v = icalproperty_get_value(p);
    if (!v)
        return out;
    out.time = icalvalue_get_datetime(v);
    out.zone = zoneOf(p, zones, out.time, reading);
    // The value comes without its zone; the rule iterator needs it to compare a UTC UNTIL with the
    // zoned start (else the last occurrence east of UTC is lost).
    if (!out.time.is_date && !icaltime_is_utc(out.time) && out.zone)
        out.time = icaltime_set_timezone(&out.time, out.zone);
    return out;
}

// The times of a multi-valued property (EXDATE, RDATE) as instants.
std::vector<std::pair<SystemTime, bool>> listTimes(icalcomponent* event, icalproperty_kind kind, FileZones& zones,
                                                   ICalFile::Reading* reading = nullptr)
{
    std::vector<std::pair<SystemTime, bool>> out;
    for (icalproperty* p = icalcomponent_get_first_property(event, kind); p;
         p = icalcomponent_get_next_property(event, kind)) {
        icaltimetype t = kind == ICAL_RDATE_PROPERTY ? icalproperty_get_rdate(p).time : icalproperty_get_exdate(p);
        if (kind == ICAL_RDATE_PROPERTY && icaltime_is_null_time(t))
            t = icalproperty_get_rdate(p).period.start;
        if (icaltime_is_null_time(t))
            continue;
        out.emplace_back(instantOf(t, zoneOf(p, zones, t, reading)), t.is_date != 0);
    }
    return out;
}

std::optional<std::string> textProperty(icalcomponent* event, icalproperty_kind kind)
{
    icalproperty* p = icalcomponent_get_first_property(event, kind);
    if (!p)
        return std::nullopt;
    const char* text = icalproperty_get_value_as_string(p);
    if (!text || !*text)
        return std::nullopt;
    if (kind == ICAL_URL_PROPERTY)
        return std::string(text);
    // Text values come back escaped; the typed getters unescape them.
    switch (kind) {
    case ICAL_SUMMARY_PROPERTY: text = icalproperty_get_summary(p); break;
    case ICAL_LOCATION_PROPERTY: text = icalproperty_get_location(p); break;
    case ICAL_DESCRIPTION_PROPERTY: text = icalproperty_get_description(p); break;
    default: break;
    }
    if (!text || !*text)
        return std::nullopt;
    return std::string(text);
}

std::string plainAddress(const std::string& address)
{
    std::string lower = text::asciiLowercased(address);
    if (lower.rfind("mailto:", 0) == 0)
        lower.erase(0, 7);
    return lower;
}

// The value a table gives a parameter's value, or `otherwise` for a value it doesn't list.
template <typename From, typename To>
To lookUp(From value, std::initializer_list<std::pair<From, To>> table, To otherwise)
{
    for (const auto& [from, to] : table)
        if (from == value)
            return to;
    return otherwise;
}

LocalParticipant participantOf(icalproperty* p, const std::vector<std::string>& selfAddresses)
{
    LocalParticipant out;
    const char* address = icalproperty_isa(p) == ICAL_ORGANIZER_PROPERTY ? icalproperty_get_organizer(p)
                                                                          : icalproperty_get_attendee(p);
    out.address = address ? address : "";
    if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
        if (const char* name = icalparameter_get_cn(cn))
            out.name = std::string(name);
    using Status = LocalParticipant::Status;
    using Role = LocalParticipant::Role;
    using Type = LocalParticipant::Type;
    if (icalparameter* ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
        out.status = lookUp<icalparameter_partstat, Status>(icalparameter_get_partstat(ps),
                                                            {{ICAL_PARTSTAT_NEEDSACTION, Status::NeedsAction},
                                                             {ICAL_PARTSTAT_ACCEPTED, Status::Accepted},
                                                             {ICAL_PARTSTAT_DECLINED, Status::Declined},
                                                             {ICAL_PARTSTAT_TENTATIVE, Status::Tentative},
                                                             {ICAL_PARTSTAT_DELEGATED, Status::Delegated},
                                                             {ICAL_PARTSTAT_COMPLETED, Status::Completed},
                                                             {ICAL_PARTSTAT_INPROCESS, Status::InProcess}},
                                                            Status::Other);
    if (icalparameter* role = icalproperty_get_first_parameter(p, ICAL_ROLE_PARAMETER))
        out.role = lookUp<icalparameter_role, Role>(icalparameter_get_role(role),
                                                    {{ICAL_ROLE_CHAIR, Role::Chair},
                                                     {ICAL_ROLE_OPTPARTICIPANT, Role::Optional},
                                                     {ICAL_ROLE_NONPARTICIPANT, Role::NonParticipant}},
                                                    Role::Required);
    if (icalparameter* type = icalproperty_get_first_parameter(p, ICAL_CUTYPE_PARAMETER))
        out.type = lookUp<icalparameter_cutype, Type>(icalparameter_get_cutype(type),
                                                      {{ICAL_CUTYPE_INDIVIDUAL, Type::Individual},
                                                       {ICAL_CUTYPE_GROUP, Type::Group},
                                                       {ICAL_CUTYPE_ROOM, Type::Room},
                                                       {ICAL_CUTYPE_RESOURCE, Type::Resource}},
                                                      Type::Unknown);
    std::string plain = plainAddress(out.address);
    out.isCurrentUser = !plain.empty() && std::find(selfAddresses.begin(), selfAddresses.end(), plain) != selfAddresses.end();
    return out;
}

bool isRecurringMaster(icalcomponent* event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
           icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

const char* uidOf(icalcomponent* event)
{
    const char* uid = icalcomponent_get_uid(event);
    return uid ? uid : "";
}

// The length of an event: seconds for timed events, days for all-day ones.
struct Span {
    bool allDay = false;
    long long amount = 0;
};

// An end before the start is ignored (an event ends after it starts): the duration is used instead,
// else the default, nothing for a timed event and one day for an all-day one.
Span spanOf(icalcomponent* event, FileZones& zones, const ZonedTime& start, ICalFile::Reading* reading)
{
    Span span;
    span.allDay = start.time.is_date != 0;
    ZonedTime end = propertyTime(event, ICAL_DTEND_PROPERTY, zones, reading);
    if (end.present()) {
        if (span.allDay) {
            icaltimetype a = start.time, b = end.time;
            a.is_date = b.is_date = 1;
            a.zone = b.zone = nullptr;
            span.amount = (icaltime_as_timet(b) - icaltime_as_timet(a)) / 86400;
            if (span.amount >= 1)
                return span;
        } else {
            span.amount = toTimeT(end.instant()) - toTimeT(start.instant());
            if (span.amount >= 0)
                return span;
        }
    }
    if (icalproperty* d = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        long long seconds = icaldurationtype_as_int(icalproperty_get_duration(d));
        span.amount = span.allDay ? seconds / 86400 : seconds;
        if (span.amount >= (span.allDay ? 1 : 0))
            return span;
    }
    span.amount = span.allDay ? 1 : 0;
    return span;
}

long long spanSeconds(const Span& span) { return span.allDay ? span.amount * 86400 : span.amount; }

// The end of an occurrence, pinned to the latest instant held.
SystemTime endOf(SystemTime start, const Span& span)
{
    long long room = latestSeconds - toTimeT(start);
    if (span.allDay) {
        if (span.amount > room / 86400 - 2)
            return std::max(start, fromTimeT(latestSeconds));
        return std::max(start, LocalCalendar::addDays(start, static_cast<int>(span.amount)));
    }
    if (span.amount > room)
        return std::max(start, fromTimeT(latestSeconds));
    // In seconds: a span of more than 292 years doesn't fit the instant's nanoseconds.
    return fromTimeT(toTimeT(start) + span.amount);
}

LocalEvent fieldsOf(icalcomponent* event, const std::vector<std::string>& selfAddresses)
{
    LocalEvent out;
    out.uid = uidOf(event);
    out.title = textProperty(event, ICAL_SUMMARY_PROPERTY).value_or("");
    out.location = textProperty(event, ICAL_LOCATION_PROPERTY);
    out.notes = textProperty(event, ICAL_DESCRIPTION_PROPERTY);
    out.url = textProperty(event, ICAL_URL_PROPERTY);
    out.cancelled = icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY) &&
                    icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    if (icalproperty* t = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY))
        out.free = icalproperty_get_transp(t) == ICAL_TRANSP_TRANSPARENT;
    if (icalproperty* o = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY))
        out.organizer = participantOf(o, selfAddresses);
    for (icalproperty* a = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); a;
         a = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY))
        out.attendees.push_back(participantOf(a, selfAddresses));
    return out;
}

// libical looks for a rule's next time by stepping one unit of its frequency at a time until every
// filter matches, as far as the year 2582: for a rule of every second, minute or hour with a filter
// that never or rarely matches (the 30th of February, a minute the interval never reaches) one step
// takes hours. Such rules, which calendar programs don't write, keep their first occurrence only;
// the filters that only add times within the unit's day are harmless.
bool expandable(const icalrecurrencetype& rule)
{
    auto has = [](const short* values) { return values[0] != ICAL_RECURRENCE_ARRAY_MAX; };
    bool dayFilters = has(rule.by_day) || has(rule.by_month_day) || has(rule.by_year_day) || has(rule.by_week_no) ||
                      has(rule.by_month) || has(rule.by_set_pos);
    switch (rule.freq) {
    case ICAL_HOURLY_RECURRENCE: return !dayFilters && !has(rule.by_hour);
    case ICAL_MINUTELY_RECURRENCE: return !dayFilters && !has(rule.by_hour) && !has(rule.by_minute);
    case ICAL_SECONDLY_RECURRENCE:
        return !dayFilters && !has(rule.by_hour) && !has(rule.by_minute) && !has(rule.by_second);
    default: return true;
    }
}

bool overlaps(SystemTime start, SystemTime end, SystemTime from, SystemTime to)
{
    return start < to && (end > from || start == from);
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

// The zone a start is written in, with its TZID text as the file has it.
struct WriteZone {
    icaltimezone* zone = nullptr;  // none: UTC
    std::string tzid;
};

WriteZone startZone(icalcomponent* event, FileZones& zones)
{
    ZonedTime start = propertyTime(event, ICAL_DTSTART_PROPERTY, zones);
    if (!start.present() || start.time.is_date || icaltime_is_utc(start.time))
        return {};
    icalparameter* param = icalproperty_get_first_parameter(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY),
                                                            ICAL_TZID_PARAMETER);
    const char* tzid = param ? icalparameter_get_tzid(param) : nullptr;
    if (!tzid || !*tzid)
        return {};
    return {start.zone, tzid};
}

// A time for a property: a date, or a time in the zone (UTC without one).
icalproperty* timeProperty(icalproperty_kind kind, SystemTime instant, bool asDate, const WriteZone& zone)
{
    icaltimetype t;
    icaltimezone* writeZone = asDate ? localZone() : (zone.zone ? zone.zone : utcZone());
    t = icaltime_from_timet_with_zone(toTimeT(instant), asDate ? 1 : 0, writeZone);
    if (asDate) {
        t.zone = nullptr;
    }
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, asDate ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
    if (asDate) {
        icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATE));
    } else if (zone.zone) {
        t.zone = nullptr;
        icalproperty_set_value(p, icalvalue_new_datetime(t));
        icalproperty_add_parameter(p, icalparameter_new_tzid(zone.tzid.c_str()));
    }
    return p;
}

icaltimetype utcNow()
{
    return icaltime_from_timet_with_zone(toTimeT(systemNow()), 0, utcZone());
}

void setText(icalcomponent* event, icalproperty_kind kind, const std::optional<std::string>& text)
{
    removeAll(event, kind);
    if (!text || text->empty())
        return;
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, icalvalue_new_text(text->c_str()));
    icalcomponent_add_property(event, p);
}

// Writes the editable fields of `fields` onto the event, keeping the zone its times were written in.
void applyFields(icalcomponent* event, FileZones& zones, const LocalEvent& fields, bool includeNotes)
{
    WriteZone zone = startZone(event, zones);
    setText(event, ICAL_SUMMARY_PROPERTY, fields.title);
    removeAll(event, ICAL_DTSTART_PROPERTY);
    removeAll(event, ICAL_DTEND_PROPERTY);
    removeAll(event, ICAL_DURATION_PROPERTY);
    SystemTime end = fields.end;
    if (fields.isAllDay && end <= fields.start)
        end = LocalCalendar::addDays(LocalCalendar::startOfDay(fields.start), 1);
    icalcomponent_add_property(event, timeProperty(ICAL_DTSTART_PROPERTY, fields.start, fields.isAllDay, zone));
    icalcomponent_add_property(event, timeProperty(ICAL_DTEND_PROPERTY, end, fields.isAllDay, zone));
    setText(event, ICAL_LOCATION_PROPERTY, fields.location);
    if (includeNotes)
        setText(event, ICAL_DESCRIPTION_PROPERTY, fields.notes);
    removeAll(event, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_dtstamp(utcNow()));
    removeAll(event, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_lastmodified(utcNow()));
    int sequence = 0;
    if (icalproperty* s = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY))
        sequence = icalproperty_get_sequence(s) + 1;
    removeAll(event, ICAL_SEQUENCE_PROPERTY);
    if (sequence > 0)
        icalcomponent_add_property(event, icalproperty_new_sequence(sequence));
}

SystemTime recurrenceInstant(icalcomponent* event, FileZones& zones)
{
    return propertyTime(event, ICAL_RECURRENCEID_PROPERTY, zones).instant();
}

bool hasRecurrenceID(icalcomponent* event) { return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY); }

} // namespace

namespace {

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

ICalFile ICalFile::newEvent(const LocalEvent& event)
{
    quietErrors();
    ICalFile file(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent* calendar = file.calendar_;
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Quillmore//Ovra//EN"));
    icalcomponent* vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(vevent, icalproperty_new_uid(event.uid.c_str()));
    icalcomponent_add_property(vevent, icalproperty_new_created(utcNow()));
    icalcomponent_add_component(calendar, vevent);
    FileZones zones(file.zones_);
    applyFields(vevent, zones, event, true);
    return file;
}

bool ICalFile::holds(const std::string& uid) const
{
    for (icalcomponent* e : eventsOf(calendar_))
        if (uid == uidOf(e))
            return true;
    return false;
}

bool ICalFile::hasEvents() const { return !eventsOf(calendar_).empty(); }

ICalFile::Reading ICalFile::occurrences(SystemTime from, SystemTime to, const std::vector<std::string>& selfAddresses,
                                       std::vector<LocalEvent>& out) const
{
    Reading reading;
    FileZones zones(zones_);
    std::vector<icalcomponent*> events = eventsOf(calendar_);
    // Overrides by UID, with their original starts.
    std::map<std::string, std::vector<SystemTime>> overridden;
    std::map<std::string, bool> seriesRecurs;
    for (icalcomponent* e : events) {
        if (hasRecurrenceID(e))
            overridden[uidOf(e)].push_back(recurrenceInstant(e, zones));
        else
            seriesRecurs[uidOf(e)] = isRecurringMaster(e);
    }

    for (icalcomponent* e : events) {
        ZonedTime start = propertyTime(e, ICAL_DTSTART_PROPERTY, zones, &reading);
        if (!start.present()) {
            ++reading.unreadableEvents;
            continue;
        }
        Span span = spanOf(e, zones, start, &reading);

        if (hasRecurrenceID(e)) {
            LocalEvent o = fieldsOf(e, selfAddresses);
            o.start = start.instant();
            o.end = endOf(o.start, span);
            o.isAllDay = span.allDay;
            o.isDetached = true;
            auto series = seriesRecurs.find(o.uid);
            o.hasRecurrenceRules = series != seriesRecurs.end() && series->second;
            o.recurrenceID = recurrenceInstant(e, zones);
            if (overlaps(o.start, o.end, from, to))
                out.push_back(std::move(o));
            continue;
        }

        SystemTime first = start.instant();
        if (!isRecurringMaster(e)) {
            SystemTime end = endOf(first, span);
            if (overlaps(first, end, from, to)) {
                LocalEvent o = fieldsOf(e, selfAddresses);
                o.start = first;
                o.end = end;
                o.isAllDay = span.allDay;
                out.push_back(std::move(o));
            }
            continue;
        }

        // Starts of a series that can overlap the window begin at most one span (and a day, for
        // daylight-saving changes) before it.
        SystemTime earliest = fromTimeT(std::max<time_t>(toTimeT(from) - 86400 - spanSeconds(span), earliestSeconds));
        std::vector<std::pair<SystemTime, bool>> starts;
        if (first >= earliest && first < to)
            starts.emplace_back(first, span.allDay);
        int steps = 0;
        for (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY); r;
             r = icalcomponent_get_next_property(e, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rule = icalproperty_get_rrule(r);
            if (!expandable(rule)) {
                reading.expansionCapped = true;
                continue;
            }
            icaltimetype dtstart = start.time;
            CHandle<icalrecur_iterator, icalrecur_iterator_free> it(icalrecur_iterator_new(rule, dtstart));
            if (!it)
                continue;
            if (rule.count == 0 && earliest > first) {
                icaltimetype jump = icaltime_from_timet_with_zone(toTimeT(earliest), dtstart.is_date,
                                                                  start.zone ? start.zone : utcZone());
                jump.zone = dtstart.zone;
                icalrecur_iterator_set_start(it.get(), jump);
            }
            for (;; ++steps) {
                if (steps >= maxRuleSteps) {
                    reading.expansionCapped = true;
                    break;
                }
                icaltimetype t = icalrecur_iterator_next(it.get());
                if (icaltime_is_null_time(t))
                    break;
                SystemTime s = instantOf(t, start.zone);
                if (s >= to)
                    break;
                if (s >= earliest && s != first)
                    starts.emplace_back(s, span.allDay);
            }
        }
        for (auto& [s, isDate] : listTimes(e, ICAL_RDATE_PROPERTY, zones, &reading))
            if (s >= earliest && s < to && s != first)
                starts.emplace_back(s, isDate);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end(),
                                 [](auto& a, auto& b) { return a.first == b.first; }),
                     starts.end());

        // Excluded instants, and the days of excluded dates, each worked out once (a day takes a
        // calendar computation, too slow for every pair of start and exclusion).
        std::vector<SystemTime> excludedTimes, excludedDays;
        for (auto& [x, xDate] : listTimes(e, ICAL_EXDATE_PROPERTY, zones, &reading)) {
            excludedTimes.push_back(x);
            if (xDate)
                excludedDays.push_back(LocalCalendar::startOfDay(x));
        }
        std::sort(excludedTimes.begin(), excludedTimes.end());
        std::sort(excludedDays.begin(), excludedDays.end());
        const auto& overrides = overridden[uidOf(e)];
        LocalEvent base = fieldsOf(e, selfAddresses);
        base.hasRecurrenceRules = true;
        base.isAllDay = span.allDay;
        for (auto& [s, isDate] : starts) {
            (void)isDate;
            SystemTime end = endOf(s, span);
            if (!overlaps(s, end, from, to))
                continue;
            if (std::find(overrides.begin(), overrides.end(), s) != overrides.end() ||
                std::binary_search(excludedTimes.begin(), excludedTimes.end(), s) ||
                (!excludedDays.empty() &&
                 std::binary_search(excludedDays.begin(), excludedDays.end(), LocalCalendar::startOfDay(s))))
                continue;
            LocalEvent o = base;
            o.start = s;
            o.end = end;
            o.recurrenceID = s;
            out.push_back(std::move(o));
        }
    }
    return reading;
}

void ICalFile::change(const LocalEvent& occurrence, ChangeOptions options)
{
    bool includeNotes = options.notes;
    FileZones zones(zones_);
    icalcomponent* master = nullptr;
    for (icalcomponent* e : eventsOf(calendar_)) {
        if (occurrence.uid != uidOf(e))
            continue;
        if (!hasRecurrenceID(e)) {
            master = e;
            continue;
        }
        if (occurrence.recurrenceID && recurrenceInstant(e, zones) == *occurrence.recurrenceID) {
            applyFields(e, zones, occurrence, includeNotes);
            return;
        }
    }
    if (!master)
        throw ICalError(localized("The event is not in the file."));
    if (!occurrence.recurrenceID || !isRecurringMaster(master)) {
        applyFields(master, zones, occurrence, includeNotes);
        return;
    }
    // One occurrence of a series: an override made from the series, without its rules.
    ZonedTime seriesStart = propertyTime(master, ICAL_DTSTART_PROPERTY, zones);
    Component made(icalcomponent_new_clone(master));
    icalcomponent* override = made.get();
    for (auto kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
        removeAll(override, kind);
    bool asDate = seriesStart.time.is_date != 0;
    icalcomponent_add_property(override, timeProperty(ICAL_RECURRENCEID_PROPERTY, *occurrence.recurrenceID, asDate,
                                                      startZone(master, zones)));
    icalcomponent_add_component(calendar_, made.release());
    applyFields(override, zones, occurrence, includeNotes);
}

void ICalFile::remove(const LocalEvent& occurrence)
{
    FileZones zones(zones_);
    icalcomponent* master = nullptr;
    bool found = false;
    for (icalcomponent* e : eventsOf(calendar_)) {
        if (occurrence.uid != uidOf(e))
            continue;
        if (!hasRecurrenceID(e)) {
            master = e;
        } else if (!occurrence.recurrenceID || recurrenceInstant(e, zones) == *occurrence.recurrenceID) {
            icalcomponent_remove_component(calendar_, e);
            icalcomponent_free(e);
            found = true;
        }
    }
    if (master && (!occurrence.recurrenceID || !isRecurringMaster(master))) {
        icalcomponent_remove_component(calendar_, master);
        icalcomponent_free(master);
        return;
    }
    if (master) {
        ZonedTime seriesStart = propertyTime(master, ICAL_DTSTART_PROPERTY, zones);
        bool asDate = seriesStart.time.is_date != 0;
        icalcomponent_add_property(master, timeProperty(ICAL_EXDATE_PROPERTY, *occurrence.recurrenceID, asDate,
                                                        startZone(master, zones)));
        return;
    }
    if (!found)
        throw ICalError(localized("The event is not in the file."));
}

namespace {

std::vector<icalcomponent*> todosOf(icalcomponent* calendar)
{
    return componentsOf(calendar, ICAL_VTODO_COMPONENT);
}

bool isOpen(icalcomponent* todo)
{
    if (icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY))
        return false;
    icalproperty* status = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY);
    if (!status)
        return true;
    icalproperty_status s = icalproperty_get_status(status);
    return s == ICAL_STATUS_NEEDSACTION || s == ICAL_STATUS_INPROCESS || s == ICAL_STATUS_NONE;
}

std::optional<SystemTime> dueOf(icalcomponent* todo, FileZones& zones)
{
    ZonedTime due = propertyTime(todo, ICAL_DUE_PROPERTY, zones);
    if (due.present())
        return due.instant();
    ZonedTime start = propertyTime(todo, ICAL_DTSTART_PROPERTY, zones);
    icalproperty* duration = icalcomponent_get_first_property(todo, ICAL_DURATION_PROPERTY);
    if (!start.present() || !duration)
        return std::nullopt;
    icaldurationtype d = icalproperty_get_duration(duration);
    return fromTimeT(toTimeT(start.instant()) + icaldurationtype_as_int(d));
}

icaltimetype utcTime(SystemTime t) { return icaltime_from_timet_with_zone(toTimeT(t), 0, utcZone()); }

void replace(icalcomponent* todo, icalproperty* property)
{
    removeAll(todo, icalproperty_isa(property));
    icalcomponent_add_property(todo, property);
}

// Moves a recurring to-do's start and due to the next occurrence after the current one; false when
// the series has none left.
bool advance(icalcomponent* todo, FileZones& zones)
{
    icalproperty* rule = icalcomponent_get_first_property(todo, ICAL_RRULE_PROPERTY);
    if (!rule)
        return false;
    ZonedTime start = propertyTime(todo, ICAL_DTSTART_PROPERTY, zones);
    ZonedTime due = propertyTime(todo, ICAL_DUE_PROPERTY, zones);
    ZonedTime& anchor = start.present() ? start : due;
    if (!anchor.present())
        return false;
    icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    icalrecur_iterator* it = icalrecur_iterator_new(recurrence, anchor.time);
    if (!it)
        return false;
    icaltimetype next = icaltime_null_time();
    int steps = 0;
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t) && steps < 100000;
         t = icalrecur_iterator_next(it)) {
        ++steps;
        if (icaltime_compare(t, anchor.time) > 0) {
            next = t;
            break;
        }
    }
    icalrecur_iterator_free(it);
    if (icaltime_is_null_time(next))
        return false;
    if (recurrence.count > 0) {
        // The series now starts one occurrence later.
        recurrence.count -= 1;
        icalproperty_set_rrule(rule, recurrence);
    }
    icaldurationtype shift = icaltime_subtract(next, anchor.time);
    auto moved = [&](icalproperty_kind kind, ZonedTime& t) {
        if (!t.present())
            return;
        icalproperty* p = icalcomponent_get_first_property(todo, kind);
        icaltimetype value = icaltime_add(t.time, shift);
        value.is_date = t.time.is_date;
        if (kind == ICAL_DTSTART_PROPERTY)
            icalproperty_set_dtstart(p, value);
        else
            icalproperty_set_due(p, value);
    };
    moved(ICAL_DTSTART_PROPERTY, start);
    moved(ICAL_DUE_PROPERTY, due);
    return true;
}

} // namespace

std::vector<LocalTodo> ICalFile::openTodos() const
{
    std::vector<LocalTodo> out;
    FileZones zones(zones_);
    for (icalcomponent* todo : todosOf(calendar_)) {
        if (!isOpen(todo) || icalcomponent_get_first_property(todo, ICAL_RECURRENCEID_PROPERTY))
            continue;
        LocalTodo t;
        t.uid = uidOf(todo);
        t.title = textProperty(todo, ICAL_SUMMARY_PROPERTY).value_or("");
        t.due = dueOf(todo, zones);
        ZonedTime due = propertyTime(todo, ICAL_DUE_PROPERTY, zones);
        t.dueIsDay = due.present() && due.time.is_date;
        out.push_back(std::move(t));
    }
    return out;
}

bool ICalFile::hasTodos() const { return !todosOf(calendar_).empty(); }

void ICalFile::complete(const std::string& uid, SystemTime now)
{
    FileZones zones(zones_);
    for (icalcomponent* todo : todosOf(calendar_)) {
        if (uidOf(todo) != uid || !isOpen(todo) || icalcomponent_get_first_property(todo, ICAL_RECURRENCEID_PROPERTY))
            continue;
        if (!advance(todo, zones)) {
            replace(todo, icalproperty_new_status(ICAL_STATUS_COMPLETED));
            replace(todo, icalproperty_new_completed(utcTime(now)));
            replace(todo, icalproperty_new_percentcomplete(100));
        }
        replace(todo, icalproperty_new_lastmodified(utcTime(now)));
        return;
    }
    throw ICalError("The to-do isn't open in this file.");
}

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
