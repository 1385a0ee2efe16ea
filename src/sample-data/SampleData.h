#pragma once

#include "board/BoardRecords.h"
#include "calendar/Meeting.h"
#include "platform/MainLoop.h"

#include <vector>

namespace ovra {

// The believable calendar and board that the captures and the performance suite show, the same
// whoever runs them and on whatever day. Stateless: every call builds a new value.
namespace SampleData {

// The one sample account's placeholder address.
extern const char* const account;
// The video link of every sample meeting that has one (a Google Meet link).
extern const char* const videoLink;

// "Work", "Team" and "Home" of the sample account.
const std::vector<CalendarInfo>& calendars();

// About five weeks of meetings around `now` in generation order: "next" seven minutes ahead, three
// all-day events and a working week repeated from two weeks back to three weeks ahead.
std::vector<Meeting> meetings(SystemTime now);

// A board of exactly `tasks` tasks, `notes` notes and four labels, dated from `now`'s day.
BoardRecords::Stored board(int tasks, int notes, SystemTime now);
// The same for the current time.
BoardRecords::Stored board(int tasks, int notes);

} // namespace SampleData

} // namespace ovra
