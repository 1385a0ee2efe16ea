/*
 * Runs the Google and Graph calendar clients against a loopback HTTP server that also plays both
 * token endpoints. Tests register canned replies by path and page, sign accounts in, run a fetch
 * on the loop, and then check both the merged result and the requests the server recorded. Replies
 * must be registered before the fetch, since an unknown path gets a 404. A calendar that fails is
 * reported inside the result, whereas a failed calendar list makes a single-account fetch throw.
 * The last test checks the error texts without a server.
 */
#include "NetFixture.h"
#include "TestSupport.h"

#include "calendar/CalendarClient.h"
#include "calendar/CalendarError.h"
#include "calendar/auth/AuthError.h"
#include "calendar/graph/GraphCalendarClient.h"

#include <map>
#include <set>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// The event starts and ends at the same instant. The iCalUID comes from the id, so the same id
// served from two calendars stands for one shared event.
std::string gevent(const std::string& id, const std::string& start, const std::string& title = "Meeting")
{
    return R"({"id":")" + id + R"(","iCalUID":")" + id + R"(@google.com","summary":")" + title +
           R"(","start":{"dateTime":")" + start + R"("},"end":{"dateTime":")" + start + R"("}})";
}

// The start must be given without a zone suffix, because the fraction is appended to it and UTC
// goes in a separate field.
std::string msevent(const std::string& id, const std::string& start)
{
    return R"({"id":")" + id + R"(","iCalUId":")" + id + R"(","subject":"MS )" + id + R"(","start":{"dateTime":")" +
           start + R"(.0000000","timeZone":"UTC"},"end":{"dateTime":")" + start + R"(.0000000","timeZone":"UTC"}})";
}

// Keeps the order and any repeats, so tests can compare the exact sequence of query parameters.
std::vector<std::string> names(const std::vector<std::pair<std::string, std::string>>& query)
{
    std::vector<std::string> out;
    for (auto& [n, v] : query)
        out.push_back(n);
    return out;
}

