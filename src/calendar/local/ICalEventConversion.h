#pragma once
#include "calendar/Meeting.h"
#include "calendar/local/LocalEvent.h"

#include <optional>

namespace ovra {

// One occurrence of a local calendar's event as a meeting of that calendar; nothing for a cancelled
// occurrence.
std::optional<Meeting> meetingFromLocalEvent(const LocalEvent& event, const CalendarInfo& calendar);

// A participant's e-mail: its address without a "mailto:" prefix (in any letter case), percent-decoded.
std::string participantEmail(const LocalParticipant& participant);

} // namespace ovra
