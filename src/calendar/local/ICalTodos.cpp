/*
 * Lists the open to-dos of a parsed iCalendar document and completes one of them in place.
 * openTodos and complete walk the same VTODO components and put them to the same test, open and
 * without a RECURRENCE-ID, so a listed to-do can be found again by its UID. Completing a recurring
 * to-do moves it to its next occurrence and leaves it open; one with no further occurrence is
 * marked completed. Changes are made in the component tree, and nothing here writes a file.
 */
#include "calendar/local/ICalParts.h"

#include <optional>

namespace ovra {

namespace {

using namespace ical;

std::vector<icalcomponent*> todosOf(icalcomponent* calendar)
{
    return componentsOf(calendar, ICAL_VTODO_COMPONENT);
}

// A COMPLETED property settles it before STATUS is looked at, so a to-do with both COMPLETED and
// NEEDS-ACTION counts as closed. With neither property it is open.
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
    // The duration is added as plain seconds: DTSTART 09:00 with PT1H30M adds 5400 and gives
    // 10:30.
    return fromTimeT(toTimeT(start.instant()) + icaldurationtype_as_int(d));
}

icaltimetype utcTime(SystemTime t) { return icaltime_from_timet_with_zone(toTimeT(t), 0, utcZone()); }

void replace(icalcomponent* todo, icalproperty* property)
{
    // The old properties of the kind go first, as removing them after the add would take the new
    // one too.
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
    // A to-do may have only a DUE; the rule is then stepped from that.
    ZonedTime& anchor = start.present() ? start : due;
    if (!anchor.present())
        return false;
    icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    icalrecur_iterator* it = icalrecur_iterator_new(recurrence, anchor.time);
    if (!it)
        return false;
    icaltimetype next = icaltime_null_time();
    int steps = 0;
    // Times up to the anchor are passed over. Reaching the step limit leaves `next` null, which
    // counts as no further occurrence.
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
    // COUNT=5 becomes COUNT=4, or the series would run one occurrence past its end. A rule without
    // COUNT has 0 here and stays as it is.
    if (recurrence.count > 0) {
        // The series now starts one occurrence later.
        recurrence.count -= 1;
        icalproperty_set_rrule(rule, recurrence);
    }
    // Start and due move by the same amount, which keeps the gap between them: weekly, a start on
    // the 1st and due on the 3rd become the 8th and the 10th.
    icaldurationtype shift = icaltime_subtract(next, anchor.time);
    auto moved = [&](icalproperty_kind kind, ZonedTime& t) {
        if (!t.present())
            return;
        icalproperty* p = icalcomponent_get_first_property(todo, kind);
        icaltimetype value = icaltime_add(t.time, shift);
        // A DATE must stay a DATE after the shift, not turn into a time of day.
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
    // One table for the whole pass, so a TZID shared by many to-dos is resolved once.
    FileZones zones(zones_);
    for (icalcomponent* todo : todosOf(calendar_)) {
        if (!isOpen(todo) || icalcomponent_get_first_property(todo, ICAL_RECURRENCEID_PROPERTY))
            continue;
        LocalTodo t;
        t.uid = uidOf(todo);
        t.title = textProperty(todo, ICAL_SUMMARY_PROPERTY).value_or("");
        t.due = dueOf(todo, zones);
        // Read again because dueOf gives only the instant, not whether DUE was a DATE. A due
        // worked out from DTSTART and DURATION leaves dueIsDay false.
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
        // A series that could advance keeps its open status and gets only a new LAST-MODIFIED.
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

} // namespace ovra
