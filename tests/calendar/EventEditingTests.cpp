// Creating, changing, answering and deleting events on the three providers: Google Calendar and
// Microsoft Graph against a recording loopback server, the computer's own calendars on disk.
#include "NetFixture.h"

#include "calendar/CalendarClient.h"
#include "calendar/CalendarError.h"
#include "calendar/EventDraft.h"
#include "calendar/auth/AuthError.h"
#include "calendar/local/MacCalendars.h"

#include <map>
#include <mutex>

using namespace ovra;

namespace {

using Json = nlohmann::json;

// The parse result is dereferenced unchecked, so the text must be a time that Meeting::parse can
// read.
SystemTime at(const std::string& text) { return *Meeting::parse(text); }

// Each test first fills the reply table with serve(), then runs client calls, then reads back what
// went out with sent(). One server stands in for both web providers, and a Google and a Microsoft
// account are signed in before each test starts.
class EventEditing : public test::NetFixture {
protected:
    void SetUp() override
    {
        server.setHandler([this](const ServedRequest& r) -> LoopbackHttpServer::Reply {
            std::lock_guard lock(mutex);
            // The key is the method and the decoded path, without the query, so "AAMk=/cal"
            // matches a request whose target spells it "AAMk%3D%2Fcal". A request no test planned
            // for gets the 404 and comes back to the client as a failure.
            auto it = replies.find(r.method + " " + r.path);
            if (it == replies.end())
                return {json(404, R"({"error":{"message":"Not Found"}})")};
            return {it->second};
        });
        start();
        // Both base addresses lead to the same server; the prefixes /calendar/v3 and /v1.0 keep
        // Google's and Graph's replies apart in the table.
        client = std::make_unique<CalendarClient>(*auth, *google, server.url("/calendar/v3"), server.url("/v1.0"));
        signedIn(googleAccount());
        Account ms = microsoftAccount();
        // Set before signedIn() is handed the account, so that the Graph tests run with editing
        // switched on.
        ms.editing = true;
        signedIn(ms);
    }
    void serve(const std::string& methodAndPath, int status, std::string body)
    {
        // The handler reads the same map, so both sides take the mutex. A later call for the same
        // key replaces the reply, and one reply answers any number of requests.
        std::lock_guard lock(mutex);
        replies[methodAndPath] = json(status, std::move(body));
    }
    // The calendar requests, without token requests.
    std::vector<ServedRequest> sent()
    {
        // Requests keep the order in which the server recorded them, which lets tests check them
        // by index. The list covers the whole test so far, so an unchanged size proves that a call
        // sent nothing. A path containing "token" is left out, so event and calendar ids used here
        // must not contain that word.
        std::vector<ServedRequest> out;
        for (auto& r : server.requests())
            if (r.path.find("token") == std::string::npos)
                out.push_back(r);
        return out;
    }
    // Runs a task that gives a value and returns the text of its exception, or "(no error)" when
    // it finishes; the value itself is dropped. The tests hand remove() to errorOf() instead.
    template <class T>
    std::string failure(Task<T> task)
    {
        try {
            run(std::move(task));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    // Joins the parameters as name=value in the order received, so a comparison with one pair also
    // proves that no other parameter was sent.
    static std::string queryText(const ServedRequest& r)
    {
        std::string out;
        for (auto& [n, v] : r.query)
            out += (out.empty() ? "" : "&") + n + "=" + v;
        return out;
    }

    CalendarInfo googleCalendar()
    {
        CalendarInfo c;
        c.googleID = "ana@example.com";
        c.accountID = "ana@example.com";
        c.name = "Ana";
        c.accessRole = "owner";
        return c;
    }
    // The id holds "=" and "/" on purpose: the client has to percent-encode both, or the slash
    // would split the id into two path segments. The meeting provider named here is expected again
    // in the body of a created online meeting.
    CalendarInfo graphCalendar()
    {
        CalendarInfo c;
        c.googleID = "AAMk=/cal";
        c.accountID = "ms:mo@contoso.com";
        c.name = "Calendar";
        c.accessRole = "owner";
        c.onlineMeetingProvider = "teamsForBusiness";
        return c;
    }
    Meeting googleMeeting()
    {
        Meeting m;
        // The part after the bar is the start in seconds since 1970: 1772445600 is 10:00Z on 2
        // March 2026, the same as m.start.
        m.id = "ev1@google.com|1772445600.0";
        m.title = "Review";
        m.start = at("2026-03-02T10:00:00Z");
        m.end = at("2026-03-02T11:00:00Z");
        m.eventID = "ev1";
        m.calendarGoogleID = "ana@example.com";
        m.accountID = "ana@example.com";
        m.calendarID = "ana@example.com|ana@example.com";
        m.location = "Room 4 (Building B)";
        m.rawDescription = "Agenda";
        m.guests = {{"ana@example.com", "Ana", Meeting::Response::NeedsAction, true, false, false},
                    {"boss@example.com", std::nullopt, Meeting::Response::Accepted, false, true, false}};
        return m;
    }
    Meeting graphMeeting()
    {
        // Only the ids that address the event change. Title, times, location, notes and guests
        // stay those of the Google meeting, so a draft made from this meeting starts from the same
        // content.
        Meeting m = googleMeeting();
        m.eventID = "AAMk/evt=1";
        m.calendarGoogleID = "AAMk=/cal";
        m.accountID = "ms:mo@contoso.com";
        m.calendarID = "ms:mo@contoso.com|AAMk=/cal";
        return m;
    }
    // Title and times match the two canned replies below. Location and notes are left empty.
    EventDraft timedDraft()
    {
        EventDraft d;
        d.title = "Planning";
        d.start = at("2026-03-05T14:30:00Z");
        d.end = at("2026-03-05T15:00:00Z");
        return d;
    }

    std::unique_ptr<CalendarClient> client;
    std::mutex mutex;
    std::map<std::string, HttpResponse> replies;
};

// Serves both creating and updating, so the returned meeting says little about what was sent; the
// tests check the recorded requests for that.
const char* googleReply = R"({"id":"ev1","iCalUID":"ev1@google.com","summary":"Planning",
    "start":{"dateTime":"2026-03-05T14:30:00Z"},"end":{"dateTime":"2026-03-05T15:00:00Z"}})";
// Graph's form of the same event: times carry seven fraction digits and no offset, with the zone
// in a field of its own.
const char* graphReply = R"({"id":"AAMk/evt=1","iCalUId":"x","subject":"Planning",
    "start":{"dateTime":"2026-03-05T14:30:00.0000000","timeZone":"UTC"},
    "end":{"dateTime":"2026-03-05T15:00:00.0000000","timeZone":"UTC"}})";

