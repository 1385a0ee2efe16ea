// Event editing from the views alone, against real providers: the popovers are pressed through the
// accessibility tree and their pickers through the popup panels; the scheduler hands the changes to
// the calendar client. Google Calendar and Microsoft Graph are a recording loopback server that
// keeps the events it was sent; the computer's own calendars are a vdir read back by ical.js.
#include "ViewsTesting.h"
#include "support/AccessibilityTree.h"
#include "calendar/NetFixture.h"

#include "calendar-views/EventEditing.h"
#include "calendar-views/EventPopover.h"
#include "calendar-views/NewEventPopover.h"
#include "calendar/CalendarClient.h"
#include "calendar/CalendarClientEditor.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/local/MacCalendars.h"
#include "kit/PopupCenter.h"
#include "kit/ThemeFont.h"
#include "platform/ChildProcess.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Image.h"
#include "ui/Window.h"
#include "ui/views/Accessibility.h"
#include "ui/views/KeyPress.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

using namespace ovra;
using namespace ovra::testing;
using namespace std::chrono;
using Json = nlohmann::json;

namespace {

// Drives create, move, reply and delete from the popovers down to HTTP requests or calendar files,
// and checks both what was written and what the scheduler lists afterwards. A press goes through
// the scheduler and the client; the server's handler changes a store, and a refresh reads that
// store back. So a test fills the store, signs in, refreshes, shows a view, presses, and only then
// compares. Writes and dismissed add up over a test, which is why the third request is sent[2].
// Sockets and processes take real time, so waits are bounded by the steady clock, while the
// events' dates come from the loop's clock.
long long unix(SystemTime t) { return duration_cast<seconds>(t.time_since_epoch()).count(); }

// Callers cut this text by position: the first 19 characters are the date and the time down to the
// second.
std::string utcText(SystemTime t) { return CalendarClient::isoTime(t); }

// Graph's local "2026-01-05T10:30:00.0000000" in the run's zone, as Graph keeps it: in UTC.
std::string graphUtc(const std::string& localText)
{
    // Only hours and minutes are read. Seconds and the fraction are skipped and come back as
    // zeros.
    int y, mo, d, h, mi;
    std::sscanf(localText.c_str(), "%d-%d-%dT%d:%d", &y, &mo, &d, &h, &mi);
    // In a zone one hour ahead of UTC, 10:30 becomes 09:30: the text is read as wall-clock time of
    // the run's zone and the same instant is written in UTC.
    std::string z = utcText(local(y, mo, d, h, mi));
    // Cutting at 19 keeps 2026-01-05T09:30:00 and drops whatever ending isoTime wrote; the seven
    // zeros give Graph's form of the fraction.
    return z.substr(0, 19) + ".0000000";
}

const AccessibilityElement* find(const std::vector<AccessibilityElement>& tree,
                                 const std::function<bool(const AccessibilityElement&)>& matches)
{
    return ovra::testing::findFirst(tree, matches);
}

// What a provider keeps: its events by id, changed by the requests it accepts.
struct ProviderStore {
    // Each event is kept as the JSON that a read answers with, so a GET returns the stored value
    // as it is.
    std::map<std::string, Json> events;
    // Only counts up, so an id isn't given out again after a deletion.
    int created = 0;
    // The next write of this method fails with a 500.
    std::optional<std::string> failNext;
};

// Both providers share one loopback server, with the real client, editor and scheduler above it. A
// test plays the provider's side by changing the stores, and the user's side by pressing buttons.
class FromTheViews : public test::NetFixture {
protected:
    FakeWindowBackend backend;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewHost> host;
    PopupCenter& center = PopupCenter::shared();
    // Declared in the order in which they depend on one another: the editor is built on the
    // client, and the scheduler is given both.
    std::unique_ptr<CalendarClient> client;
    std::unique_ptr<CalendarClientEditor> editor;
    std::unique_ptr<Scheduler> scheduler;
    OverlayTheme theme = preset("daylight");
    // Guards both stores. The handler holds it for a whole request, and tests take it while they
    // fill a store.
    std::mutex mutex;
    ProviderStore googleStore, graphStore;
    int dismissed = 0;

    void SetUp() override
    {
        // Sets the application's clock to the loop's time, so the start that the form proposes and
        // the times the tests expect are counted from the same moment.
        OvraClock::override = loop.now();
        backend.setScreens({Screen{"s", "s", {0, 0, 1280, 800}, {0, 0, 1280, 800}, 1, true, 60}});
        center.reduceMotion = [] { return true; };
        // Set before start, so that no request can find the server without its handler.
        server.setHandler([this](const ServedRequest& r) { return answer(r); });
        start();
        // Both providers live on one server and are told apart by the path: /calendar/v3 is
        // Google, /v1.0 is Graph.
        client = std::make_unique<CalendarClient>(*auth, *google, server.url("/calendar/v3"), server.url("/v1.0"));
        editor = std::make_unique<CalendarClientEditor>(*client, *auth);
        scheduler = std::make_unique<Scheduler>(*client, *settings);
        scheduler->setEditor(editor.get());
    }
    // Popups and views go first, then the loop finishes what they left, and only then does the
    // scheduler go, because the views hold a pointer to it. The clock override is static and would
    // otherwise carry over into the next test.
    void TearDown() override
    {
        center.close(0, false);
        center.releaseIdle();
        host.reset();
        window.reset();
        loop.runUntilIdle();
        scheduler.reset();
        OvraClock::override.reset();
    }

