#pragma once

#include "calendar/EventDraft.h"
#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

class Scheduler;

// One meeting's popover: its details, guests and the user's reply, join and open-in-provider, and
// (where the account may edit) editing in place and deleting, asking first whether to tell the
// guests. Every change goes through the scheduler of the editing slot.
struct EventPopover {
    enum class Mode { Detail, Edit, ConfirmDelete };
    static constexpr int shortGuestList = 6;
    static constexpr double subtleJoinSeconds = 900;

    Meeting meeting;
    OverlayTheme theme;
    std::function<void()> dismiss;  // closes the popover
    std::function<void()> onClose;  // after leaving for another application

    View body() const;

    // The account kind by the id's prefix.
    static bool isMicrosoft(const Meeting& m) { return m.accountID.rfind("ms:", 0) == 0; }
    static bool isMac(const Meeting& m) { return m.accountID.rfind("mac:", 0) == 0; }
    // "1 guest", "7 guests".
    static std::string guestCount(size_t count);
    // Whether saving asks "Send an update to the guests?": a Google event with another guest.
    static bool saveAsks(const Meeting& m);
    // Whether deleting asks: the organiser of an event with another guest, not on a local calendar.
    static bool deleteAsks(const Meeting& m);
    // The open button shows only for a link the workspace will open.
    static bool offersOpen(const Meeting& m);
    // What save sends: the meeting as the scheduler has it now, with only the fields the user
    // changed from the draft the form started with; fields changed elsewhere meanwhile stay.
    static EventDraft changesOnto(const EventDraft& started, const EventDraft& edited, const EventDraft& current);
    // The meeting with the user's answer shown (their guest entry and their response).
    static Meeting answered(Meeting m, Meeting::Response answer);
};

} // namespace ovra
