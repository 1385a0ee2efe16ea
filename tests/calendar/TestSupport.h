/*
 * Builds times, meetings and calendars with fixed defaults, so a test states only the values it
 * cares about.
 */
#pragma once
#include "calendar/Meeting.h"

#include <chrono>
#include <string>

namespace ovra::test {

// An instant from "yyyy-MM-ddTHH:mm:ss" plus an offset such as "Z" or "+01:00".
inline SystemTime at(const std::string& text)
{
    // Text that can't be parsed throws, so a mistyped time stops the test instead of giving a
    // wrong instant.
    auto t = Meeting::parse(text);
    if (!t)
        throw std::runtime_error("bad test time " + text);
    return *t;
}

inline Meeting meeting(std::string id, SystemTime start, Duration length = std::chrono::minutes(30))
{
    Meeting m;
    m.id = std::move(id);
    m.title = m.id;
    m.start = start;
    m.end = start + length;
    m.calendarName = "Work";
    m.calendarGoogleID = "work";
    m.accountID = "ana@example.com";
    // Joins accountID and calendarGoogleID with "|", so changing either in a test means changing
    // this too.
    m.calendarID = "ana@example.com|work";
    m.triggersOverlay = true;
    return m;
}

inline CalendarInfo calendar(std::string googleID, bool primary = false, bool selected = true,
                             std::string account = "ana@example.com")
{
    CalendarInfo c;
    c.googleID = std::move(googleID);
    c.accountID = std::move(account);
    c.name = c.googleID;
    c.isPrimary = primary;
    c.googleSelected = selected;
    return c;
}

} // namespace ovra::test