    // --- the two providers ---

    LoopbackHttpServer::Reply answer(const ServedRequest& r)
    {
        // One lock around the whole request. The helpers called below rely on it and don't lock
        // for themselves.
        std::lock_guard lock(mutex);
        // Comes first, so a path with "token" in it gets an access token whichever provider is
        // asked.
        if (r.path.find("token") != std::string::npos)
            return {json(200, R"({"access_token":"fresh","expires_in":3600})")};
        const std::string g = "/calendar/v3/calendars/ana@example.com/events";
        if (r.path == "/calendar/v3/users/me/calendarList")
            return {json(200, R"({"items":[{"id":"ana@example.com","summary":"Ana","primary":true,
                                 "accessRole":"owner","backgroundColor":"#3366CC"}]})")};
        // Whatever follows the slash is the event's id: .../events/created1 passes on created1,
        // the bare collection an empty text.
        if (r.path.rfind(g, 0) == 0)
            return googleEvents(r, r.path.size() > g.size() ? r.path.substr(g.size() + 1) : "");
        if (r.path == "/v1.0/me/calendars")
            return {json(200, R"({"value":[{"id":"AAMk=/cal","name":"Calendar","canEdit":true,
                                 "isDefaultCalendar":true,"allowedOnlineMeetingProviders":["teamsForBusiness"]}]})")};
        if (r.path == "/v1.0/me/calendars/AAMk=/cal/calendarView" && r.method == "GET")
            return {json(200, Json({{"value", values(graphStore)}}).dump())};
        // r.path is decoded, while r.target keeps the form that was sent. The client sends
        // AAMk%3D%2Fcal, which matches here as AAMk=/cal, and the tests check the escaping on the
        // target.
        if (r.path == "/v1.0/me/calendars/AAMk=/cal/events" && r.method == "POST") {
            Json e = Json::parse(r.body);
            // The count goes up before it is used, so the first new event is AAMk/new=1. The slash
            // and the equals sign make later requests depend on correct escaping too.
            e["id"] = "AAMk/new=" + std::to_string(++graphStore.created);
            e["iCalUId"] = e["id"];
            e["isOrganizer"] = true;
            // Done before the event is stored and answered, so both hold UTC.
            graphTimes(e);
            graphStore.events[e["id"]] = e;
            return {json(201, e.dump())};
        }
        // 16 is the length of the prefix. What is left may contain slashes of its own, as in
        // AAMk/inv/accept.
        if (r.path.rfind("/v1.0/me/events/", 0) == 0)
            return graphEvent(r, r.path.substr(16));
        // An unknown path is a 404 and changes no store, so a request to a wrong address can't
        // pass for a write.
        return {json(404, R"({"error":{"message":"Not Found"}})")};
    }
    // No time range is applied: each list holds all stored events, whatever dates the client asked
    // for.
    static Json values(const ProviderStore& store)
    {
        Json list = Json::array();
        for (auto& [id, e] : store.events)
            list.push_back(e);
        return list;
    }
    // Works once: a match clears failNext, so the same request succeeds when it is tried again. An
    // empty failNext matches no method.
    bool fails(ProviderStore& store, const std::string& method)
    {
        if (store.failNext != method)
            return false;
        store.failNext.reset();
        return true;
    }
    // The message in this body becomes part of the sentence that the popover shows.
    LoopbackHttpServer::Reply serverError() { return {json(500, R"({"error":{"code":500,"message":"Backend Error"}})")}; }
    LoopbackHttpServer::Reply googleEvents(const ServedRequest& r, const std::string& id)
    {
        if (id.empty() && r.method == "GET")
            return {json(200, Json({{"items", values(googleStore)}}).dump())};
        // Checked before the store is touched, so a refused write leaves the events as they were.
        if (fails(googleStore, r.method))
            return serverError();
        if (id.empty() && r.method == "POST") {
            Json e = Json::parse(r.body);
            std::string made = "created" + std::to_string(++googleStore.created);
            e["id"] = made;
            e["iCalUID"] = made + "@google.com";
            // The server adds the organiser, so the event that comes back after a refresh belongs
            // to the signed-in user.
            e["organizer"] = {{"email", "ana@example.com"}, {"self", true}};
            googleStore.events[made] = e;
            return {json(200, e.dump())};
        }
        auto it = googleStore.events.find(id);
        if (it == googleStore.events.end())
            return {json(404, R"({"error":{"message":"Not Found"}})")};
        if (r.method == "GET")
            return {json(200, it->second.dump())};
        if (r.method == "PATCH") {
            // A merge patch replaces the members that were sent and keeps the others, but an array
            // is replaced as a whole. A client that sent two of three attendees would remove the
            // third.
            it->second.merge_patch(Json::parse(r.body));
            return {json(200, it->second.dump())};
        }
        if (r.method == "DELETE") {
            googleStore.events.erase(it);
            return {json(204, "")};
        }
        return {json(405, "{}")};
    }
    // Graph answers in UTC (the client asks for it); what it is sent is in the user's zone.
    static void graphTimes(Json& e)
    {
        // A side without a dateTime is left alone, so a change that doesn't touch the times passes
        // through as it was sent.
        for (const char* side : {"start", "end"})
            if (e.contains(side) && e[side].contains("dateTime")) {
                e[side]["dateTime"] = graphUtc(e[side]["dateTime"]);
                // The zone's name is replaced together with the time; the old name beside a UTC
                // time would mean another instant.
                e[side]["timeZone"] = "UTC";
            }
    }
    LoopbackHttpServer::Reply graphEvent(const ServedRequest& r, std::string rest)
    {
        std::string action;
        // Ids contain slashes themselves, so the action is cut off at the last one, and only for a
        // POST. AAMk/inv/accept gives the id AAMk/inv and the action accept, while a DELETE of
        // AAMk/new=1 keeps its id whole.
        if (auto slash = rest.rfind('/'); slash != std::string::npos && r.method == "POST") {
            action = rest.substr(slash + 1);
            rest = rest.substr(0, slash);
        }
        auto it = graphStore.events.find(rest);
        if (it == graphStore.events.end())
            return {json(404, R"({"error":{"message":"Not Found"}})")};
        if (r.method == "GET")
            return {json(200, it->second.dump())};
        // Comes after the GET branch, so reading a single event can't use up the failure meant for
        // a write.
        if (fails(graphStore, r.method))
            return serverError();
        if (r.method == "PATCH") {
            Json change = Json::parse(r.body);
            // Converted before the merge, so the store never mixes local times with UTC ones.
            graphTimes(change);
            it->second.merge_patch(change);
            return {json(200, it->second.dump())};
        }
        // Deleting and cancelling both remove the event and differ only in the status they answer
        // with.
        if (r.method == "DELETE" || action == "cancel") {
            graphStore.events.erase(it);
            return {json(r.method == "DELETE" ? 204 : 202, "")};
        }
        // On the left the action in the request's path, on the right the word that a later read of
        // the event reports.
        std::map<std::string, std::string> replies{
            {"accept", "accepted"}, {"tentativelyAccept", "tentativelyAccepted"}, {"decline", "declined"}};
        if (auto reply = replies.find(action); reply != replies.end()) {
            // The answer to a reply has no body, so the new response reaches the client only
            // through the next list.
            it->second["responseStatus"] = {{"response", reply->second}};
            return {json(202, "")};
        }
        return {json(405, "{}")};
    }
    // The calendar requests, without token requests.
    std::vector<ServedRequest> writes()
    {
        // Counted from the start of the test and in order of arrival, so an index means the same
        // write each time.
        std::vector<ServedRequest> out;
        for (auto& r : server.requests())
            if (r.path.find("token") == std::string::npos && r.method != "GET")
                out.push_back(r);
        return out;
    }

    // --- the loop and the views ---

    void pump(const std::function<bool()>& done)
    {
        // Thirty seconds of real time, since the answers come over a socket and not from the
        // loop's clock.
        auto limit = steady_clock::now() + seconds(30);
        while (!done() && steady_clock::now() < limit) {
            // Short turns with an update of the view after each, so a condition that reads the
            // accessibility tree sees its newest state.
            loop.runUntil(done, seconds(0), milliseconds(20));
            if (host)
                host->update();
        }
        if (host)
            settle();
        // The condition is asked again after settling, so one that held only for a moment fails.
        // ASSERT leaves only this method; the test itself goes on.
        ASSERT_TRUE(done()) << "timed out";
    }
    void refresh()
    {
        bool done = false;
        spawn([&]() -> Task<void> {
            co_await scheduler->refresh();
            done = true;
        });
        // A refresh asked for while one runs follows it: wait for that one too, so no list read
        // before the last change lands after it.
        pump([&] { return done && !scheduler->isRefreshing(); });
        loop.runUntilIdle();  // starts the one it asked for, if it did
        pump([&] { return !scheduler->isRefreshing(); });
    }
    // Adding, saving and deleting close the view; a reply leaves it open. The caller says which,
    // because the two need a different wait.
    enum class Then { Closes, StaysOpen };
    // Presses the button, waits for the write it sends and its answer (and for the view to close when
    // it does), then reads the provider's list again. Every write so far.
    std::vector<ServedRequest> pressForWrite(const std::string& label, Then then = Then::Closes)
    {
        // Both counts are taken before the press, since the write and even the close can happen
        // while press settles the view.
        size_t before = writes().size();
        int closed = dismissed;
        if (!press(label)) {
            // ADD_FAILURE and not ASSERT, which can't be used in a method that returns a value.
            ADD_FAILURE() << "no \"" << label << "\" to press";
            return writes();
        }
        pump([&] { return writes().size() > before; });
        if (then == Then::Closes)
            pump([&] { return dismissed > closed; });
        else
            pumpFor(milliseconds(300));
        // Afterwards the scheduler lists what the store holds, so a test compares with the
        // provider's state and not with a change shown in advance.
        refresh();
        return writes();
    }
    // For waits with no visible end. After a reply the popover stays open, so pressForWrite gives
    // the answer a fixed 300 milliseconds.
    void pumpFor(Duration d)
    {
        auto until = steady_clock::now() + d;
        pump([&] { return steady_clock::now() >= until; });
    }
    // An update can start work whose result needs another update, hence the rounds; the last
    // update takes in what the final round brought. Needs a host, which is why pump asks for one
    // first.
    void settle()
    {
        for (int i = 0; i < 6; ++i) {
            host->update();
            loop.runUntilIdle();
        }
        host->update();
    }
    void show(std::function<View()> content, Size size = {320, 640})
    {
        // The old host is dropped before its window is replaced.
        host.reset();
        WindowOptions o;
        o.frame = {100, 100, size.width, size.height};
        window = std::make_unique<Window>(backend, o);
        // The builder holds a copy of the theme and plain pointers to the scheduler and the
        // accounts, so the host must be gone before either of those is.
        OverlayTheme t = theme;
        // The views edit with this test's scheduler and accounts, as the calendar page passes them.
        Scheduler* s = scheduler.get();
        CalendarAuth* a = auth.get();
        host = std::make_unique<ViewHost>(
            [content, t, s, a] { return onBackdrop(EventEditing::editing(content(), *s, *a), t); }, size);
        host->attach(*window);
        window->show();
        window->makeKey();
        settle();
    }
    // Shows the version it was given. After a refresh the tests look the meeting up again by its
    // title and open a new popover.
    void popover(const Meeting& m)
    {
        show([this, m] { return EventPopover{m, theme, [this] { ++dismissed; }, {}}.body(); });
    }
    // The tree is static so that the pointer outlives the call. The next call replaces it, so one
    // result has to be used before another is asked for.
    const AccessibilityElement* element(const std::string& label)
    {
        static std::vector<AccessibilityElement> tree;
        tree = host->accessibilityTree();
        return find(tree, [&](const AccessibilityElement& e) { return e.label == label; });
    }
    // Settles only after a successful press, so the next lookup finds the buttons of the new
    // state. False also covers an element that is there but refuses the press.
    bool press(const std::string& label)
    {
        auto tree = host->accessibilityTree();
        auto* e = find(tree, [&](const AccessibilityElement& x) { return x.label == label; });
        if (!e || !e->perform("press"))
            return false;
        settle();
        return true;
    }
    // The cast rests on the windows here coming from the fake backend.
    static FakeWindow& fake(Window& w) { return static_cast<FakeWindow&>(w.native()); }
    // The window is a parameter because a picker's list is a panel of its own: arrow keys go
    // there, typed text to the main window.
    void key(Window& w, int code, std::string text = {})
    {
        fake(w).send(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, code, std::move(text), 0});
        loop.runUntilIdle();
        if (host)
            host->update();
    }
    // One key event for each byte, so it suits plain ASCII only. Nothing is clicked first: the
    // text reaches the title because that field has the focus when the form opens.
    void type(const std::string& text)
    {
        for (char c : text)
            key(*window, 0, std::string(1, c));
        settle();
    }
    // In the edit form: the start's time picker, four rows (quarter hours) further down.
    void moveStartByAnHour(SystemTime start)
    {
        // The picker is recognised by the time it shows, so the caller passes the start as it is
        // before the move, and it is formatted as the view formats it.
        std::string shown = DateFormats::timeOnly().format(start);
        auto tree = host->accessibilityTree();
        auto* chip = find(tree, [&](const AccessibilityElement& e) {
            return e.role == AccessibilityRole::Button && e.value == shown;
        });
        ASSERT_TRUE(chip) << "the start's time picker showing " << shown;
        ASSERT_TRUE(chip->perform("press"));
        ASSERT_EQ(center.count(), 1) << "the time list opened";
        // The keys go to the open list and not to the form. Each is handled before the next is
        // sent, because key runs the loop.
        for (int i = 0; i < 4; ++i)
            key(center.panel(0), keys::Down);
        key(center.panel(0), keys::Return);
        EXPECT_EQ(center.count(), 0);
        settle();
    }
    // Returns a copy of the first match, which stays usable when a refresh replaces the
    // scheduler's list.
    std::optional<Meeting> meetingTitled(const std::string& title)
    {
        for (const Meeting& m : scheduler->allMeetings())
            if (m.title == title)
                return m;
        return std::nullopt;
    }
    // Whether the text with that label is drawn in the kit's red.
    bool drawnRed(const std::string& label)
    {
        auto* e = element(label);
        if (!e)
            return false;
        Rect f = e->frame;
        // At scale 1 a pixel is a point, so the element's frame can serve as the range of pixels
        // to search.
        Image picture = host->renderImage(1);
        Color red = systemRed();
        for (int y = int(f.y); y < int(f.maxY()); ++y)
            for (int x = int(f.x); x < int(f.maxX()); ++x) {
                Color c = picture.pixel(x, y);
                // Letters are largely blended edge pixels, so a single pixel within 0.08 of the
                // red in each channel is enough.
                if (std::abs(c.red - red.red) < 0.08 && std::abs(c.green - red.green) < 0.08 && std::abs(c.blue - red.blue) < 0.08)
                    return true;
            }
        return false;
    }
};

