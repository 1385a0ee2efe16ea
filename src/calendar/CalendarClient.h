#pragma once
#include "calendar/CalendarSource.h"
#include "calendar/Meeting.h"
#include "platform/Task.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

struct Account;
struct EventDraft;
class CalendarAuth;
class GoogleAuth;

// What one account's source answers: all its calendars, the meetings of the enabled ones, and one
// text (and calendar key) per calendar that failed.
struct AccountFetch {
    std::vector<CalendarInfo> calendars;
    std::vector<Meeting> meetings;
    std::vector<std::string> failures;
    std::vector<std::string> failedCalendars;
};

// The calendar client: the fetch over every account, and the Google Calendar v3 source with its
// authorised GET (one repeat with a fresh token after 401).
class CalendarClient final : public CalendarSource {
public:
    static constexpr const char* googleBase = "https://www.googleapis.com/calendar/v3";
    static constexpr const char* graphBase = "https://graph.microsoft.com/v1.0";
    // Pages read per calendar: while fewer meetings than this have been gathered.
    static constexpr size_t meetingLimit = 5000;
    // Pages of a calendar list followed at most.
    static constexpr int listPageLimit = 20;

    CalendarClient(CalendarAuth& auth, GoogleAuth& tokens, std::string base = googleBase,
                   std::string graph = graphBase);

    bool hasAccounts() const override;
    bool hasMacCalendars() const override;
    // Accounts one after another in list order; never fails as a whole.
    Task<CalendarFetch> fetch(TimeRange range, EnableTest isEnabled) override;

    // One Google account. Throws when its calendars can't be listed or no token can be had.
    Task<AccountFetch> fetch(Account account, TimeRange range, EnableTest isEnabled);
    // One Google calendar's meetings in the range, all pages; throws on any failed page.
    Task<std::vector<Meeting>> events(CalendarInfo calendar, Account account, TimeRange range);
    // The body of a 200 reply; CalendarError for any other status.
    Task<std::string> get(std::string url, Account account, bool retry = true);

    // Event editing for the calendar's (or meeting's) account: Google here, Microsoft through Graph,
    // the computer's own calendars through MacCalendars. Refusals are CalendarError with status 0.
    Task<std::optional<Meeting>> create(EventDraft draft, CalendarInfo calendar);
    Task<std::optional<Meeting>> update(Meeting meeting, EventDraft draft, bool notify, CalendarInfo calendar);
    Task<void> remove(Meeting meeting, bool notify);
    // Changes only the user's own answer.
    Task<std::optional<Meeting>> respond(Meeting meeting, Meeting::Response answer, CalendarInfo calendar);

    // The signed-in account with the id; throws AuthError::notSignedIn.
    Account account(const std::string& id) const;
    std::string eventURL(const std::string& calendar, const std::optional<std::string>& event,
                         const std::vector<std::pair<std::string, std::string>>& query) const;

    const std::string& base() const { return base_; }

    // A calendar or event id as one path segment (letters, digits and "-._~@" stay).
    static std::string encodeID(const std::string& id);
    // "2026-01-05T09:00:00Z".
    static std::string isoTime(SystemTime time);
    // Primary calendars first, then by lower-cased name; ties keep their order.
    static void sortCalendars(std::vector<CalendarInfo>& calendars);
    // Reads every enabled calendar's events at once; a calendar that fails adds its line and id to
    // the result's failures instead of failing the account.
    static Task<AccountFetch> gatherEvents(std::vector<CalendarInfo> calendars, EnableTest isEnabled,
                                           std::function<Task<std::vector<Meeting>>(const CalendarInfo&)> events);

private:
    // An authorised Google write (one repeat with a fresh token after 401); the reply's event, if any.
    Task<std::string> send(std::string method, std::string url, std::optional<std::string> body, Account account,
                           bool retry = true);

    CalendarAuth& auth_;
    GoogleAuth& tokens_;
    std::string base_;
    std::string graph_;
};

} // namespace ovra
