/*
 * Gathers calendars and meetings from every account into one result, and reads Google calendars
 * over authorised requests. The outer fetch goes through the accounts in turn and hands each to
 * its provider's source. For Google, the calendar list is read first, then the enabled calendars'
 * events are read together through gatherEvents, with every page going through get(). Failures are
 * kept at the level where they happen: a calendar's error leaves its siblings intact, and an
 * account's error leaves the other accounts intact.
 */
#include "calendar/CalendarClient.h"

#include "calendar/CalendarError.h"
#include "calendar/ReplyCaps.h"
#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "calendar/google/GoogleRecords.h"
#include "calendar/graph/GraphCalendarClient.h"
#include "calendar/local/MacCalendars.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace ovra {

namespace {

const Log logger("calendar");

CalendarInfo calendarFromGoogle(const GCalendarList::Entry& entry, const std::string& accountID)
{
    CalendarInfo info;
    info.googleID = entry.id;
    info.accountID = accountID;
    // The user's own name for the calendar wins over the shared one; the id stands in when neither
    // is present.
    info.name = entry.summaryOverride ? *entry.summaryOverride : entry.summary ? *entry.summary : entry.id;
    info.isPrimary = entry.primary.value_or(false);
    info.googleSelected = entry.selected.value_or(false);
    info.color = entry.backgroundColor;
    info.accessRole = entry.accessRole;
    return info;
}

} // namespace

std::string CalendarClient::encodeID(const std::string& id) { return Url::percentEncoded(id, "-._~@"); }

// Unlike the Google version, this escapes "@" too, so "a@b" becomes "a%40b".
std::string GraphCalendarClient::encodeID(const std::string& id) { return Url::percentEncoded(id, "-._~"); }

std::string CalendarClient::isoTime(SystemTime time)
{
    // Floored explicitly, so that a fraction of a second is dropped and times before 1970 also go
    // down to the earlier second.
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

void CalendarClient::sortCalendars(std::vector<CalendarInfo>& calendars)
{
    std::vector<std::pair<std::string, CalendarInfo>> keyed;
    keyed.reserve(calendars.size());
    // Lower-casing once per calendar saves repeating it in each comparison. The name is still
    // intact when it is read here: std::move only casts, and the calendar is moved when the pair
    // is built.
    for (auto& c : calendars)
        keyed.emplace_back(text::lowercased(c.name), std::move(c));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.isPrimary != b.second.isPrimary)
            return a.second.isPrimary;
        return a.first < b.first;  // UTF-8 byte order is code-point order
    });
    calendars.clear();
    for (auto& [key, c] : keyed)
        calendars.push_back(std::move(c));
}

// Both references are kept, so the accounts and the token source must outlive the client and its
// running tasks.
CalendarClient::CalendarClient(CalendarAuth& auth, GoogleAuth& tokens, std::string base, std::string graph)
    : auth_(auth), tokens_(tokens), base_(std::move(base)), graph_(std::move(graph))
{
}

bool CalendarClient::hasAccounts() const { return !auth_.accounts().empty(); }

bool CalendarClient::hasMacCalendars() const { return auth_.hasMacCalendars(); }