// Google Calendar v3 and Graph v1.0 replies by path and page token (or "$skip" for Graph pages).
class CalendarClients : public test::NetFixture {
protected:
    void SetUp() override
    {
        // The first match wins: token endpoints, then a reply for this account's token, then a
        // pending 401, then the shared reply, then 404. A reply registered with serveFor therefore
        // bypasses both unauthorizedFirst and slow.
        server.setHandler([this](const ServedRequest& r) -> LoopbackHttpServer::Reply {
            std::lock_guard lock(mutex);
            // Each refresh hands out a new number, refreshed-1, refreshed-2 and so on, so a
            // repeated request can be told from the first by its Authorization header.
            if (r.path == "/token" || r.path == "/common/oauth2/v2.0/token")
                return {json(200, R"({"access_token":"refreshed-)" + std::to_string(++refreshes) + R"("})")};
            // A first page has neither parameter and ends in a bare "#". The second Graph list
            // page, with $skip=2, becomes "/v1.0/me/calendars#2".
            std::string key = r.path + "#" + r.queryValue("pageToken").value_or(r.queryValue("$skip").value_or(""));
            if (auto own = replies.find(r.header("Authorization").value_or("") + " " + key); own != replies.end())
                return {own->second};
            // The count drops with each 401, and at zero the key falls through to its normal
            // reply.
            if (auto u = unauthorizedFirst.find(key); u != unauthorizedFirst.end() && u->second > 0) {
                --u->second;
                return {json(401, R"({"error":{"code":401,"message":"Request had invalid authentication credentials."}})")};
            }
            auto it = replies.find(key);
            if (it == replies.end())
                return {json(404, R"({"error":{"message":"Not Found"}})")};
            // A slow reply is held for 3 seconds; the others go out at once.
            return {it->second, std::chrono::milliseconds(slow.count(key) ? 3000 : 0)};
        });
        start();
        client = std::make_unique<CalendarClient>(*auth, *google, server.url("/calendar/v3"), server.url("/v1.0"));
    }
    // The path is written decoded, as in "calendars/cal=/1/calendarView", because it is matched
    // against r.path and not against the percent-encoded target. Registering the same path and
    // page again replaces the reply.
    void serve(const std::string& path, const std::string& page, HttpResponse response)
    {
        std::lock_guard lock(mutex);
        replies[path + "#" + page] = std::move(response);
    }
    // Answers the path only for requests with the account's token.
    void serveFor(const std::string& email, const std::string& path, const std::string& body, int status = 200)
    {
        std::lock_guard lock(mutex);
        // The key ends in an empty page, so this answers first pages only. It holds the token from
        // signing in, so a request with a refreshed token doesn't match it.
        replies["Bearer token-" + email + " " + path + "#"] = json(status, body);
    }
    // An empty next leaves out nextPageToken, which marks the last page.
    void serveList(const std::string& items, const std::string& page = "", const std::string& next = "")
    {
        serve("/calendar/v3/users/me/calendarList", page,
              json(200, R"({"kind":"calendar#calendarList","items":[)" + items + "]" +
                            (next.empty() ? "" : R"(,"nextPageToken":")" + next + "\"") + "}"));
    }
    void serveEvents(const std::string& calendar, const std::string& items, const std::string& page = "",
                     const std::string& next = "")
    {
        serve("/calendar/v3/calendars/" + calendar + "/events", page,
              json(200, R"({"kind":"calendar#events","items":[)" + items + "]" +
                            (next.empty() ? "" : R"(,"nextPageToken":")" + next + "\"") + "}"));
    }
    // These bounds come back in the timeMin, timeMax and startDateTime values that the tests
    // expect.
    TimeRange range() const { return {test::at("2026-01-05T00:00:00Z"), test::at("2026-01-20T00:00:00Z")}; }
    AccountFetch fetchGoogle(const Account& a, CalendarSource::EnableTest enabled = [](const CalendarInfo&) { return true; })
    {
        return run(client->fetch(a, range(), enabled));
    }
    // Matches the start of the decoded path, so a prefix may stop in the middle of a calendar id.
    std::vector<ServedRequest> requestsUnder(const std::string& prefix)
    {
        std::vector<ServedRequest> out;
        for (auto& r : server.requests())
            if (r.path.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    // Guards the maps that the handler reads. Tests fill unauthorizedFirst and slow directly,
    // before they start a fetch.
    std::mutex mutex;
    std::map<std::string, HttpResponse> replies;
    // How many 401 replies each path and page still has to give before its real one.
    std::map<std::string, int> unauthorizedFirst;
    std::set<std::string> slow;
    int refreshes = 0;
    std::unique_ptr<CalendarClient> client;
};

TEST_F(CalendarClients, GoogleEventsArePagedWithTheDocumentedRequests)
{
    Account a = googleAccount();
    signedIn(a);
    serveList(R"({"id":"ana@example.com","summary":"Ana","primary":true,"selected":true,"accessRole":"owner"},)"
              R"({"id":"team#1/x@group.calendar.google.com","summary":"Team","accessRole":"reader"})");
    serveEvents("ana@example.com", gevent("a1", "2026-01-06T10:00:00Z"));
    // The item with a number for its start is skipped: it yields no meeting and no failure, so
    // four items give three meetings.
    serveEvents("team#1/x@group.calendar.google.com", gevent("t1", "2026-01-07T10:00:00Z") + "," + R"({"id":"bad","start":5})",
                "", "page 2");
    serveEvents("team#1/x@group.calendar.google.com", gevent("t2", "2026-01-08T10:00:00Z"), "page 2");

    AccountFetch result = fetchGoogle(a);
    // The message is evaluated only when the check fails, so failures[0] isn't read from an empty
    // list.
    EXPECT_TRUE(result.failures.empty()) << result.failures[0];
    ASSERT_EQ(result.meetings.size(), 3u);
    ASSERT_EQ(result.calendars.size(), 2u);
    EXPECT_EQ(result.calendars[0].googleID, "ana@example.com");

    auto pages = requestsUnder("/calendar/v3/calendars/team");
    ASSERT_EQ(pages.size(), 2u);
    // The raw target is compared here because r.path is already decoded. In the calendar id "#"
    // becomes %23 and "/" becomes %2F, while "@" stays as it is.
    EXPECT_EQ(pages[0].target.rfind("/calendar/v3/calendars/team%231%2Fx@group.calendar.google.com/events?"
                                    "timeMin=2026-01-05T00%3A00%3A00Z&timeMax=2026-01-20T00%3A00%3A00Z&",
                                    0),
              0u)
        << pages[0].target;
    EXPECT_EQ(names(pages[0].query), (std::vector<std::string>{"timeMin", "timeMax", "singleEvents", "orderBy", "maxResults"}));
    // A later page repeats all the parameters of the first and adds the token at the end.
    EXPECT_EQ(names(pages[1].query),
              (std::vector<std::string>{"timeMin", "timeMax", "singleEvents", "orderBy", "maxResults", "pageToken"}));
    EXPECT_EQ(pages[1].queryValue("pageToken"), "page 2");
    EXPECT_EQ(pages[0].queryValue("maxResults"), "250");
    for (auto& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Authorization"), "Bearer token-ana@example.com");
    }
    // The token from signing in was accepted throughout, so nothing was refreshed.
    EXPECT_EQ(server.requestsTo("/token").size(), 0u);
}

TEST_F(CalendarClients, TheCalendarListIsPagedAndItsPrimaryNamesTheAccount)
{
    // The account starts under a placeholder instead of an address; the primary calendar's id
    // replaces it during the fetch.
    Account a = googleAccount("Google account");
    signedIn(a);
    serveList(R"({"id":"zeta@group.calendar.google.com","summary":"zeta"},)"
              R"({"id":"b@group","summary":"Beta","summaryOverride":"beta"})",
              "", "more");
    // The primary calendar arrives on the second page, so the account's address isn't known until
    // the list has been read that far.
    serveList(R"({"id":"ana@example.com","summary":"Ana","primary":true},{"id":"alpha@group","summary":"Alpha"})", "more");
    serveEvents("ana@example.com", gevent("a1", "2026-01-06T10:00:00Z"));
    AccountFetch result =
        fetchGoogle(a, [](const CalendarInfo& c) { return c.isPrimary; });
    std::vector<std::string> order;
    for (auto& c : result.calendars) {
        order.push_back(c.name);
        EXPECT_EQ(c.accountID, "ana@example.com");
    }
    // The primary comes first although "Alpha" sorts before "Ana"; the rest follow by name. The
    // override "beta" takes the place of the summary "Beta".
    EXPECT_EQ(order, (std::vector<std::string>{"Ana", "Alpha", "beta", "zeta"}));
    ASSERT_EQ(auth->accounts().size(), 1u);
    EXPECT_EQ(auth->accounts()[0].email, "ana@example.com");
    // The access token has to be found under the new address as well, or the renamed account would
    // have none there.
    EXPECT_EQ(auth->accessTokens.count("ana@example.com"), 1u);
    // Disabled calendars cost no request.
    EXPECT_EQ(requestsUnder("/calendar/v3/calendars/").size(), 1u);
    ASSERT_EQ(result.meetings.size(), 1u);
    // A calendar's full id is the account id, a bar and the provider's id. For a primary calendar
    // both halves are the same address.
    EXPECT_EQ(result.meetings[0].calendarID, "ana@example.com|ana@example.com");
}

TEST_F(CalendarClients, A401IsRepeatedOnceWithAFreshToken)
{
    Account a = googleAccount();
    signedIn(a);
    serveList(R"({"id":"ana@example.com","primary":true},{"id":"c2"})");
    serveEvents("ana@example.com", gevent("a1", "2026-01-06T10:00:00Z"));
    serveEvents("c2", gevent("c1", "2026-01-06T11:00:00Z"));
    // One 401 is cured by the repeat with a new token. Two use up the repeat as well, so c2 ends
    // as a failure.
    unauthorizedFirst["/calendar/v3/calendars/ana@example.com/events#"] = 1;
    unauthorizedFirst["/calendar/v3/calendars/c2/events#"] = 2;

    AccountFetch result = fetchGoogle(a);
    ASSERT_EQ(result.meetings.size(), 1u);
    EXPECT_EQ(result.meetings[0].eventID, "a1");
    ASSERT_EQ(result.failures.size(), 1u);
    // c2 was listed without a summary, so its id stands in for the name in the message.
    EXPECT_EQ(result.failures[0], "c2: Google Calendar error 401: Request had invalid authentication credentials.");
    EXPECT_EQ(result.failedCalendars, (std::vector<std::string>{"ana@example.com|c2"}));
    auto first = server.requestsTo("/calendar/v3/calendars/ana@example.com/events");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].header("Authorization"), "Bearer token-ana@example.com");
    EXPECT_NE(first[1].header("Authorization"), "Bearer token-ana@example.com");
    // Two requests and no third: a 401 on the repeated request is final.
    EXPECT_EQ(server.requestsTo("/calendar/v3/calendars/c2/events").size(), 2u);
}

