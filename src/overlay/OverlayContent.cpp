/*
 * Wraps each kind of overlay content in its own variant alternative, whose position is what kind()
 * reads back.
 */
#include "overlay/OverlayContent.h"

namespace ovra {

OverlayContent OverlayContent::meeting(Meeting meeting, std::optional<Meeting> previous)
{
    return {MeetingShown{std::move(meeting), std::move(previous)}};
}

OverlayContent OverlayContent::welcome(std::optional<std::string> email, int calendarCount, std::optional<Meeting> next)
{
    return {Welcome{std::move(email), calendarCount, std::move(next)}};
}

OverlayContent OverlayContent::menu(View view) { return {Menu{std::move(view)}}; }

OverlayContent OverlayContent::onboarding(View view) { return {Onboarding{std::move(view)}}; }

// Null for other kinds. The pointer leads into this content, so it must not be used after the
// content changes or goes.
const Meeting* OverlayContent::shownMeeting() const
{
    auto* m = std::get_if<MeetingShown>(&value);
    return m ? &m->meeting : nullptr;
}

} // namespace ovra