Task<CalendarFetch> CalendarClient::fetch(TimeRange range, EnableTest isEnabled)
{
    // A copy, because the loop suspends at each account and the Google fetch can rename an account
    // meanwhile.
    std::vector<Account> accounts = auth_.accounts();
    CalendarFetch result;
    std::vector<std::vector<Meeting>> perAccount;
    for (const Account& account : accounts) {
        try {
            AccountFetch answer;
            // An account without a stored kind is treated as Google.
            switch (account.kind.value_or(CalendarProvider::Google)) {
            case CalendarProvider::Google: answer = co_await fetch(account, range, isEnabled); break;
            case CalendarProvider::Microsoft: {
                GraphCalendarClient graph(tokens_, graph_);
                answer = co_await graph.fetch(account, range, isEnabled);
                break;
            }
            case CalendarProvider::Apple: {
                std::string id = account.id();
                MacCalendars::Window window{range.start, range.end};
                MacCalendars::Fetched local = co_await MacCalendars::shared().fetch(id, window, isEnabled);
                answer.calendars = std::move(local.calendars);
                answer.meetings = std::move(local.meetings);
                answer.failures = std::move(local.errors);
                break;
            }
            }
            // Reached only when the whole account answered. One that throws adds no calendars or
            // meetings, just its text and id in the handler below.
            for (auto& c : answer.calendars)
                result.calendars.push_back(std::move(c));
            for (auto& f : answer.failures)
                result.failures.push_back(std::move(f));
            for (auto& k : answer.failedCalendars)
                result.failedCalendars.push_back(std::move(k));
            perAccount.push_back(std::move(answer.meetings));
        } catch (...) {
            std::string text = account.email + ": " + describe(std::current_exception());
            logger.warning("{}", text);
            result.failures.push_back(std::move(text));
            result.failedAccounts.push_back(account.id());
        }
    }
    result.meetings = mergeMeetings(std::move(perAccount));
    co_return result;
}

Task<std::string> CalendarClient::get(std::string url, Account account, bool retry)
{
    // On the first try the second argument is false; on the repeat it is true, which asks for a
    // fresh token instead of the one just refused.
    std::string token = co_await tokens_.validAccessToken(account, !retry);
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = calendarPageMaxBytes;
    request.headers = {{"Authorization", "Bearer " + token}};
    HttpResponse response = co_await tokens_.http().send(std::move(request));
    // The repeat passes false for `retry`, so a second 401 falls through to the throw below and
    // can't loop.
    if (response.status == 401 && retry)
        co_return co_await get(std::move(url), std::move(account), false);
    if (response.status == 200)
        co_return std::move(response.body);
    // The body goes into the error only if it is valid UTF-8; otherwise the error carries the
    // status with an empty text.
    throw CalendarError(response.status, isValidUTF8(response.body) ? response.body : std::string(),
                        CalendarProvider::Google);
}

Task<AccountFetch> CalendarClient::fetch(Account account, TimeRange range, EnableTest isEnabled)
{
    Account working = account;
    // The list is paged; follow its pages, but not without end.
    std::vector<GCalendarList::Entry> entries;
    // Still set after the loop only if the page limit ended it, which is how the warning below
    // knows that the list was cut short. The entries read so far are used.
    std::optional<std::string> pageToken;
    for (int page = 0; page < listPageLimit; ++page) {
        std::string url = base_ + "/users/me/calendarList?minAccessRole=reader";
        if (pageToken)
            url += "&pageToken=" + Url::encodeQueryValue(*pageToken);
        GCalendarList list = GCalendarList::decode(co_await get(url, working));
        if (list.items)
            for (auto& e : *list.items)
                entries.push_back(std::move(e));
        pageToken = list.nextPageToken;
        if (!pageToken)
            break;
    }
    if (pageToken)
        logger.warning("Stopped reading a calendar list after {} pages", listPageLimit);

    // The primary calendar's id serves as the account's current address. A difference is saved and
    // also put into the working copy before the calendar records are built, so they and the event
    // reads go by the new address.
    auto primary = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.primary.value_or(false); });
    if (primary != entries.end() && primary->id != working.email) {
        auth_.rename(working, primary->id);
        working.email = primary->id;
    }
    std::vector<CalendarInfo> calendars;
    for (auto& e : entries)
        calendars.push_back(calendarFromGoogle(e, working.id()));
    sortCalendars(calendars);

    // The token itself is discarded. Asking once here, before the concurrent reads, makes a token
    // failure fail the account as a whole instead of appearing once per calendar.
    co_await tokens_.validAccessToken(working, false);

    // The account and range are captured by value, and events() takes its parameters by value, so
    // each read has its own copies while it is suspended.
    std::function<Task<std::vector<Meeting>>(const CalendarInfo&)> read = [this, working, range](const CalendarInfo& c) {
        return events(c, working, range);
    };
    Task<AccountFetch> gathered = gatherEvents(std::move(calendars), std::move(isEnabled), std::move(read));
    AccountFetch result = co_await std::move(gathered);
    co_return result;
}

