#pragma once
#include "calendar/CalendarClient.h"
#include "platform/Task.h"

#include <optional>
#include <string>

namespace ovra {

// Microsoft Graph v1.0 for one Microsoft account: its calendars, their calendar views, and the
// authorised request that every Graph call goes through (one repeat with a fresh token after 401).
class GraphCalendarClient {
public:
    static constexpr const char* prefer = "outlook.timezone=\"UTC\", outlook.body-content-type=\"text\"";
    static constexpr const char* selectFields =
        "id,iCalUId,subject,body,start,end,isAllDay,isCancelled,location,attendees,organizer,isOrganizer,"
        "responseStatus,onlineMeeting,webLink,showAs,type,seriesMasterId";

    GraphCalendarClient(GoogleAuth& tokens, std::string base = CalendarClient::graphBase);

    Task<AccountFetch> fetch(Account account, TimeRange range, CalendarSource::EnableTest isEnabled);
    Task<std::vector<Meeting>> events(CalendarInfo calendar, Account account, TimeRange range);
    // The body of a 2xx reply (maybe empty); CalendarError for any other status. jsonBody is sent as
    // "application/json".
    Task<std::string> request(std::string method, std::string url, std::optional<std::string> jsonBody,
                              Account account, bool retry = true);

    // Event editing; an update sends only the fields that changed, an answer uses the reply actions.
    Task<std::optional<Meeting>> create(EventDraft draft, CalendarInfo calendar, Account account);
    Task<std::optional<Meeting>> update(Meeting meeting, EventDraft draft, CalendarInfo calendar, Account account);
    Task<void> remove(Meeting meeting, bool notify, Account account);
    Task<std::optional<Meeting>> respond(Meeting meeting, Meeting::Response answer, CalendarInfo calendar,
                                         Account account);

    // Letters, digits and "-._~" stay; everything else is percent-encoded.
    static std::string encodeID(const std::string& id);

private:
    // Next links come from the service; the token only goes back to the service's own origin.
    bool sameOrigin(const std::string& url) const;

    GoogleAuth& tokens_;
    std::string base_;
};

} // namespace ovra