// Google: create, move, answer and delete, each the request Google documents.
TEST_F(FromTheViews, GoogleCreateMoveAnswerAndDelete)
{
    Account ana = googleAccount();
    ana.scopes = std::string(googleEditScope);
    signedIn(ana);
    {
        std::lock_guard lock(mutex);
        // An invitation from somebody else with a room among its attendees, so that the reply has
        // entries it must leave alone.
        googleStore.events["inv"] = Json::parse(R"({"id":"inv","iCalUID":"inv@google.com","summary":"Roadmap",
            "start":{"dateTime":")" + utcText(loop.now() + hours(26)) + R"("},
            "end":{"dateTime":")" + utcText(loop.now() + hours(27)) + R"("},
            "organizer":{"email":"boss@example.com"},
            "attendees":[{"email":"boss@example.com","organizer":true,"responseStatus":"accepted"},
                         {"email":"ana@example.com","self":true,"responseStatus":"needsAction"},
                         {"email":"room-4@resource.calendar.google.com","resource":true,"responseStatus":"accepted"}]})");
    }
    refresh();
    ASSERT_EQ(scheduler->allMeetings().size(), 1u);

    // Create: today's next half hour, 30 minutes, titled as typed.
    show([this] { return NewEventPopover{loop.now(), theme, [this] { ++dismissed; }}.body(); }, {320, 520});
    type("Planning");
    auto sent = pressForWrite("Add");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].target, "POST /calendar/v3/calendars/ana@example.com/events?conferenceDataVersion=1");
    Json body = Json::parse(sent[0].body);
    EXPECT_EQ(body["summary"], "Planning");
    // Compared as instants, so the offset that the client writes doesn't matter. With now at 10:00
    // the form proposes 10:30 to 11:00.
    EXPECT_EQ(*Meeting::parse(body["start"]["dateTime"]), loop.now() + minutes(30));
    EXPECT_EQ(*Meeting::parse(body["end"]["dateTime"]), loop.now() + minutes(60));
    EXPECT_EQ(body["start"]["timeZone"], LocalCalendar::zoneID());
    EXPECT_EQ(dismissed, 1);
    auto planning = meetingTitled("Planning");
    ASSERT_TRUE(planning) << "the provider's list after the refresh has it";
    EXPECT_EQ(planning->eventID, "created1");

    // Move: an hour later; guests are asked about only when there are any (none here).
    popover(*planning);
    ASSERT_TRUE(press("Edit"));
    moveStartByAnHour(planning->start);
    sent = pressForWrite("Save");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method + " " + sent[1].path, "PATCH /calendar/v3/calendars/ana@example.com/events/created1");
    EXPECT_EQ(sent[1].queryValue("sendUpdates"), "none");
    body = Json::parse(sent[1].body);
    EXPECT_EQ(*Meeting::parse(body["start"]["dateTime"]), planning->start + hours(1));
    EXPECT_EQ(*Meeting::parse(body["end"]["dateTime"]), planning->end + hours(1)) << "the end follows the start";
    // Google's request carries the title although only the time changed; the one for Graph leaves
    // it out.
    EXPECT_EQ(body["summary"], "Planning");
    EXPECT_EQ(meetingTitled("Planning")->start, planning->start + hours(1));
    EXPECT_EQ(dismissed, 2);

    // Answer the invitation: only the user's own response changes; the popover stays.
    popover(*meetingTitled("Roadmap"));
    // Told to expect an open popover, since waiting for a close would run into the thirty-second
    // limit.
    sent = pressForWrite("Maybe", Then::StaysOpen);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].method + " " + sent[2].path, "PATCH /calendar/v3/calendars/ana@example.com/events/inv");
    EXPECT_EQ(sent[2].queryValue("sendUpdates"), "all");
    Json attendees = Json::parse(sent[2].body)["attendees"];
    // The patch replaces the whole array, so all three entries have to go back with only Ana's
    // changed.
    ASSERT_EQ(attendees.size(), 3u) << "the room stays";
    EXPECT_EQ(attendees[1]["responseStatus"], "tentative");
    EXPECT_EQ(attendees[0]["responseStatus"], "accepted");
    EXPECT_EQ(meetingTitled("Roadmap")->myResponse, Meeting::Response::Tentative);
    EXPECT_EQ(dismissed, 2) << "a reply keeps the popover open";

    // Delete what was made.
    popover(*meetingTitled("Planning"));
    // The first press only opens the confirmation and sends nothing, so the wait for a write
    // belongs to the second.
    ASSERT_TRUE(press("Delete"));
    sent = pressForWrite("Delete");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].method + " " + sent[3].path, "DELETE /calendar/v3/calendars/ana@example.com/events/created1");
    EXPECT_EQ(sent[3].body, "");
    EXPECT_FALSE(meetingTitled("Planning"));
    EXPECT_EQ(dismissed, 3);
}