TEST_F(EventEditing, GoogleCreateAsksForAVideoMeetingOnlyWhenWanted)
{
    serve("POST /calendar/v3/calendars/ana@example.com/events", 200, googleReply);
    auto created = run(client->create(timedDraft(), googleCalendar()));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, "Planning");
    EventDraft meet = timedDraft();
    meet.addMeet = true;
    run(client->create(meet, googleCalendar()));
    run(client->create(meet, googleCalendar()));

    auto requests = sent();
    ASSERT_EQ(requests.size(), 3u);
    // The query parameter is expected on the plain create too. Google ignores conferenceData in a
    // body unless the version is given, so leaving it out would silently lose the video meeting.
    for (auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/calendar/v3/calendars/ana@example.com/events?conferenceDataVersion=1");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    Json plain = Json::parse(requests[0].body);
    // create() sends the draft's own body unchanged; the conference request is added to it only
    // when addMeet is set.
    EXPECT_EQ(plain, timedDraft().body());
    EXPECT_FALSE(plain.contains("conferenceData"));
    Json first = Json::parse(requests[1].body)["conferenceData"]["createRequest"];
    Json second = Json::parse(requests[2].body)["conferenceData"]["createRequest"];
    EXPECT_EQ(first["conferenceSolutionKey"], Json({{"type", "hangoutsMeet"}}));
    // The id has the length of a written UUID, 32 digits and 4 hyphens, and must equal its own
    // upper-case copy. The cast matters because toupper is undefined for negative char values. Two
    // creates of the same draft need different ids, since Google takes a repeated id for the same
    // request.
    std::string id = first["requestId"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, [&] { std::string u = id; for (auto& c : u) c = std::toupper(static_cast<unsigned char>(c)); return u; }());
    EXPECT_NE(first["requestId"], second["requestId"]);
}