TEST_F(CalendarClients, OneCalendarsFailureCostsOnlyThatCalendar)
{
    Account a = googleAccount();
    signedIn(a);
    // One calendar works and five fail in different ways: an error with a JSON message, JSON cut
    // short, a plain text error, an empty 204 and a reply that comes too late.
    serveList(R"({"id":"ok","primary":true},{"id":"down","summary":"Down"},{"id":"garbled","summary":"Garbled"},)"
              R"({"id":"nojson","summary":"Proxy"},{"id":"empty","summary":"Empty"},{"id":"slow","summary":"Slow"})");
    serveEvents("ok", gevent("o1", "2026-01-09T10:00:00Z") + "," + gevent("o0", "2026-01-06T10:00:00Z"));
    serve("/calendar/v3/calendars/down/events", "",
          json(500, R"({"error":{"code":500,"message":"Backend Error","errors":[]}})"));
    serve("/calendar/v3/calendars/garbled/events", "", json(200, R"({"items":[)"));
    // The body has 150 + 13 + 100 = 263 characters, enough to go over the 200 that an error
    // message keeps.
    serve("/calendar/v3/calendars/nojson/events", "",
          LoopbackHttpServer::text(502, std::string(150, 'x') + " Bad Gateway " + std::string(100, 'y')));
    serve("/calendar/v3/calendars/empty/events", "", LoopbackHttpServer::text(204, ""));
    serve("/calendar/v3/calendars/slow/events", "", json(200, R"({"items":[]})"));
    slow.insert("/calendar/v3/calendars/slow/events#");

    std::optional<AccountFetch> result;
    bool done = false;
    spawn([&]() -> Task<void> {
        result = co_await client->fetch(a, range(), [](const CalendarInfo&) { return true; });
        done = true;
    });
    // Seven requests are the calendar list and one for each of the six calendars.
    auto allAsked = [&] { return server.requestCount() >= 7; };
    // Gives up after 200 rounds, so a request that never comes can't hang the test here.
    for (int i = 0; i < 200 && !allAsked(); ++i)
        loop.runUntil(allAsked, 0s, 50ms);
    // The predicate is never true, so the whole 200 ms is spent. The quick replies must be in
    // before the clock jumps, or they would time out with the slow one, whose 3 seconds are not
    // over by then.
    loop.runUntil([] { return false; }, 0s, 200ms);  // the quick replies arrive
    loop.advance(61s);  // the slow calendar's request times out on the loop's clock
    finish(done);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->meetings.size(), 2u);
    ASSERT_EQ(result->failures.size(), 5u);
    // Looking failures up by the name before the first colon keeps the checks free of the order in
    // which they arrived.
    std::map<std::string, std::string> byCalendar;
    for (auto& f : result->failures)
        byCalendar[f.substr(0, f.find(':'))] = f;
    EXPECT_EQ(byCalendar["Down"], "Down: Google Calendar error 500: Backend Error");
    // The text up to "502: " is 34 characters long, so 36 takes in the first two of the body.
    EXPECT_EQ(byCalendar["Proxy"].substr(0, 36), "Proxy: Google Calendar error 502: xx");
    EXPECT_EQ(byCalendar["Proxy"].size(), std::string("Proxy: Google Calendar error 502: ").size() + 200);
    // A 204 has a success status but no events to read, so it counts as an error, with nothing
    // after the colon.
    EXPECT_EQ(byCalendar["Empty"], "Empty: Google Calendar error 204: ");
    EXPECT_TRUE(byCalendar.count("Garbled"));
    EXPECT_TRUE(byCalendar.count("Slow"));
    EXPECT_EQ(result->failedCalendars.size(), 5u);
}

