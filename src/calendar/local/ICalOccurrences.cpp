#include "calendar/local/ICalParts.h"

#include "calendar/LocalCalendar.h"
#include "platform/Text.h"

#include <algorithm>
#include <initializer_list>
#include <map>

namespace ovra {

namespace ical {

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

} // namespace ical

namespace {

using namespace ical;

// Expansion of a series stops after this many steps of its rules together, whatever they say (a
// garbled file may repeat a rule line hundreds of times). The fuzz build lowers it, so that each
// input stays quick.
#ifndef OVRA_ICAL_RULE_STEPS
#define OVRA_ICAL_RULE_STEPS 20000
#endif
constexpr int maxRuleSteps = OVRA_ICAL_RULE_STEPS;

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

// The overrides of each series (by UID, with their original starts), and whether each series recurs.
struct Series {
    std::map<std::string, std::vector<SystemTime>> overridden;
    std::map<std::string, bool> recurs;
};

Series seriesOf(const std::vector<icalcomponent*>& events, FileZones& zones)
{
    Series out;
    for (icalcomponent* e : events) {
        if (hasRecurrenceID(e))
            out.overridden[uidOf(e)].push_back(recurrenceInstant(e, zones));
        else
            out.recurs[uidOf(e)] = isRecurringMaster(e);
    }
    return out;
}

// What a reading asks for: the occurrences overlapping [from, to), read for these addresses.
struct Window {
    SystemTime from, to;
    const std::vector<std::string>& selfAddresses;
    bool holds(SystemTime start, SystemTime end) const { return overlaps(start, end, from, to); }
};

// One event's times as read.
struct EventTimes {
    ZonedTime start;
    Span span;
};

// An override of one occurrence of a series.
void readOverride(icalcomponent* e, const EventTimes& times, const Series& series, FileZones& zones,
                  const Window& window, std::vector<LocalEvent>& out)
{
    LocalEvent o = fieldsOf(e, window.selfAddresses);
    o.start = times.start.instant();
    o.end = endOf(o.start, times.span);
    o.isAllDay = times.span.allDay;
    o.isDetached = true;
    auto recurs = series.recurs.find(o.uid);
    o.hasRecurrenceRules = recurs != series.recurs.end() && recurs->second;
    o.recurrenceID = recurrenceInstant(e, zones);
    if (window.holds(o.start, o.end))
        out.push_back(std::move(o));
}

void readSingle(icalcomponent* e, const EventTimes& times, const Window& window, std::vector<LocalEvent>& out)
{
    SystemTime start = times.start.instant();
    SystemTime end = endOf(start, times.span);
    if (!window.holds(start, end))
        return;
    LocalEvent o = fieldsOf(e, window.selfAddresses);
    o.start = start;
    o.end = end;
    o.isAllDay = times.span.allDay;
    out.push_back(std::move(o));
}

using Starts = std::vector<std::pair<SystemTime, bool>>;  // each with whether it is a date

// The starts one rule gives in [earliest, to), on the budget of steps the series' rules share.
void ruleStarts(const icalrecurrencetype& rule, const EventTimes& times, SystemTime earliest, SystemTime to,
                int& steps, ICalFile::Reading& reading, Starts& out)
{
    const ZonedTime& start = times.start;
    SystemTime first = start.instant();
    icaltimetype dtstart = start.time;
    CHandle<icalrecur_iterator, icalrecur_iterator_free> it(icalrecur_iterator_new(rule, dtstart));
    if (!it)
        return;
    if (rule.count == 0 && earliest > first) {
        icaltimetype jump = icaltime_from_timet_with_zone(toTimeT(earliest), dtstart.is_date,
                                                          start.zone ? start.zone : utcZone());
        jump.zone = dtstart.zone;
        icalrecur_iterator_set_start(it.get(), jump);
    }
    for (;; ++steps) {
        if (steps >= maxRuleSteps) {
            reading.expansionCapped = true;
            return;
        }
        icaltimetype t = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(t))
            return;
        SystemTime s = instantOf(t, start.zone);
        if (s >= to)
            return;
        if (s >= earliest && s != first)
            out.emplace_back(s, times.span.allDay);
    }
}

// The starts of a series that can overlap the window, sorted, each once: they begin at most one span
// (and a day, for daylight-saving changes) before it.
Starts seriesStarts(icalcomponent* e, const EventTimes& times, FileZones& zones, const Window& window,
                    ICalFile::Reading& reading)
{
    SystemTime first = times.start.instant();
    SystemTime earliest =
        fromTimeT(std::max<time_t>(toTimeT(window.from) - 86400 - spanSeconds(times.span), earliestSeconds));
    Starts starts;
    if (first >= earliest && first < window.to)
        starts.emplace_back(first, times.span.allDay);
    int steps = 0;
    for (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY); r;
         r = icalcomponent_get_next_property(e, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(r);
        if (!expandable(rule)) {
            reading.expansionCapped = true;
            continue;
        }
        ruleStarts(rule, times, earliest, window.to, steps, reading, starts);
    }
    for (auto& [s, isDate] : listTimes(e, ICAL_RDATE_PROPERTY, zones, &reading))
        if (s >= earliest && s < window.to && s != first)
            starts.emplace_back(s, isDate);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end(), [](auto& a, auto& b) { return a.first == b.first; }),
                 starts.end());
    return starts;
}

// The occurrences of a series in the window, less its excluded times and days and its overrides.
void readSeries(icalcomponent* e, const EventTimes& times, const Series& series, FileZones& zones,
                const Window& window, ICalFile::Reading& reading, std::vector<LocalEvent>& out)
{
    Starts starts = seriesStarts(e, times, zones, window, reading);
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
    static const std::vector<SystemTime> none;
    auto overridden = series.overridden.find(uidOf(e));
    const auto& overrides = overridden == series.overridden.end() ? none : overridden->second;
    LocalEvent base = fieldsOf(e, window.selfAddresses);
    base.hasRecurrenceRules = true;
    base.isAllDay = times.span.allDay;
    for (auto& [s, isDate] : starts) {
        SystemTime end = endOf(s, times.span);
        if (!window.holds(s, end))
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

} // namespace

ICalFile::Reading ICalFile::occurrences(SystemTime from, SystemTime to, const std::vector<std::string>& selfAddresses,
                                       std::vector<LocalEvent>& out) const
{
    Reading reading;
    FileZones zones(zones_);
    std::vector<icalcomponent*> events = eventsOf(calendar_);
    Series series = seriesOf(events, zones);
    Window window{from, to, selfAddresses};
    for (icalcomponent* e : events) {
        EventTimes times{propertyTime(e, ICAL_DTSTART_PROPERTY, zones, &reading), {}};
        if (!times.start.present()) {
            ++reading.unreadableEvents;
            continue;
        }
        times.span = spanOf(e, zones, times.start, &reading);
        if (hasRecurrenceID(e))
            readOverride(e, times, series, zones, window, out);
        else if (!isRecurringMaster(e))
            readSingle(e, times, window, out);
        else
            readSeries(e, times, series, zones, window, reading, out);
    }
    return reading;
}

} // namespace ovra