TEST_F(EventEditing, GoogleUpdateAndDeleteTellGuestsOnlyWhenAsked)
{
    serve("PATCH /calendar/v3/calendars/ana@example.com/events/ev1", 200, googleReply);
    serve("DELETE /calendar/v3/calendars/ana@example.com/events/ev1", 204, "");
    Meeting m = googleMeeting();
    // The third argument decides whether guests are told: true becomes sendUpdates=all, false
    // becomes sendUpdates=none. Google gets the draft's whole body, unlike Graph, which gets only
    // the differences.
    auto changed = run(client->update(m, timedDraft(), true, googleCalendar()));
    ASSERT_TRUE(changed);
    run(client->update(m, timedDraft(), false, googleCalendar()));
    // remove() is awaited inside a small Task<int> so that run() has a value to return. The lambda
    // is a temporary that holds the captured references, so the coroutine has to finish within
    // run(), before the statement ends.
    run([&]() -> Task<int> { co_await client->remove(m, true); co_return 0; }());
    run([&]() -> Task<int> { co_await client->remove(m, false); co_return 0; }());
    auto requests = sent();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method + " " + queryText(requests[0]), "PATCH sendUpdates=all");
    EXPECT_EQ(Json::parse(requests[0].body), timedDraft().body());
    EXPECT_EQ(requests[1].method + " " + queryText(requests[1]), "PATCH sendUpdates=none");
    EXPECT_EQ(requests[2].method + " " + queryText(requests[2]), "DELETE sendUpdates=all");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[3].method + " " + queryText(requests[3]), "DELETE sendUpdates=none");

    // Without an event id nothing is sent.
    m.eventID.reset();
    EXPECT_EQ(failure(client->update(m, timedDraft(), true, googleCalendar())), "This event can't be changed.");
    EXPECT_EQ(errorOf(client->remove(m, true)), "This event can't be deleted.");
    EXPECT_EQ(failure(client->respond(m, Meeting::Response::Accepted, googleCalendar())), "This event can't be answered.");
    EXPECT_EQ(sent().size(), 4u);

    // This meeting still has its event id, so it gets past that check and fails at the account
    // lookup instead, again before any request.
    Meeting stranger = googleMeeting();
    stranger.accountID = "gone@example.com";
    EXPECT_EQ(errorOf(client->remove(stranger, true)), "That calendar account isn't signed in.");
    EXPECT_EQ(sent().size(), 4u);
}

TEST_F(EventEditing, GoogleAnswerChangesOnlyTheUsersOwnResponse)
{
    // The event as Google has it: a room, a resource, a guest without e-mail and fields the meeting
    // doesn't carry.
    const char* current = R"({"id":"ev1","attendees":[
        {"email":"boss@example.com","organizer":true,"responseStatus":"accepted","comment":"see you"},
        {"email":"ana@example.com","self":true,"responseStatus":"needsAction","displayName":"Ana"},
        {"email":"room-4@resource.calendar.google.com","resource":true,"responseStatus":"accepted"},
        {"displayName":"Dial-in","responseStatus":"needsAction"},
        {"email":"ben@example.com","optional":true,"responseStatus":"tentative","additionalGuests":2}]})";
    serve("GET /calendar/v3/calendars/ana@example.com/events/ev1", 200, current);
    serve("PATCH /calendar/v3/calendars/ana@example.com/events/ev1", 200, googleReply);
    // Answering takes two steps: read the event, then patch it. A patch replaces the attendee
    // array as a whole, so a list rebuilt from the meeting's two guests would drop the room, the
    // dial-in entry, the comment and Ben's additional guests.
    auto answered = run(client->respond(googleMeeting(), Meeting::Response::Declined, googleCalendar()));
    ASSERT_TRUE(answered);

    auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "PATCH");
    EXPECT_EQ(queryText(requests[1]), "sendUpdates=all");
    // Built from the served event itself. Index 1 is the entry marked "self"; the other four must
    // come back exactly as they were, and the body may hold nothing but the attendees.
    Json expected = Json::parse(current)["attendees"];
    expected[1]["responseStatus"] = "declined";
    EXPECT_EQ(Json::parse(requests[1].body), Json({{"attendees", expected}}));
}

