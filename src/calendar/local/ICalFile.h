#pragma once
#include "calendar/local/LocalEvent.h"
#include "calendar/local/LocalTodo.h"

#include <stdexcept>
#include <string>
#include <vector>

struct icalcomponent_impl;

namespace ovra {

class ICalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One iCalendar document (a VCALENDAR, as in one .ics file of a calendar folder), read and changed
// through libical. Times with a TZID use the file's VTIMEZONE, else the system's zone of that name;
// floating times are read in the current zone.
class ICalFile {
public:
    // Throws ICalError when the text isn't an iCalendar document.
    explicit ICalFile(const std::string& text);
    ~ICalFile();
    ICalFile(ICalFile&& other) noexcept;
    ICalFile& operator=(ICalFile&& other) noexcept;
    ICalFile(const ICalFile&) = delete;
    ICalFile& operator=(const ICalFile&) = delete;

    // A document with one new event: its uid, title, times, all-day flag, location and notes.
    static ICalFile newEvent(const LocalEvent& event);

    bool holds(const std::string& uid) const;
    bool hasEvents() const;

    // What a reading passed over, for the reader to log (once per file) and count.
    struct Reading {
        int unreadableEvents = 0;               // events left out for a missing or malformed start
        std::vector<std::string> unknownZones;  // zone names read as the local zone instead
        bool expansionCapped = false;           // a series stopped at the expansion cap
    };

    // Appends the occurrences that overlap [from, to): recurring series expanded (RRULE, RDATE,
    // EXDATE) with their RECURRENCE-ID overrides merged. An occurrence starting at `from` counts even
    // when it is empty, and never ends before it starts (an end before the start is ignored).
    // Participants whose address is one of `selfAddresses` (lower-case, without "mailto:") are the
    // current user. Zones named the Windows way (an id or Outlook's display form) are read as the
    // matching system zone.
    Reading occurrences(SystemTime from, SystemTime to, const std::vector<std::string>& selfAddresses,
                        std::vector<LocalEvent>& out) const;

    // What `change` writes besides the title, all-day flag, times and location.
    struct ChangeOptions {
        bool notes = false;
    };
    // Writes the occurrence's title, all-day flag, times, location (and notes, when asked) onto its
    // event: a single event itself, an occurrence of a series its override (made from the series
    // when missing). Throws ICalError when the document doesn't hold that occurrence.
    void change(const LocalEvent& occurrence, ChangeOptions options);
    // Removes one occurrence: a single event leaves the document; an occurrence of a series gets an
    // EXDATE in the series (and loses its override). Throws ICalError when it isn't there.
    void remove(const LocalEvent& occurrence);

    // The to-dos still open: STATUS absent, NEEDS-ACTION or IN-PROCESS, and no COMPLETED.
    std::vector<LocalTodo> openTodos() const;
    bool hasTodos() const;
    // Ticks the to-do off at `now` (STATUS, COMPLETED, PERCENT-COMPLETE and LAST-MODIFIED; the rest
    // kept). A recurring one moves to its next occurrence instead, while it has one. Throws ICalError
    // when the document holds no open to-do with that uid.
    void complete(const std::string& uid, SystemTime now);

    std::string text() const;

private:
    explicit ICalFile(icalcomponent_impl* calendar) : calendar_(calendar) {}
    icalcomponent_impl* calendar_ = nullptr;
    // The calendar's VTIMEZONEs, in the file's order, held apart from it: libical frees the zones a
    // component holds in time quadratic in their number.
    std::vector<icalcomponent_impl*> zones_;
};

} // namespace ovra
