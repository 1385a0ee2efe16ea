/*
 * Holds the user's version of an event and converts it between a Meeting and what each calendar
 * service takes. The constructor reads a Meeting, newOn() proposes a fresh half hour, and body(),
 * graphBody(), graphChanges() and apply() write the result for Google, Graph and local events. An
 * all-day draft ends within its last day, whereas the written forms end at the following midnight;
 * dayRange() makes that step for all of them.
 */
#include "calendar/EventDraft.h"

#include "calendar/LocalCalendar.h"
#include "calendar/local/LocalEvent.h"

#include <nlohmann/json.hpp>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace ovra {

namespace {

// Stands for an empty title in a Meeting, so the constructor turns it back into a blank field.
constexpr const char* noTitle = "(No title)";

UDate toUDate(SystemTime t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

SystemTime fromUDate(UDate d)
{
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double, std::milli>(d)));
}

// Calendar set to t in the default time zone. Errors collect in status, which the caller checks
// where it matters.
std::unique_ptr<icu::GregorianCalendar> calendarAt(SystemTime t, UErrorCode& status)
{
    auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    cal->setTime(toUDate(t), status);
    return cal;
}

// Local wall-clock text, "yyyy-MM-dd" or "yyyy-MM-dd'T'HH:mm:ss".
std::string localText(SystemTime t, bool withTime)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(t, status);
    char buffer[32];
    if (withTime)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", cal->get(UCAL_YEAR, status),
                      cal->get(UCAL_MONTH, status) + 1, cal->get(UCAL_DATE, status), cal->get(UCAL_HOUR_OF_DAY, status),
                      cal->get(UCAL_MINUTE, status), cal->get(UCAL_SECOND, status));
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", cal->get(UCAL_YEAR, status), cal->get(UCAL_MONTH, status) + 1,
                      cal->get(UCAL_DATE, status));
    return buffer;
}

// UTC text ending in Z, cut to whole seconds.
std::string internetDate(SystemTime t)
{
    std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// Strips ASCII white space at both ends. For " Lunch " a is 1 and the last match 5, so five
// characters are kept; text of nothing but space gives an empty string.
std::string trimmed(const std::string& s)
{
    const char* space = " \t\r\n\v\f";
    size_t a = s.find_first_not_of(space);
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(space) - a + 1);
}

} // namespace

EventDraft::EventDraft(const Meeting& meeting)
    : title(meeting.title == noTitle ? std::string() : meeting.title),
      start(meeting.start),
      end(meeting.end),
      isAllDay(meeting.isAllDay),
      location(meeting.location.value_or("")),
      notes(meeting.rawDescription.value_or(""))
{
    if (isAllDay) {
        // The meeting's end is the midnight after its last day; the draft's end lies in the last day.
        SystemTime lastDay = LocalCalendar::addDays(LocalCalendar::startOfDay(end), -1);
        // For 3 May 00:00 to 5 May 00:00 the draft's end becomes 4 May. An end that isn't a
        // midnight stays as it is, and so does one whose step back would land before the first
        // day, such as an event of zero length.
        if (LocalCalendar::startOfDay(end) == end && lastDay >= LocalCalendar::startOfDay(start))
            end = lastDay;
    }
}

// Proposes 30 minutes: from the next half hour if the day is today, otherwise from 9:00 on that
// day.
EventDraft EventDraft::newOn(SystemTime on, SystemTime now)
{
    EventDraft d;
    UErrorCode status = U_ZERO_ERROR;
    if (LocalCalendar::sameDay(on, now)) {
        auto cal = calendarAt(now, status);
        int minute = cal->get(UCAL_MINUTE, status);
        cal->set(UCAL_SECOND, 0);
        cal->set(UCAL_MILLISECOND, 0);
        // The step is never zero: 10:12 goes to 10:30, 10:30 to 11:00, and 23:45 to midnight of
        // the next day, as add() carries over.
        cal->add(UCAL_MINUTE, minute <= 29 ? 30 - minute : 60 - minute, status);
        d.start = U_SUCCESS(status) ? fromUDate(cal->getTime(status)) : now;
        if (U_FAILURE(status))
            d.start = now;
    } else {
        auto cal = calendarAt(on, status);
        // Settles the cases where a clock change skips or repeats 9:00: take the next valid time,
        // or the first of the two.
        cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        int y = cal->get(UCAL_YEAR, status), m = cal->get(UCAL_MONTH, status), day = cal->get(UCAL_DATE, status);
        // Clears the time of day left over from "on", milliseconds included, before the date is
        // set again. The month goes back in as ICU gave it, so it needs no + 1.
        cal->clear();
        cal->set(y, m, day, 9, 0, 0);
        UDate at = cal->getTime(status);
        d.start = U_SUCCESS(status) ? fromUDate(at) : on;
    }
    d.end = d.start + std::chrono::seconds(1800);
    return d;
}