TEST_F(CalendarClients, AnAccountFailsWhenItsCalendarsCantBeListed)
{
    Account a = googleAccount();
    signedIn(a);
    // Without the list there is no calendar to report a failure against, so the error reaches the
    // caller as an exception with the server's status and message.
    serve("/calendar/v3/users/me/calendarList", "", json(403, R"({"error":{"message":"Calendar usage limits exceeded."}})"));
    try {
        fetchGoogle(a);
        FAIL() << "no error";
    } catch (const CalendarError& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_STREQ(e.what(), "Google Calendar error 403: Calendar usage limits exceeded.");
    }
}

TEST_F(CalendarClients, ACalendarStopsAfterFiveThousandMeetings)
{
    Account a = googleAccount();
    signedIn(a);
    serveList(R"({"id":"big","primary":true})");
    std::string items;
    for (int i = 0; i < 250; ++i)
        items += (i ? "," : "") + gevent("e" + std::to_string(i), "2026-01-06T10:00:00Z");
    // Page 0 is registered under the empty token and each page names the next. The 30 pages hold
    // 7500 events, so only the limit can end the fetch at 20 requests of 250.
    for (int p = 0; p < 30; ++p)
        serveEvents("big", items, p ? std::to_string(p) : "", std::to_string(p + 1));
    AccountFetch result = fetchGoogle(a);
    EXPECT_EQ(server.requestsTo("/calendar/v3/calendars/big/events").size(), 20u);
    EXPECT_EQ(result.meetings.size(), 5000u);
}

