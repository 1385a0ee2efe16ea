/*
 * Declares the CalendarEditor that the scheduler can use without knowing CalendarClient: edits go
 * to the client, the question of edit rights to the account list.
 */
#pragma once
#include "calendar/CalendarEditor.h"

namespace ovra {

// Forward declarations are enough, as the class holds only references to these two.
class CalendarAuth;
class CalendarClient;

// The scheduler's editor over the calendar client and the signed-in accounts.
class CalendarClientEditor final : public CalendarEditor {
public:
    CalendarClientEditor(CalendarClient& client, const CalendarAuth& auth) : client_(client), auth_(auth) {}
    bool accountCanEdit(const std::string& accountID) const override;
    Task<std::optional<Meeting>> create(EventDraft draft, CalendarInfo calendar) override;
    Task<std::optional<Meeting>> update(Meeting meeting, EventDraft draft, bool notify, CalendarInfo calendar) override;
    Task<void> remove(Meeting meeting, bool notify) override;
    Task<std::optional<Meeting>> respond(Meeting meeting, Meeting::Response answer, CalendarInfo calendar) override;

private:
    // Neither object is owned; both must outlive this editor.
    CalendarClient& client_;
    const CalendarAuth& auth_;
};

} // namespace ovra