std::string EventDraft::writtenTitle() const { return trimmed(title); }

// Whole days covered, with an exclusive end. An end before the start counts as the start's day, so
// the range is at least one day long.
EventDraft::DayRange EventDraft::dayRange() const
{
    SystemTime first = LocalCalendar::startOfDay(start);
    SystemTime last = std::max(LocalCalendar::startOfDay(end), first);
    return {first, LocalCalendar::addDays(last, 1)};
}

SystemTime EventDraft::eventStart() const { return isAllDay ? dayRange().firstDay : start; }

SystemTime EventDraft::eventEnd() const { return isAllDay ? dayRange().dayAfterLast : end; }

// The Google form, used for both creating and patching. Guests and conference data are left out,
// so a patch doesn't touch them.
nlohmann::json EventDraft::body() const
{
    nlohmann::json b;
    b["summary"] = writtenTitle();
    b["location"] = location;
    b["description"] = notes;
    if (isAllDay) {
        DayRange range = dayRange();
        // The null removes the other form: when a patch turns a timed event into an all-day one,
        // the old dateTime must not remain beside the date. The timed branch clears date in the
        // same way.
        b["start"] = {{"date", localText(range.firstDay, false)}, {"dateTime", nullptr}};
        b["end"] = {{"date", localText(range.dayAfterLast, false)}, {"dateTime", nullptr}};
    } else {
        std::string zone = LocalCalendar::zoneID();
        b["start"] = {{"dateTime", internetDate(start)}, {"timeZone", zone}, {"date", nullptr}};
        b["end"] = {{"dateTime", internetDate(end)}, {"timeZone", zone}, {"date", nullptr}};
    }
    return b;
}

// Graph takes wall-clock text plus a zone name instead of a UTC instant, so both must come from
// the same local zone. All-day events run from midnight to midnight through eventStart() and
// eventEnd().
nlohmann::json EventDraft::graphBody(bool includeNotes) const
{
    nlohmann::json b;
    b["subject"] = writtenTitle();
    b["location"] = {{"displayName", location}};
    b["isAllDay"] = isAllDay;
    if (includeNotes)
        b["body"] = {{"contentType", "text"}, {"content", notes}};
    std::string zone = LocalCalendar::zoneID();
    b["start"] = {{"dateTime", localText(eventStart(), true)}, {"timeZone", zone}};
    b["end"] = {{"dateTime", localText(eventEnd(), true)}, {"timeZone", zone}};
    return b;
}

// Compares with a draft built from the same meeting, so the constructor's own adjustments don't
// show up as edits. A mere change of title gives an object with just "subject"; no change gives an
// empty object.
nlohmann::json EventDraft::graphChanges(const Meeting& meeting) const
{
    EventDraft before(meeting);
    nlohmann::json all = graphBody(notes != before.notes);
    nlohmann::json out = nlohmann::json::object();
    if (writtenTitle() != before.writtenTitle())
        out["subject"] = all["subject"];
    if (location != before.location)
        out["location"] = all["location"];
    if (notes != before.notes)
        out["body"] = all["body"];
    // The all-day flag, start and end travel together, since a new flag changes what the two times
    // mean.
    if (isAllDay != before.isAllDay || eventStart() != before.eventStart() || eventEnd() != before.eventEnd()) {
        out["isAllDay"] = all["isAllDay"];
        out["start"] = all["start"];
        out["end"] = all["end"];
    }
    return out;
}

// Empty location and notes are stored as no value. With includeNotes false the event keeps the
// notes it had.
void EventDraft::apply(LocalEvent& event, bool includeNotes) const
{
    event.title = writtenTitle();
    event.isAllDay = isAllDay;
    event.start = eventStart();
    event.end = eventEnd();
    event.location = location.empty() ? std::nullopt : std::optional<std::string>(location);
    if (includeNotes)
        event.notes = notes.empty() ? std::nullopt : std::optional<std::string>(notes);
}

} // namespace ovra
