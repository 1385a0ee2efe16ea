// The editing entry points of CalendarClient: Google Calendar writes, and the hand-over to Graph and
// to the computer's own calendars.
#include "calendar/CalendarClient.h"
#include "calendar/CalendarError.h"
#include "calendar/EventDraft.h"
#include "calendar/ReplyCaps.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "calendar/google/GoogleRecords.h"
#include "calendar/graph/GraphCalendarClient.h"
#include "calendar/local/MacCalendars.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Localized.h"
#include "platform/RandomUUID.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {

constexpr const char* cantChange = "This event can't be changed.";
constexpr const char* cantDelete = "This event can't be deleted.";
constexpr const char* cantAnswer = "This event can't be answered.";
constexpr const char* answerLocally = "Answer this invitation in your calendar program.";

// An account without a kind counts as Google, so it takes the path that leaves the switch
// statements below.
CalendarProvider kindOf(const Account& account) { return account.kind.value_or(CalendarProvider::Google); }

// Turns the event in a write's reply into a Meeting of the given calendar. send() has already
// thrown if the write was refused, so nullopt here means that the change was accepted but its
// reply couldn't be decoded.
std::optional<Meeting> fromReply(const std::string& body, const CalendarInfo& calendar)
{
    auto event = GEvent::decodeReply(body);
    if (!event)
        return std::nullopt;
    return Meeting::fromGoogle(*event, calendar);
}

// Stops an edit that has no event to address, before any event URL is built. The result refers
// into the meeting and is valid no longer than that object; the callers copy it.
const std::string& requireEventID(const Meeting& meeting, const char* refusal)
{
    if (!meeting.eventID)
        throw CalendarError(0, localized(refusal), CalendarProvider::Google);
    return *meeting.eventID;
}

} // namespace

// Sends one request with the account's bearer token and returns the body of a 2xx reply; another
// status becomes a CalendarError. A 401 with retry set makes it call itself once with retry false,
// so a second 401 is thrown instead of looping.
Task<std::string> CalendarClient::send(std::string method, std::string url, std::optional<std::string> body,
                                       Account account, bool retry)
{
    // The flag is false on the first attempt and true on the repeat, when the token used before
    // has just been refused.
    std::string token = co_await tokens_.validAccessToken(account, !retry);
    HttpRequest request;
    // Method, URL and body are copied into the request, not moved, because the repeat after a 401
    // needs them again.
    request.method = method;
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = accountReplyMaxBytes;
    request.headers = {{"Authorization", "Bearer " + token}};
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = *body;
    }
    HttpResponse response = co_await tokens_.http().send(std::move(request));
    if (response.status == 401 && retry)
        co_return co_await send(std::move(method), std::move(url), std::move(body), std::move(account), false);
    if (response.status >= 200 && response.status < 300)
        co_return std::move(response.body);
    // The body ends up in the error's message, so one that isn't valid UTF-8 is replaced by an
    // empty string and the status alone tells what happened.
    throw CalendarError(response.status, isValidUTF8(response.body) ? response.body : std::string(),
                        CalendarProvider::Google);
}

// The calendar's account decides who does the work: Graph and the Mac calendars take the draft as
// it is, while Google leaves the switch and gets a JSON body built here.
Task<std::optional<Meeting>> CalendarClient::create(EventDraft draft, CalendarInfo calendar)
{
    Account owner = account(calendar.accountID);
    switch (kindOf(owner)) {
    case CalendarProvider::Microsoft: {
        // This client is a local of the coroutine, so it lives until the awaited call has
        // finished.
        GraphCalendarClient graph(tokens_, graph_);
        co_return co_await graph.create(draft, calendar, owner);
    }
    case CalendarProvider::Apple: co_return MacCalendars::shared().create(draft, calendar);
    case CalendarProvider::Google: break;
    }
    nlohmann::json body = draft.body();
    // Google acts on conferenceData only with conferenceDataVersion=1 in the query, so this block
    // and the URL below belong together. Each create gets a new requestId; a repeat inside send()
    // carries the same payload and therefore the same id.
    if (draft.addMeet)
        body["conferenceData"] = {{"createRequest",
                                   {{"requestId", randomUUID(true)}, {"conferenceSolutionKey", {{"type", "hangoutsMeet"}}}}}};
    std::string url = base_ + "/calendars/" + encodeID(calendar.googleID) + "/events?conferenceDataVersion=1";
    std::string method = "POST", payload = body.dump();
    std::string reply = co_await send(method, url, payload, owner);
    co_return fromReply(reply, calendar);
}

