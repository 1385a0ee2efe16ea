#pragma once
#include "calendar/Meeting.h"

#include <optional>
#include <string>

namespace ovra {

struct Account;
struct MSCalendar;
struct MSEvent;

// Graph's reply texts: "accepted" and "organizer" are accepted, "tentativelyAccepted" tentative,
// "declined" declined, anything else (or nothing) needs an answer.
Meeting::Response responseFromGraph(const std::optional<std::string>& text);

// A Graph calendar of the account as the application's calendar.
CalendarInfo calendarFromGraph(const MSCalendar& calendar, const Account& account);

// A Graph event of the calendar as a meeting; nothing when it is cancelled or a timed event whose
// start or end can't be read. accountEmail is the signed-in user's address.
std::optional<Meeting> meetingFromGraph(const MSEvent& event, const CalendarInfo& calendar,
                                        const std::string& accountEmail);

} // namespace ovra