TEST_F(EventEditing, GraphCreateUpdateDeleteAndAnswer)
{
    serve("POST /v1.0/me/calendars/AAMk=/cal/events", 201, graphReply);
    serve("PATCH /v1.0/me/events/AAMk/evt=1", 200, graphReply);
    serve("DELETE /v1.0/me/events/AAMk/evt=1", 204, "");
    serve("POST /v1.0/me/events/AAMk/evt=1/cancel", 202, "");
    serve("POST /v1.0/me/events/AAMk/evt=1/tentativelyAccept", 202, "");
    // The answer is accepted with an empty body, so the client reads the event again to have a
    // meeting to return.
    serve("GET /v1.0/me/events/AAMk/evt=1", 200, graphReply);

    EventDraft meet = timedDraft();
    meet.addMeet = true;
    auto created = run(client->create(meet, graphCalendar()));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, "Planning");

    // Only the title changed: the structured location and the notes stay as Outlook has them.
    Meeting m = graphMeeting();
    EventDraft renamed(m);
    renamed.title = "Renamed";
    run(client->update(m, renamed, true, graphCalendar()));
    // Nothing changed: nothing is sent.
    EXPECT_FALSE(run(client->update(m, EventDraft(m), true, graphCalendar())));

    // Graph lets only the organiser cancel a meeting, and cancelling is what sends guests a
    // message. The same call without telling guests is a plain delete.
    Meeting organised = m;
    organised.isOrganizer = true;
    EXPECT_EQ(errorOf(client->remove(organised, true)), "(no error)");   // cancelled, guests told
    EXPECT_EQ(errorOf(client->remove(organised, false)), "(no error)");  // deleted
    auto answered = run(client->respond(m, Meeting::Response::Tentative, graphCalendar()));
    ASSERT_TRUE(answered);
    EXPECT_EQ(failure(client->respond(m, Meeting::Response::NeedsAction, graphCalendar())),
              "Outlook can't un-answer an invitation.");

    auto requests = sent();
    // Create, rename, cancel, delete, answer and the read after it make six. The unchanged update
    // and the refused answer add none.
    ASSERT_EQ(requests.size(), 6u);
    // `target` is the raw request line and shows the encoding, "=" as %3D and "/" as %2F, while
    // `path` is already decoded.
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /v1.0/me/calendars/AAMk%3D%2Fcal/events");
    Json body = Json::parse(requests[0].body);
    EXPECT_EQ(body["isOnlineMeeting"], true);
    EXPECT_EQ(body["onlineMeetingProvider"], "teamsForBusiness");
    // A new event carries its notes even when they are empty; the rename below leaves them out.
    EXPECT_EQ(body["body"], Json({{"contentType", "text"}, {"content", ""}}));
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "PATCH /v1.0/me/events/AAMk%2Fevt%3D1");
    EXPECT_EQ(Json::parse(requests[1].body), Json({{"subject", "Renamed"}}));
    EXPECT_EQ(requests[2].method + " " + requests[2].path, "POST /v1.0/me/events/AAMk/evt=1/cancel");
    EXPECT_EQ(Json::parse(requests[2].body), Json({{"comment", ""}}));
    EXPECT_EQ(requests[3].method + " " + requests[3].path, "DELETE /v1.0/me/events/AAMk/evt=1");
    EXPECT_EQ(requests[4].method + " " + requests[4].path, "POST /v1.0/me/events/AAMk/evt=1/tentativelyAccept");
    EXPECT_EQ(Json::parse(requests[4].body), Json({{"sendResponse", true}}));
    EXPECT_EQ(requests[5].method, "GET");
    // Compared as one string, so adding or reordering a field in the client's selection means
    // changing it here too.
    EXPECT_EQ(requests[5].queryValue("$select"),
              "id,iCalUId,subject,body,start,end,isAllDay,isCancelled,location,attendees,organizer,isOrganizer,"
              "responseStatus,onlineMeeting,webLink,showAs,type,seriesMasterId");
}

TEST_F(EventEditing, TheComputersOwnCalendarsAreEditedOnDisk)
{
    // Connecting them makes the folder (with "Personal") and an account that holds no token.
    Account local = run(google->signIn(CalendarProvider::Apple, true, std::nullopt));
    EXPECT_EQ(local.id(), "mac:Calendars on this Mac");
    EXPECT_TRUE(local.canEdit());
    EXPECT_EQ(auth->accessTokens.count(local.id()), 0u);
    EXPECT_EQ(auth->accounts().back(), local);
    MacCalendars& calendars = MacCalendars::shared();
    // Relies on the newly made folder already holding a calendar.
    CalendarInfo personal = calendars.calendars(local.id()).at(0);

    auto created = run(client->create(timedDraft(), personal));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->accountID, "mac:Calendars on this Mac");
    // Made from the meeting that create() returned, which carries the ids update() needs to find
    // the event again. Moving both ends by an hour keeps the half-hour length: 14:30Z becomes
    // 15:30Z.
    EventDraft later(*created);
    later.start += std::chrono::hours(1);
    later.end += std::chrono::hours(1);
    auto moved = run(client->update(*created, later, true, personal));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->start, at("2026-03-05T15:30:00Z"));
    EXPECT_EQ(failure(client->respond(*moved, Meeting::Response::Accepted, personal)),
              "Answer this invitation in your calendar program.");

    // The filter enables each calendar. No web replies are served in this test, so a Google or
    // Graph request can only get the 404, and the local event is the one meeting left.
    auto fetched = run(client->fetch(TimeRange{at("2026-03-01T00:00:00Z"), at("2026-04-01T00:00:00Z")},
                                     [](const CalendarInfo&) { return true; }));
    ASSERT_EQ(fetched.meetings.size(), 1u);
    // Compares whole meetings, so what update() returned must equal what a later read from disk
    // gives.
    EXPECT_EQ(fetched.meetings[0], *moved);
    EXPECT_EQ(errorOf(client->remove(*moved, true)), "(no error)");
    fetched = run(client->fetch(TimeRange{at("2026-03-01T00:00:00Z"), at("2026-04-01T00:00:00Z")},
                                [](const CalendarInfo&) { return true; }));
    EXPECT_TRUE(fetched.meetings.empty());
    // Reading the signed-in web accounts is allowed here; a POST, PATCH or DELETE would mean that
    // a local change had been sent to a web provider.
    for (auto& r : sent())
        EXPECT_EQ(r.method, "GET") << "local edits went out: " << r.target;
}

} // namespace
