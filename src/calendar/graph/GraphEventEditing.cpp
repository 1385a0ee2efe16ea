// The editing operations of GraphCalendarClient.
#include "calendar/CalendarError.h"
#include "calendar/EventDraft.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/graph/GraphCalendarClient.h"
#include "calendar/graph/GraphEventConversion.h"
#include "calendar/graph/GraphRecords.h"
#include "platform/Localized.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ovra {

namespace {

// Reads the meeting out of the reply to an edit that Graph has already answered. An empty body, a
// body that doesn't decode and an event that meetingFromGraph drops all give nothing instead of an
// exception, so an unreadable reply isn't reported as a failed edit.
std::optional<Meeting> fromReply(const std::string& body, const CalendarInfo& calendar, const Account& account)
{
    if (body.empty())
        return std::nullopt;
    try {
        return meetingFromGraph(MSEvent::decode(body), calendar, account.email);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns a reference into the meeting, so it is valid only as long as that meeting; the callers
// copy it into a string of their own. They call it before anything is sent, so a meeting without
// an id is refused with no request made.
const std::string& requireEventID(const Meeting& meeting, const char* refusal)
{
    if (!meeting.eventID)
        throw CalendarError(0, localized(refusal), CalendarProvider::Microsoft);
    return *meeting.eventID;
}

} // namespace

Task<std::optional<Meeting>> GraphCalendarClient::create(EventDraft draft, CalendarInfo calendar, Account account)
{
    nlohmann::json body = draft.graphBody(true);
    // An online meeting is requested only when the draft wants one and the calendar names a
    // provider; otherwise the event is created without one.
    if (draft.addMeet && calendar.onlineMeetingProvider) {
        body["isOnlineMeeting"] = true;
        body["onlineMeetingProvider"] = *calendar.onlineMeetingProvider;
    }
    // For a Graph calendar, googleID carries the id that Graph's own path expects.
    std::string url = base_ + "/me/calendars/" + encodeID(calendar.googleID) + "/events";
    std::string method = "POST", payload = body.dump();
    std::string reply = co_await request(method, url, payload, account);
    co_return fromReply(reply, calendar, account);
}

Task<std::optional<Meeting>> GraphCalendarClient::update(Meeting meeting, EventDraft draft, CalendarInfo calendar,
                                                         Account account)
{
    std::string event = requireEventID(meeting, "This event can't be changed.");
    // Only what changed: Graph keeps more than a draft holds (a structured location, HTML notes).
    nlohmann::json changes = draft.graphChanges(meeting);
    // With nothing changed, no request is made, and the caller gets the same empty result as for
    // an unreadable reply.
    if (changes.empty())
        co_return std::nullopt;
    std::string method = "PATCH", url = base_ + "/me/events/" + encodeID(event), payload = changes.dump();
    std::string reply = co_await request(method, url, payload, account);
    co_return fromReply(reply, calendar, account);
}

Task<void> GraphCalendarClient::remove(Meeting meeting, bool notify, Account account)
{
    std::string event = requireEventID(meeting, "This event can't be deleted.");
    // The user's own guest entry doesn't count: a meeting whose only guest is the user has nobody
    // to notify.
    bool others = std::any_of(meeting.guests.begin(), meeting.guests.end(), [](auto& g) { return !g.isSelf; });
    std::string url = base_ + "/me/events/" + encodeID(event);
    // Named first: GCC 12 mishandles literals inside co_await expressions.
    bool cancel = notify && meeting.isOrganizer && others;
    // Only an organizer can cancel for the others, so all three conditions must hold for the POST
    // to "/cancel"; in every other case the event is deleted and no payload is sent.
    std::string method = cancel ? "POST" : "DELETE";
    std::string target = cancel ? url + "/cancel" : url;
    std::optional<std::string> payload;
    if (cancel)
        payload = nlohmann::json{{"comment", ""}}.dump();
    co_await request(method, target, payload, account);
}

Task<std::optional<Meeting>> GraphCalendarClient::respond(Meeting meeting, Meeting::Response answer,
                                                          CalendarInfo calendar, Account account)
{
    std::string event = requireEventID(meeting, "This event can't be answered.");
    const char* action = nullptr;
    // Each answer maps to the last part of Graph's action path. NeedsAction has no such action and
    // throws before any request, so action is set whenever the switch is left.
    switch (answer) {
    case Meeting::Response::Accepted: action = "accept"; break;
    case Meeting::Response::Tentative: action = "tentativelyAccept"; break;
    case Meeting::Response::Declined: action = "decline"; break;
    case Meeting::Response::NeedsAction:
        throw CalendarError(0, localized("Outlook can't un-answer an invitation."), CalendarProvider::Microsoft);
    }
    std::string url = base_ + "/me/events/" + encodeID(event);
    std::string post = "POST", get = "GET";
    std::string target = url + "/" + action;
    std::string payload = nlohmann::json{{"sendResponse", true}}.dump();
    co_await request(post, target, payload, account);
    // The answer's own reply is not used, so the event is read again, limited to selectFields, to
    // return the meeting with its new response.
    std::string reread = url + "?$select=" + selectFields;
    std::string reply = co_await request(get, reread, std::nullopt, account);
    co_return meetingFromGraph(MSEvent::decode(reply), calendar, account.email);
}

} // namespace ovra
