/*
 * Reads a Microsoft account's calendars and their events from Graph. A fetch pages through the
 * calendar list, sorts it, and hands gatherEvents a callback that reads one calendar's events.
 * Both levels follow the next links the service returns, and every call goes through request,
 * which checks the target's origin, adds the token, and repeats once after a 401. Replies are
 * decoded into records and converted to the application's own types before they leave here.
 */
#include "calendar/graph/GraphCalendarClient.h"

#include "calendar/CalendarError.h"
#include "calendar/ReplyCaps.h"
#include "calendar/Url.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "calendar/graph/GraphEventConversion.h"
#include "calendar/graph/GraphRecords.h"
#include "platform/HttpClient.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {

const Log logger("graph");

// "scheme://host:port" of an absolute URL, lower-cased.
std::string originOf(const std::string& url)
{
    auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    auto end = url.find_first_of("/?#", scheme + 3);
    return text::asciiLowercased(url.substr(0, end));
}

} // namespace

GraphCalendarClient::GraphCalendarClient(GoogleAuth& tokens, std::string base)
    : tokens_(tokens), base_(std::move(base))
{
}

bool GraphCalendarClient::sameOrigin(const std::string& url) const
{
    // An unusable base has an empty origin, which would otherwise equal that of any URL without a
    // scheme. The comparison is textual, so an explicit ":443" differs from a left-out port.
    return !originOf(base_).empty() && originOf(url) == originOf(base_);
}

Task<std::string> GraphCalendarClient::request(std::string method, std::string url,
                                               std::optional<std::string> jsonBody, Account account, bool retry)
{
    // Runs before a token is requested, so a link to another origin gets neither a token nor a
    // request.
    if (!Url::parse(url) || !sameOrigin(url))
        throw CalendarError(0, localized("Outlook sent a link that Ovra doesn't follow."), CalendarProvider::Microsoft);
    std::string token = co_await tokens_.validAccessToken(account, !retry);
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = calendarPageMaxBytes;
    request.headers = {{"Authorization", "Bearer " + token}, {"Prefer", prefer}};
    if (jsonBody) {
        request.headers.emplace_back("Content-Type", "application/json");
        // Copied rather than moved, because a repeat after 401 needs the body again.
        request.body = *jsonBody;
    }
    HttpResponse response = co_await tokens_.http().send(std::move(request));
    // The local variable named request hides the method, hence this->. Passing false for retry
    // asks for a fresh token and makes a second 401 an ordinary error.
    if (response.status == 401 && retry)
        co_return co_await this->request(std::move(method), std::move(url), std::move(jsonBody), std::move(account),
                                         false);
    if (response.ok())
        co_return std::move(response.body);
    // The service's text goes into the error only if it is valid UTF-8; otherwise the status
    // stands alone.
    throw CalendarError(response.status, isValidUTF8(response.body) ? response.body : std::string(),
                        CalendarProvider::Microsoft);
}

Task<AccountFetch> GraphCalendarClient::fetch(Account account, TimeRange range, CalendarSource::EnableTest isEnabled)
{
    // The list is paged; follow its pages, but not without end.
    std::vector<CalendarInfo> calendars;
    std::optional<std::string> next = base_ + "/me/calendars?$top=200";
    int pages = 0;
    while (next && pages < CalendarClient::listPageLimit) {
        ++pages;
        auto page = MSList<MSCalendar>::decode(co_await request("GET", *next, std::nullopt, account));
        if (page.value)
            for (auto& c : *page.value)
                calendars.push_back(calendarFromGraph(c, account));
        next = page.nextLink;
    }
    // A remaining link means the page limit ended the loop. The calendars read so far are still
    // used.
    if (next)
        logger.warning("Stopped reading a calendar list after {} pages", CalendarClient::listPageLimit);
    CalendarClient::sortCalendars(calendars);

    // The token is discarded: if obtaining one throws, the fetch ends here, before any calendar's
    // events are read.
    co_await tokens_.validAccessToken(account, false);

    // Captures account and range by value, and events takes its parameters by value, so each read
    // owns its data. The client itself is captured by pointer and must outlive the reads.
    std::function<Task<std::vector<Meeting>>(const CalendarInfo&)> read = [this, account, range](const CalendarInfo& c) {
        return events(c, account, range);
    };
    Task<AccountFetch> gathered = CalendarClient::gatherEvents(std::move(calendars), std::move(isEnabled), std::move(read));
    AccountFetch result = co_await std::move(gathered);
    co_return result;
}

Task<std::vector<Meeting>> GraphCalendarClient::events(CalendarInfo calendar, Account account, TimeRange range)
{
    std::optional<std::string> next = base_ + "/me/calendars/" + encodeID(calendar.googleID) +
                                      "/calendarView?startDateTime=" +
                                      Url::encodeQueryValue(CalendarClient::isoTime(range.start)) +
                                      "&endDateTime=" + Url::encodeQueryValue(CalendarClient::isoTime(range.end)) +
                                      "&$top=250&$select=" + Url::encodeQueryValue(selectFields);
    std::vector<Meeting> meetings;
    // The limit is tested between pages, so the page that crosses it is kept whole and the result
    // can be longer than the limit.
    while (next && meetings.size() < CalendarClient::meetingLimit) {
        auto page = MSList<MSEvent>::decode(co_await request("GET", *next, std::nullopt, account));
        if (page.value)
            for (auto& event : *page.value)
                if (auto m = meetingFromGraph(event, calendar, account.email))
                    meetings.push_back(std::move(*m));
        next = page.nextLink;
    }
    co_return meetings;
}

} // namespace ovra