// The account and the event's address come from the meeting; on the Google path the calendar
// argument serves only to build the returned Meeting. PATCH leaves fields alone that the body
// doesn't name, so the guests survive an edit.
Task<std::optional<Meeting>> CalendarClient::update(Meeting meeting, EventDraft draft, bool notify, CalendarInfo calendar)
{
    Account owner = account(meeting.accountID);
    switch (kindOf(owner)) {
    case CalendarProvider::Microsoft: {
        GraphCalendarClient graph(tokens_, graph_);
        co_return co_await graph.update(meeting, draft, calendar, owner);
    }
    case CalendarProvider::Apple: co_return MacCalendars::shared().update(meeting, draft, calendar);
    case CalendarProvider::Google: break;
    }
    std::string event = requireEventID(meeting, cantChange);
    std::string url = eventURL(meeting.calendarGoogleID, event, {{"sendUpdates", notify ? "all" : "none"}});
    std::string method = "PATCH", payload = draft.body().dump();
    std::string reply = co_await send(method, url, payload, owner);
    co_return fromReply(reply, calendar);
}

// Success is the absence of an exception: on the Google path the reply's body is ignored.
Task<void> CalendarClient::remove(Meeting meeting, bool notify)
{
    Account owner = account(meeting.accountID);
    switch (kindOf(owner)) {
    case CalendarProvider::Microsoft: {
        GraphCalendarClient graph(tokens_, graph_);
        co_await graph.remove(meeting, notify, owner);
        co_return;
    }
    case CalendarProvider::Apple: MacCalendars::shared().remove(meeting); co_return;
    case CalendarProvider::Google: break;
    }
    std::string event = requireEventID(meeting, cantDelete);
    std::string url = eventURL(meeting.calendarGoogleID, event, {{"sendUpdates", notify ? "all" : "none"}});
    std::string method = "DELETE";
    co_await send(method, url, std::nullopt, owner);
}

// On Google an answer is a read followed by a write: fetch the event, change the user's entry in
// its attendee list, send the list back.
Task<std::optional<Meeting>> CalendarClient::respond(Meeting meeting, Meeting::Response answer, CalendarInfo calendar)
{
    Account owner = account(meeting.accountID);
    switch (kindOf(owner)) {
    case CalendarProvider::Microsoft: {
        GraphCalendarClient graph(tokens_, graph_);
        co_return co_await graph.respond(meeting, answer, calendar, owner);
    }
    // Calendars of the computer take no answer from here, so the user is told to answer elsewhere.
    case CalendarProvider::Apple: throw CalendarError(0, localized(answerLocally), CalendarProvider::Apple);
    case CalendarProvider::Google: break;
    }
    std::string event = requireEventID(meeting, cantAnswer);
    // Google replaces the whole list: start from the event's own attendees (rooms, resources and every
    // field included) and change only the user's answer.
    std::string url = eventURL(meeting.calendarGoogleID, event, {});
    std::string currentText = co_await get(url, owner);
    nlohmann::json current = nlohmann::json::parse(currentText, nullptr, false);
    const json::Value* listed = json::find(current, "attendees");
    // A missing list, or one that isn't an array, becomes an empty array. Neither loop below then
    // finds an entry, and the method ends in the refusal instead of writing an empty list.
    nlohmann::json attendees = listed && listed->is_array() ? *listed : nlohmann::json::array();
    bool changed = false;
    for (auto& a : attendees)
        if (a.is_object() && a.value("self", false) == true) {
            a["responseStatus"] = rawValue(answer);
            changed = true;
        }
    // Fallback for a list in which no entry is marked as self: compare addresses with the guests
    // that the meeting marks as the user. Both sides are lowercased (ASCII), so case makes no
    // difference, and every matching entry gets the answer.
    if (!changed) {
        for (auto& a : attendees) {
            const json::Value* address = json::find(a, "email");
            if (!address || !address->is_string())
                continue;
            std::string email = text::asciiLowercased(address->get<std::string>());
            for (const auto& g : meeting.guests)
                if (g.isSelf && text::asciiLowercased(g.email) == email) {
                    a["responseStatus"] = rawValue(answer);
                    changed = true;
                }
        }
    }
    // Without an entry to change, the PATCH would carry no answer, so nothing is sent.
    if (!changed)
        throw CalendarError(0, localized(cantAnswer), CalendarProvider::Google);
    std::string method = "PATCH", payload = nlohmann::json{{"attendees", attendees}}.dump();
    // The caller has no notify choice here; guests are told of the answer in every case.
    std::string target = eventURL(meeting.calendarGoogleID, event, {{"sendUpdates", "all"}});
    std::string reply = co_await send(method, target, payload, owner);
    co_return fromReply(reply, calendar);
}

} // namespace ovra