TEST_F(CalendarClients, GraphCalendarViewsArePagedThroughNextLinks)
{
    Account a = microsoftAccount();
    signedIn(a);
    // Graph pages through complete URLs in the reply, not tokens. The $skip in each link selects
    // the next reply in the handler.
    serve("/v1.0/me/calendars", "",
          json(200, R"({"value":[{"id":"cal=/1","name":"beta","canEdit":true},{"id":"def","name":"Work","isDefaultCalendar":true}],)"
                    R"("@odata.nextLink":")" + server.url("/v1.0/me/calendars?$top=200&$skip=2") + "\"}"));
    serve("/v1.0/me/calendars", "2", json(200, R"({"value":[{"id":"alpha","name":"Alpha"}]})"));
    serve("/v1.0/me/calendars/def/calendarView", "",
          json(200, R"({"value":[)" + msevent("w1", "2026-01-06T08:00:00") + R"(],"@odata.nextLink":")" +
                        server.url("/v1.0/me/calendars/def/calendarView?$skip=250") + "\"}"));
    serve("/v1.0/me/calendars/def/calendarView", "250", json(200, R"({"value":[)" + msevent("w2", "2026-01-07T08:00:00") + "]}"));
    // The link leads to another host. It must not be followed, since the request would carry the
    // account's token there; the calendar fails instead.
    serve("/v1.0/me/calendars/cal=/1/calendarView", "",
          json(200, R"({"value":[],"@odata.nextLink":"https://elsewhere.example/steal?$skip=1"})"));
    // With one 401 on the first page, the view is asked for three times: refused, repeated, then
    // the second page.
    unauthorizedFirst["/v1.0/me/calendars/def/calendarView#"] = 1;

    GraphCalendarClient graph(*google, server.url("/v1.0"));
    AccountFetch result = run(graph.fetch(a, range(), [](const CalendarInfo& c) { return c.name != "Alpha"; }));
    std::vector<std::string> order;
    for (auto& c : result.calendars)
        order.push_back(c.name);
    // Alpha was turned off by the enable test but is still listed; only its events are never
    // requested. The default calendar leads, as a primary does.
    EXPECT_EQ(order, (std::vector<std::string>{"Work", "Alpha", "beta"}));
    ASSERT_EQ(result.meetings.size(), 2u);
    // Microsoft account ids carry the "ms:" prefix, which goes into the calendar's full id too.
    EXPECT_EQ(result.meetings[0].calendarID, "ms:mo@contoso.com|def");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], "beta: Outlook sent a link that Ovra doesn't follow.");

    auto views = server.requestsTo("/v1.0/me/calendars/def/calendarView");
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(names(views[0].query), (std::vector<std::string>{"startDateTime", "endDateTime", "$top", "$select"}));
    EXPECT_EQ(views[0].queryValue("$select"), GraphCalendarClient::selectFields);
    EXPECT_EQ(views[0].queryValue("startDateTime"), "2026-01-05T00:00:00Z");
    EXPECT_EQ(views[0].header("Prefer"), "outlook.timezone=\"UTC\", outlook.body-content-type=\"text\"");
    EXPECT_NE(views[1].header("Authorization"), views[0].header("Authorization"));
    // The "=" and "/" in the id must be escaped, or the slash would split the id into two path
    // segments.
    EXPECT_EQ(server.requestsTo("/v1.0/me/calendars/cal=/1/calendarView")[0].target.find("/v1.0/me/calendars/cal%3D%2F1/"), 0u);
    EXPECT_TRUE(server.requestsTo("/v1.0/me/calendars/alpha/calendarView").empty());
}