// A provider's 500 shows its sentence in red under the form, and the list is as it was.
TEST_F(FromTheViews, AServerErrorShowsItsSentenceInRedAndTheListIsRestored)
{
    Account ana = googleAccount();
    ana.scopes = std::string(googleEditScope);
    signedIn(ana);
    SystemTime start = loop.now() + hours(3);
    {
        std::lock_guard lock(mutex);
        googleStore.events["ev1"] = Json::parse(R"({"id":"ev1","iCalUID":"ev1@google.com","summary":"Review",
            "start":{"dateTime":")" + utcText(start) + R"("},"end":{"dateTime":")" + utcText(start + hours(1)) + R"("},
            "organizer":{"email":"ana@example.com","self":true}})");
        // Used up by the first PATCH. The refreshes in between are GETs and leave it armed.
        googleStore.failNext = "PATCH";
    }
    refresh();
    auto review = meetingTitled("Review");
    ASSERT_TRUE(review);
    popover(*review);
    ASSERT_TRUE(press("Edit"));
    moveStartByAnHour(start);
    // A plain press, because the form stays open and the sentence is what marks the end. No
    // refresh is asked for here, so the old start has to come from the scheduler's own handling of
    // the failure.
    ASSERT_TRUE(press("Save"));
    // Put together from the provider's name, the status and the message in serverError's body.
    const std::string sentence = "Google Calendar error 500: Backend Error";
    pump([&] { return element(sentence) != nullptr; });
    EXPECT_TRUE(element(sentence)) << "the provider's sentence";
    EXPECT_TRUE(drawnRed(sentence));
    EXPECT_TRUE(element("Save")) << "the form stays for another try";
    EXPECT_EQ(dismissed, 0);
    ASSERT_TRUE(meetingTitled("Review"));
    EXPECT_EQ(meetingTitled("Review")->start, start) << "the list is as the provider has it";
    EXPECT_EQ(scheduler->allMeetings().size(), 1u);
    ASSERT_TRUE(host->writePng(pictureDir() + "/provider-error.png", 1));
}

