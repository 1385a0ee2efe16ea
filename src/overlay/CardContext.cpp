/*
 * Builds the line of details a meeting card shows and decides whether a meeting can be joined,
 * reading the context without changing it.
 */
#include "overlay/CardContext.h"

#include "calendar/DateFormats.h"
#include "platform/Workspace.h"

namespace ovra {

std::string CardContext::detailLine() const
{
    std::string line = DateFormats::range(meeting.start, meeting.end);
    const char* separator = "  \u00b7  ";
    if (options.showAttendees && meeting.attendeeCount > 1)
        line += separator + std::to_string(meeting.attendeeCount) + " people";
    if (options.showCalendar)
        line += separator + meeting.calendarName;
    return line;
}

bool CardContext::canJoin(const Meeting& meeting)
{
    // The link is tested first, since an absent one must not be dereferenced.
    return meeting.joinURL && Workspace::isOpenable(*meeting.joinURL);
}

bool CardContext::hasJoin() const { return canJoin(meeting); }

} // namespace ovra