TEST_F(CalendarClients, AFetchAcrossAccountsMergesSortsAndReportsEachFailure)
{
    Account ana = googleAccount("ana@example.com"), bo = googleAccount("bo@example.com");
    Account mo = microsoftAccount("mo@contoso.com"), gone = googleAccount("gone@example.com");
    // Ana signs in before Bo, and it is her copy of the shared event that the merged result keeps
    // below.
    signedIn(ana);
    signedIn(gone);
    signedIn(bo);
    signedIn(mo);
    // The same paths answer each account by its token.
    serveFor("ana@example.com", "/calendar/v3/users/me/calendarList",
             R"({"items":[{"id":"ana@example.com","primary":true},{"id":"shared@group","summary":"Shared"},{"id":"flaky","summary":"Flaky"}]})");
    serveFor("ana@example.com", "/calendar/v3/calendars/ana@example.com/events",
             R"({"items":[)" + gevent("a2", "2026-01-08T10:00:00Z") + "," + gevent("a1", "2026-01-06T10:00:00Z") + "]}");
    serveFor("ana@example.com", "/calendar/v3/calendars/shared@group/events",
             R"({"items":[)" + gevent("dup", "2026-01-07T09:00:00Z", "Ana's copy") + "]}");
    // This reply isn't tied to a token, but only Ana's list contains the calendar.
    serve("/calendar/v3/calendars/flaky/events", "", json(503, R"({"error":{"message":"Service unavailable"}})"));
    // The empty body explains why the failure text below ends right after "500: ".
    serveFor("gone@example.com", "/calendar/v3/users/me/calendarList", "", 500);
    serveFor("bo@example.com", "/calendar/v3/users/me/calendarList",
             R"({"items":[{"id":"bo@example.com","primary":true},{"id":"shared@group","summary":"Shared"}]})");
    serveFor("bo@example.com", "/calendar/v3/calendars/bo@example.com/events",
             R"({"items":[)" + gevent("b1", "2026-01-05T15:00:00Z") + "]}");
    serveFor("bo@example.com", "/calendar/v3/calendars/shared@group/events",
             R"({"items":[)" + gevent("dup", "2026-01-07T09:00:00Z", "Bo's copy") + "]}");
    serve("/v1.0/me/calendars", "", json(200, R"({"value":[{"id":"def","name":"Calendar","isDefaultCalendar":true}]})"));
    serve("/v1.0/me/calendars/def/calendarView", "",
          json(200, R"({"value":[)" + msevent("m1", "2026-01-05T12:00:00") + "]}"));

    CalendarFetch result = run(client->fetch(range(), [](const CalendarInfo&) { return true; }));
    std::vector<std::string> titles;
    for (auto& m : result.meetings)
        titles.push_back(m.title);
    // Sorted by start across accounts: m1 on the 5th at 12:00, b1 at 15:00, a1 on the 6th, the
    // shared event on the 7th and a2 on the 8th. Six events were served; the two copies with the
    // same iCalUID and start became one.
    EXPECT_EQ(titles, (std::vector<std::string>{"MS m1", "Meeting", "Meeting", "Ana's copy", "Meeting"}));
    EXPECT_EQ(result.meetings[1].accountID, "bo@example.com");
    // A calendar's failure begins with its name, an account's with the account id. The failed
    // account doesn't stop the other three.
    EXPECT_EQ(result.failures, (std::vector<std::string>{"Flaky: Google Calendar error 503: Service unavailable",
                                                         "gone@example.com: Google Calendar error 500: "}));
    EXPECT_EQ(result.failedAccounts, (std::vector<std::string>{"gone@example.com"}));
    EXPECT_EQ(result.failedCalendars, (std::vector<std::string>{"ana@example.com|flaky"}));
    // Three calendars from Ana, two from Bo and one from Mo. The shared calendar counts once per
    // account, although its event was merged.
    EXPECT_EQ(result.calendars.size(), 3u + 2u + 1u);
    EXPECT_TRUE(client->hasAccounts());
}