// Microsoft Graph: create in the user's zone, move, answer, and cancel with the guests told.
TEST_F(FromTheViews, GraphCreateMoveAnswerAndDelete)
{
    Account mo = microsoftAccount();
    mo.editing = true;
    mo.scopes = "offline_access openid email User.Read Calendars.ReadWrite";
    signedIn(mo);
    {
        std::lock_guard lock(mutex);
        // Stored directly and so never converted by graphTimes: the times are written in UTC and
        // in Graph's form from the start.
        graphStore.events["AAMk/inv"] = Json::parse(R"({"id":"AAMk/inv","iCalUId":"inv","subject":"Budget",
            "start":{"dateTime":")" + utcText(loop.now() + hours(5)).substr(0, 19) + R"(.0000000","timeZone":"UTC"},
            "end":{"dateTime":")" + utcText(loop.now() + hours(6)).substr(0, 19) + R"(.0000000","timeZone":"UTC"},
            "isOrganizer":false,"responseStatus":{"response":"notResponded"},
            "organizer":{"emailAddress":{"address":"cfo@contoso.com","name":"CFO"}},
            "attendees":[{"emailAddress":{"address":"mo@contoso.com"},"status":{"response":"notResponded"},"type":"required"}]})");
    }
    refresh();
    ASSERT_TRUE(meetingTitled("Budget"));

    show([this] { return NewEventPopover{loop.now(), theme, [this] { ++dismissed; }}.body(); }, {320, 520});
    type("Sync");
    auto sent = pressForWrite("Add");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].target, "POST /v1.0/me/calendars/AAMk%3D%2Fcal/events");
    Json body = Json::parse(sent[0].body);
    EXPECT_EQ(body["subject"], "Sync");
    EXPECT_EQ(body["start"]["timeZone"], LocalCalendar::zoneID());
    // The request holds local wall-clock time, so it is converted as the server does it, and the
    // check holds in whatever zone the tests run.
    EXPECT_EQ(graphUtc(body["start"]["dateTime"]), utcText(loop.now() + minutes(30)).substr(0, 19) + ".0000000");
    auto sync = meetingTitled("Sync");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->start, loop.now() + minutes(30));

    popover(*sync);
    ASSERT_TRUE(press("Edit"));
    moveStartByAnHour(sync->start);
    sent = pressForWrite("Save");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method + " " + sent[1].target, "PATCH /v1.0/me/events/AAMk%2Fnew%3D1");
    body = Json::parse(sent[1].body);
    EXPECT_FALSE(body.contains("subject")) << "only what changed";
    EXPECT_EQ(graphUtc(body["start"]["dateTime"]), utcText(sync->start + hours(1)).substr(0, 19) + ".0000000");
    EXPECT_EQ(graphUtc(body["end"]["dateTime"]), utcText(sync->end + hours(1)).substr(0, 19) + ".0000000");
    EXPECT_EQ(meetingTitled("Sync")->start, sync->start + hours(1));

    popover(*meetingTitled("Budget"));
    sent = pressForWrite("Yes", Then::StaysOpen);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].method + " " + sent[2].path, "POST /v1.0/me/events/AAMk/inv/accept");
    // The body asks Graph to send the answer to the organiser.
    EXPECT_EQ(Json::parse(sent[2].body), Json({{"sendResponse", true}}));
    EXPECT_EQ(meetingTitled("Budget")->myResponse, Meeting::Response::Accepted);

    popover(*meetingTitled("Sync"));
    ASSERT_TRUE(press("Delete"));
    sent = pressForWrite("Delete");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].method + " " + sent[3].path, "DELETE /v1.0/me/events/AAMk/new=1") << "no guests: nobody to tell";
    EXPECT_FALSE(meetingTitled("Sync"));
}

