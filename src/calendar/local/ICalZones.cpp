#include "calendar/local/ICalParts.h"

#include "calendar/LocalCalendar.h"
#include "platform/Text.h"

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace ovra::ical {

namespace {

std::mutex& zoneLock()
{
    // libical's table of system zones is filled lazily and isn't safe to fill from two threads.
    static std::mutex lock;
    return lock;
}

std::string utf8(const icu::UnicodeString& u)
{
    std::string out;
    u.toUTF8String(out);
    return out;
}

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

std::string trimmed(const std::string& text)
{
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// The offset in milliseconds of a display form's "(UTC+01:00)" ("(UTC)" is none).
std::optional<int32_t> displayOffset(const std::string& offset)
{
    if (offset.empty())
        return 0;
    int hours = 0, minutes = 0;
    char sign = 0;
    if (offset.size() != 6 || std::sscanf(offset.c_str(), "%c%2d:%2d", &sign, &hours, &minutes) != 3 ||
        (sign != '+' && sign != '-') || hours > 14 || minutes > 59)
        return std::nullopt;
    return (sign == '-' ? -1 : 1) * (hours * 60 + minutes) * 60 * 1000;
}

// The zone of that offset one of the comma-separated cities is the exemplar location of
// ("Amsterdam" for Europe/Amsterdam).
std::optional<std::string> zoneOfCities(const std::string& cities, int32_t offsetMs, const icu::TimeZoneNames& names)
{
    std::map<std::string, std::string> known;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, &offsetMs, status));
    if (U_SUCCESS(status) && ids)
        while (const icu::UnicodeString* id = ids->snext(status)) {
            if (U_FAILURE(status))
                break;
            icu::UnicodeString city;
            names.getExemplarLocationName(*id, city);
            if (!city.isEmpty())
                known.emplace(text::lowercased(utf8(city)), utf8(*id));
        }
    for (size_t from = 0; from < cities.size();) {
        size_t comma = std::min(cities.find(',', from), cities.size());
        if (auto found = known.find(text::lowercased(trimmed(cities.substr(from, comma - from)))); found != known.end())
            return found->second;
        from = comma + 1;
    }
    return std::nullopt;
}

// The reference zone of the metazone whose generic (or standard) name is `generic` ("Pacific Time"),
// when it has that offset.
std::optional<std::string> zoneOfGenericName(const std::string& generic, int32_t offsetMs,
                                             const icu::TimeZoneNames& names)
{
    std::string wanted = text::lowercased(generic);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> metazones(names.getAvailableMetaZoneIDs(status));
    if (U_FAILURE(status) || !metazones)
        return std::nullopt;
    auto hasOffset = [&](const icu::UnicodeString& id) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
        return zone && zone->getRawOffset() == offsetMs;
    };
    while (const icu::UnicodeString* mz = metazones->snext(status)) {
        if (U_FAILURE(status))
            break;
        for (UTimeZoneNameType type : {UTZNM_LONG_GENERIC, UTZNM_LONG_STANDARD}) {
            icu::UnicodeString display;
            names.getMetaZoneDisplayName(*mz, type, display);
            if (display.isEmpty() || text::lowercased(utf8(display)) != wanted)
                continue;
            icu::UnicodeString reference;
            names.getReferenceZoneID(*mz, "001", reference);
            if (!reference.isEmpty() && hasOffset(reference))
                return utf8(reference);
        }
    }
    return std::nullopt;
}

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
    std::optional<int32_t> offsetMs = displayOffset(name.substr(4, close - 4));
    if (!offsetMs)
        return std::nullopt;
    std::string rest = name.substr(close + 1);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZoneNames> names(icu::TimeZoneNames::createInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    if (auto zone = zoneOfCities(rest, *offsetMs, *names))
        return zone;
    // Generic names of the metazones, without Outlook's parenthesised region.
    std::string generic = trimmed(rest.substr(0, rest.find('(')));
    if (generic.empty())
        return std::nullopt;
    return zoneOfGenericName(generic, *offsetMs, *names);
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

} // namespace

icaltimezone* utcZone() { return icaltimezone_get_utc_timezone(); }

icaltimezone* localZone()
{
    icaltimezone* zone = systemZone(LocalCalendar::zoneID());
    return zone ? zone : utcZone();
}

void freeZone(icaltimezone* zone) { icaltimezone_free(zone, 1); }

icaltimezone* FileZones::named(const char* tzid, ICalFile::Reading* reading)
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

icalcomponent* FileZones::definition(std::string_view tzid)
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

icaltimezone* FileZones::resolve(const std::string& name)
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

icaltimezone* zoneOf(icalproperty* property, FileZones& zones, const icaltimetype& t, ICalFile::Reading* reading)
{
    if (icaltime_is_utc(t))
        return utcZone();
    icalparameter* param = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = param ? icalparameter_get_tzid(param) : nullptr;
    if (!tzid || !*tzid)
        return localZone();
    return zones.named(tzid, reading);
}

} // namespace ovra::ical
