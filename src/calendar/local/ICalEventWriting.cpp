/*
 * Creates, changes and removes events in an iCalendar component tree. An event's edited properties
 * go through applyFields, which replaces them while keeping the time zone that the event's start
 * was written in. Changing or removing works on components with the same uid: a master without a
 * RECURRENCE-ID, and overrides that each stand for one occurrence. Changing one occurrence of a
 * series adds or updates an override, and removing one adds an EXDATE to the master. All of this
 * alters the tree in memory only.
 */
#include "calendar/local/ICalParts.h"

#include "calendar/LocalCalendar.h"
#include "platform/Localized.h"

#include <string>

namespace ovra {

namespace {

using namespace ical;

// The zone a start is written in, with its TZID text as the file has it.
struct WriteZone {
    icaltimezone* zone = nullptr;  // none: UTC
    std::string tzid;
};

// Gives an empty zone, meaning UTC, when the start is missing, is a date, is in UTC or has no
// TZID. It reads DTSTART, so it has to run before that property is removed.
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
    // An all-day start is midnight in the local zone, so its date must be taken there. In a zone
    // one hour ahead of UTC, midnight on 4 March is 23:00 on 3 March in UTC, which would give the
    // wrong day.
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
        // The zone is named by the TZID parameter, so the value is replaced by one that holds the
        // bare local time. Using the file's own TZID text keeps the property tied to the matching
        // zone definition.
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

// The old property is removed first, so absent or empty text clears the field instead of leaving
// the former value.
void setText(icalcomponent* event, icalproperty_kind kind, const std::optional<std::string>& text)
{
    removeAll(event, kind);
    if (!text || text->empty())
        return;
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, icalvalue_new_text(text->c_str()));
    icalcomponent_add_property(event, p);
}

} // namespace

namespace ical {

void applyFields(icalcomponent* event, FileZones& zones, const LocalEvent& fields, bool includeNotes)
{
    WriteZone zone = startZone(event, zones);
    setText(event, ICAL_SUMMARY_PROPERTY, fields.title);
    removeAll(event, ICAL_DTSTART_PROPERTY);
    removeAll(event, ICAL_DTEND_PROPERTY);
    // An event may have an end or a duration but not both, and an end is written below.
    removeAll(event, ICAL_DURATION_PROPERTY);
    SystemTime end = fields.end;
    // The end date of an all-day event is exclusive. If start and end are both midnight on 4
    // March, the end becomes 5 March, so the event covers one day.
    if (fields.isAllDay && end <= fields.start)
        end = LocalCalendar::addDays(LocalCalendar::startOfDay(fields.start), 1);
    icalcomponent_add_property(event, timeProperty(ICAL_DTSTART_PROPERTY, fields.start, fields.isAllDay, zone));
    icalcomponent_add_property(event, timeProperty(ICAL_DTEND_PROPERTY, end, fields.isAllDay, zone));
    setText(event, ICAL_LOCATION_PROPERTY, fields.location);
    // Without includeNotes the existing description stays untouched.
    if (includeNotes)
        setText(event, ICAL_DESCRIPTION_PROPERTY, fields.notes);
    removeAll(event, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_dtstamp(utcNow()));
    removeAll(event, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_lastmodified(utcNow()));
    int sequence = 0;
    // An existing SEQUENCE goes up by one, so 2 becomes 3; an event that has none is left without
    // one.
    if (icalproperty* s = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY))
        sequence = icalproperty_get_sequence(s) + 1;
    removeAll(event, ICAL_SEQUENCE_PROPERTY);
    if (sequence > 0)
        icalcomponent_add_property(event, icalproperty_new_sequence(sequence));
}

} // namespace ical

ICalFile ICalFile::newEvent(const LocalEvent& event)
{
    // This path doesn't go through the constructor that parses text, so libical's error handling
    // has to be set here as well.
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
    // The new event has no DTSTART to take a zone from, so a timed event is written in UTC.
    applyFields(vevent, zones, event, true);
    return file;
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
        // The occurrence already has an override, which is edited in place; adding another would
        // give two for the same occurrence.
        if (occurrence.recurrenceID && recurrenceInstant(e, zones) == *occurrence.recurrenceID) {
            applyFields(e, zones, occurrence, includeNotes);
            return;
        }
    }
    if (!master)
        throw ICalError(localized("The event is not in the file."));
    // Without a recurrence id the whole series is meant, and an event that doesn't repeat has only
    // its master to change.
    if (!occurrence.recurrenceID || !isRecurringMaster(master)) {
        applyFields(master, zones, occurrence, includeNotes);
        return;
    }
    // One occurrence of a series: an override made from the series, without its rules.
    ZonedTime seriesStart = propertyTime(master, ICAL_DTSTART_PROPERTY, zones);
    // The made handle owns the copy until release hands it to the calendar, so an exception before
    // that doesn't leak it.
    Component made(icalcomponent_new_clone(master));
    icalcomponent* override = made.get();
    // An override that kept these would repeat by itself instead of standing for one occurrence.
    for (auto kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
        removeAll(override, kind);
    // RECURRENCE-ID must have the same form as the series' start, a date or a time, even if the
    // edit turns this occurrence into an all-day one. That is why it follows the master and not
    // the new fields.
    bool asDate = seriesStart.time.is_date != 0;
    icalcomponent_add_property(override, timeProperty(ICAL_RECURRENCEID_PROPERTY, *occurrence.recurrenceID, asDate,
                                                      startZone(master, zones)));
    icalcomponent_add_component(calendar_, made.release());
    // The copy still has the master's DTSTART at this point, and applyFields takes the zone from
    // it.
    applyFields(override, zones, occurrence, includeNotes);
}

void ICalFile::remove(const LocalEvent& occurrence)
{
    FileZones zones(zones_);
    icalcomponent* master = nullptr;
    bool found = false;
    // eventsOf returns a separate list, so components can be taken out of the calendar and freed
    // during the loop.
    for (icalcomponent* e : eventsOf(calendar_)) {
        if (occurrence.uid != uidOf(e))
            continue;
        if (!hasRecurrenceID(e)) {
            // The master is only noted here, because what happens to it depends on whether one
            // occurrence or the whole event goes.
            master = e;
        } else if (!occurrence.recurrenceID || recurrenceInstant(e, zones) == *occurrence.recurrenceID) {
            icalcomponent_remove_component(calendar_, e);
            icalcomponent_free(e);
            found = true;
        }
    }
    // Removing the whole event reaches this point with its overrides already gone, so nothing of
    // the uid is left.
    if (master && (!occurrence.recurrenceID || !isRecurringMaster(master))) {
        icalcomponent_remove_component(calendar_, master);
        icalcomponent_free(master);
        return;
    }
    if (master) {
        ZonedTime seriesStart = propertyTime(master, ICAL_DTSTART_PROPERTY, zones);
        bool asDate = seriesStart.time.is_date != 0;
        // The rule would still produce the occurrence after its override is gone. For a weekly
        // series, removing 11 March adds an EXDATE for that start, and the other weeks stay.
        icalcomponent_add_property(master, timeProperty(ICAL_EXDATE_PROPERTY, *occurrence.recurrenceID, asDate,
                                                        startZone(master, zones)));
        return;
    }
    // A file may hold an override without its master; having removed that override is enough, and
    // only finding neither is an error.
    if (!found)
        throw ICalError(localized("The event is not in the file."));
}
} // namespace ovra