// The computer's own calendars: what the views write, another iCalendar implementation reads.
class LocalFromTheViews : public FromTheViews {
protected:
    std::string peer(const std::vector<std::string>& arguments)
    {
        ChildProcess::Options options;
        // env looks node up on the PATH, so no fixed location is needed.
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_SOURCE_DIR) + "/tests/peers/icaljs-peer.mjs"};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.pipeOutput = true;
        options.timeLimit = milliseconds(30000);
        ChildProcess node(options);
        // Read to the end before waiting: a child that fills the pipe would block and never exit.
        std::string out = node.readAllOutput();
        int status = node.wait();
        // Thrown because the method returns a value; GoogleTest reports the exception as a failure
        // of the test.
        if (status != 0)
            throw std::runtime_error("the ical.js peer failed (" + std::to_string(status) + "); did scripts/setup run?");
        return out;
    }
    // Every occurrence in the week that ical.js finds in the folder's files, by start.
    std::map<long long, Json> readBack(const std::string& folder)
    {
        std::map<long long, Json> out;
        // Each calendar file is expanded from a day before now to a week after, which covers the
        // whole four-day series.
        for (auto& f : std::filesystem::directory_iterator(folder))
            if (f.path().extension() == ".ics")
                for (auto& e : Json::parse(peer({"expand", f.path().string(), std::to_string(unix(loop.now() - hours(24))),
                                                 std::to_string(unix(loop.now() + hours(24 * 7)))})))
                    out[e["start"].get<long long>()] = e;
        return out;
    }
};