TEST_F(CalendarClients, AccountsAndEventURLs)
{
    signedIn(googleAccount());
    signedIn(microsoftAccount());
    EXPECT_EQ(client->account("ms:mo@contoso.com").email, "mo@contoso.com");
    // A Google account has no kind set, so code that reads the kind must allow for an empty value.
    EXPECT_EQ(client->account("ana@example.com").kind, std::nullopt);
    // Lookup goes by account id, so a Microsoft address without its prefix is unknown and throws.
    EXPECT_THROW(client->account("mo@contoso.com"), AuthError);
    // Query values are escaped too, and a space becomes %20, not a plus sign.
    EXPECT_EQ(client->eventURL("a#b/c@x", std::string("ev 1"), {{"sendUpdates", "all"}, {"x", "a b"}}),
              server.url("/calendar/v3/calendars/a%23b%2Fc@x/events/ev%201?sendUpdates=all&x=a%20b"));
    // Without an event id or a query, the URL ends at "events", with no trailing slash or question
    // mark.
    EXPECT_EQ(client->eventURL("c", std::nullopt, {}), server.url("/calendar/v3/calendars/c/events"));
}

TEST(CalendarErrors, Descriptions)
{
    struct Case {
        int status;
        std::string body;
        CalendarProvider provider;
        std::string text;
    };
    // The message inside a JSON error object is preferred; any other body is shown as it is, and
    // status 0 shows the text alone without a provider. In the last case the cut falls after 200
    // characters, not bytes: 199 letters and the two-byte "é" stay whole, and "zzz" goes.
    const Case cases[] = {
        {404, R"({"error":{"code":404,"message":"Not Found"}})", CalendarProvider::Google, "Google Calendar error 404: Not Found"},
        {403, R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied."}})", CalendarProvider::Microsoft,
         "Outlook error 403: Access is denied."},
        {400, R"({"error":"plain"})", CalendarProvider::Apple, R"(Calendar error 400: {"error":"plain"})"},
        {0, "This event can't be changed.", CalendarProvider::Google, "This event can't be changed."},
        {500, std::string(199, 'a') + "é" + "zzz", CalendarProvider::Google,
         "Google Calendar error 500: " + std::string(199, 'a') + "é"},
    };
    for (auto& c : cases)
        EXPECT_EQ(CalendarError(c.status, c.body, c.provider).what(), c.text);
}

} // namespace