Task<AccountFetch> CalendarClient::gatherEvents(std::vector<CalendarInfo> calendars, EnableTest isEnabled,
                                                std::function<Task<std::vector<Meeting>>(const CalendarInfo&)> events)
{
    // Copies, since the full list is returned as well, disabled calendars included. The order
    // matters: the outcome at index i is matched with the calendar at index i below.
    std::vector<CalendarInfo> enabled;
    for (auto& c : calendars)
        if (isEnabled(c))
            enabled.push_back(c);
    std::vector<Task<std::vector<Meeting>>> tasks;
    for (auto& c : enabled)
        tasks.push_back(events(c));
    auto outcomes = co_await whenAll(std::move(tasks));

    AccountFetch result;
    result.calendars = std::move(calendars);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        // A failed read is recorded under its calendar's name and id, while the meetings of the
        // others are still added.
        if (outcomes[i].ok()) {
            for (auto& m : *outcomes[i].value)
                result.meetings.push_back(std::move(m));
        } else {
            CalendarFetchError failure(enabled[i].displayName(), outcomes[i].error);
            result.failures.push_back(failure.what());
            result.failedCalendars.push_back(enabled[i].id());
        }
    }
    co_return result;
}

Task<std::vector<Meeting>> CalendarClient::events(CalendarInfo calendar, Account account, TimeRange range)
{
    // Expanding recurring events into single ones is also what lets the service sort by start
    // time. The page token is appended to this same query for each further page.
    std::string url = base_ + "/calendars/" + encodeID(calendar.googleID) + "/events?timeMin=" +
                      Url::encodeQueryValue(isoTime(range.start)) +
                      "&timeMax=" + Url::encodeQueryValue(isoTime(range.end)) +
                      "&singleEvents=true&orderBy=startTime&maxResults=250";
    std::vector<Meeting> meetings;
    std::optional<std::string> pageToken;
    for (;;) {
        std::string pageURL = pageToken ? url + "&pageToken=" + Url::encodeQueryValue(*pageToken) : url;
        GEventList page = GEventList::decode(co_await get(pageURL, account));
        // An event that can't be turned into a meeting is skipped without failing the page.
        if (page.items)
            for (auto& event : *page.items)
                if (auto m = Meeting::fromGoogle(event, calendar))
                    meetings.push_back(std::move(*m));
        pageToken = page.nextPageToken;
        // Checked after a whole page has been added, so the result can pass the limit: 4990
        // meetings plus a page of 250 gives 5240.
        if (!pageToken || meetings.size() >= meetingLimit)
            break;
    }
    co_return meetings;
}

// Returns a copy, so the caller can hold it across a suspension even if the account list changes.
Account CalendarClient::account(const std::string& id) const
{
    for (auto& a : auth_.accounts())
        if (a.id() == id)
            return a;
    throw AuthError::notSignedIn();
}

// Without an event the address is the calendar's event collection, as needed for creating one. For
// calendar "a@b", event "e1" and the pair x, 1 it ends in "/calendars/a@b/events/e1?x=1"; further
// pairs are joined with "&".
std::string CalendarClient::eventURL(const std::string& calendar, const std::optional<std::string>& event,
                                     const std::vector<std::pair<std::string, std::string>>& query) const
{
    std::string url = base_ + "/calendars/" + encodeID(calendar) + "/events";
    if (event)
        url += "/" + encodeID(*event);
    for (size_t i = 0; i < query.size(); ++i)
        url += (i == 0 ? "?" : "&") + Url::encodeQueryValue(query[i].first) + "=" +
               Url::encodeQueryValue(query[i].second);
    return url;
}

} // namespace ovra