// Follows a four-day series whose second day is excluded. Planning is added, the third day moves
// by an hour, then the fourth day and Planning are deleted, which leaves the first day and the
// moved third. The files are read back after the creation, the move and the deletions.
TEST_F(LocalFromTheViews, CreateMoveAndDeleteReadBackByICalJs)
{
    Settings::standard().set(MacCalendars::addressesKey, Json::array({"ana@example.com"}));
    Account local;
    bool signedInLocally = false;
    spawn([&]() -> Task<void> {
        local = co_await google->signIn(CalendarProvider::Apple, true, std::nullopt);
        signedInLocally = true;
    });
    pump([&] { return signedInLocally; });
    std::string folder = MacCalendars::shared().folder() + "/personal";
    // Checked here because an output stream into a missing folder fails silently, and the count of
    // meetings would then be the first sign.
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // Another program's daily series: attendees, its own properties, one day excluded.
    SystemTime first = loop.now() + hours(24);  // tomorrow 10:00
    // Picks the digits by position and writes the seconds as zeros: 2026-01-06T10:00:00 becomes
    // 20260106T100000Z.
    auto stamp = [](SystemTime t) {
        std::string s = utcText(t);
        return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2) + "T" + s.substr(11, 2) + s.substr(14, 2) + "00Z";
    };
    // The stream is a temporary, so the file is closed and its text written out at the end of this
    // statement, before the refresh reads it.
    std::ofstream(folder + "/series.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Program//EN\r\nBEGIN:VEVENT\r\n"
           "UID:series-1@example.com\r\nDTSTAMP:20260101T000000Z\r\n"
           "DTSTART:" + stamp(first) + "\r\nDTEND:" + stamp(first + minutes(30)) + "\r\n"
           "RRULE:FREQ=DAILY;COUNT=4\r\nEXDATE:" + stamp(first + hours(24)) + "\r\n"
           "SUMMARY:Standup\r\nORGANIZER;CN=Ana:mailto:ana@example.com\r\n"
           "ATTENDEE;PARTSTAT=ACCEPTED;CN=Sam:mailto:sam@example.com\r\n"
           "ATTENDEE;CUTYPE=ROOM:mailto:room-4@example.com\r\n"
           "X-OTHER-PROGRAM-COLOR:teal\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    refresh();
    ASSERT_EQ(scheduler->allMeetings().size(), 3u) << "four days, one excluded";

    // Create.
    show([this] { return NewEventPopover{loop.now(), theme, [this] { ++dismissed; }}.body(); }, {320, 520});
    type("Planning");
    // No server takes part, so there is no request for pressForWrite to wait for; the close of the
    // view marks the end instead.
    ASSERT_TRUE(press("Add"));
    pump([&] { return dismissed == 1; });
    refresh();
    auto seen = readBack(folder);
    // Asked with count before the entry is read, because the map's [] would add an empty one for a
    // missing start.
    ASSERT_TRUE(seen.count(unix(loop.now() + minutes(30)))) << "ical.js finds the new event at its start";
    Json made = seen[unix(loop.now() + minutes(30))];
    EXPECT_EQ(made["summary"], "Planning");
    EXPECT_EQ(made["end"], unix(loop.now() + minutes(60)));
    ASSERT_TRUE(meetingTitled("Planning"));

    // Move the third day's standup an hour later: only that occurrence moves, the rest of the
    // series keeps its guests, its other program's property and its excluded day.
    SystemTime third = first + hours(48);
    // Looked up by start, since the days of the series share one title.
    std::optional<Meeting> standup;
    for (const Meeting& m : scheduler->allMeetings())
        if (m.start == third)
            standup = m;
    ASSERT_TRUE(standup);
    popover(*standup);
    ASSERT_TRUE(press("Edit"));
    moveStartByAnHour(third);
    ASSERT_TRUE(press("Save"));
    pump([&] { return dismissed == 2; });
    refresh();
    seen = readBack(folder);
    EXPECT_FALSE(seen.count(unix(third))) << "moved away";
    ASSERT_TRUE(seen.count(unix(third + hours(1))));
    Json moved = seen[unix(third + hours(1))];
    EXPECT_EQ(moved["uid"], "series-1@example.com");
    EXPECT_EQ(moved["end"], unix(third + hours(1) + minutes(30)));
    // The original start ties the moved day to its series: it tells a reader which generated
    // occurrence this entry replaces.
    EXPECT_EQ(moved["recurrenceId"], unix(third));
    ASSERT_EQ(moved["attendees"].size(), 2u);
    EXPECT_EQ(moved["attendees"][0]["address"], "mailto:sam@example.com");
    EXPECT_EQ(moved["attendees"][0]["partstat"], "ACCEPTED");
    ASSERT_TRUE(seen.count(unix(first)));
    Json master = seen[unix(first)];
    EXPECT_EQ(master["x"]["X-OTHER-PROGRAM-COLOR"], "teal");
    // Still one excluded day: the moved day is an entry of its own and needs no exclusion, whereas
    // the deletion below adds one.
    EXPECT_EQ(master["exdates"], Json::array({unix(first + hours(24))}));
    EXPECT_FALSE(seen.count(unix(first + hours(24)))) << "the excluded day stays excluded";
    EXPECT_EQ(master["attendees"].size(), 2u);

    // Delete the last day's standup, then the event made above.
    std::optional<Meeting> last;
    // 72 hours after the first day is the fourth and last of the series.
    for (const Meeting& m : scheduler->allMeetings())
        if (m.start == first + hours(72))
            last = m;
    ASSERT_TRUE(last);
    popover(*last);
    // The same label twice, the trash button and then the confirmation. No question about guests
    // follows for a local account, although Sam is on the list.
    ASSERT_TRUE(press("Delete"));
    ASSERT_TRUE(press("Delete"));
    pump([&] { return dismissed == 3; });
    popover(*meetingTitled("Planning"));
    ASSERT_TRUE(press("Delete"));
    ASSERT_TRUE(press("Delete"));
    pump([&] { return dismissed == 4; });
    refresh();
    seen = readBack(folder);
    std::vector<long long> starts;
    // The map is sorted by start, so the list can be compared in order of time.
    for (auto& [at, e] : seen)
        starts.push_back(at);
    EXPECT_EQ(starts, (std::vector<long long>{unix(first), unix(third + hours(1))}))
        << "the first day and the moved one are left";
    EXPECT_EQ(seen[unix(first)]["exdates"].size(), 2u) << "the deleted day is excluded too";
    EXPECT_EQ(seen[unix(first)]["x"]["X-OTHER-PROGRAM-COLOR"], "teal");
    // The scheduler and ical.js have to agree on the two events that are left.
    EXPECT_EQ(scheduler->allMeetings().size(), 2u);
}

} // namespace
