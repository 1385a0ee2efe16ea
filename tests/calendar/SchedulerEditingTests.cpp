/*
 * Checks how the scheduler applies calendar edits: it changes its own list first, calls the
 * editor, then keeps the result or undoes the change when the editor throws. A fake editor logs
 * the calls, and its hook lets a test see the list in the middle of an edit. After a successful
 * edit the fixture writes the outcome into the fake source, so the refresh that follows reads the
 * same state back. Tests load data with serve(), perform one edit with run() and compare the
 * lists. The last tests cover writable calendars, sample mode and the browse range.
 */
#include "FakeCalendarSource.h"
#include "TestSupport.h"

#include "calendar/CalendarEditor.h"
#include "calendar/EventDraft.h"
#include "calendar/Scheduler.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using test::at;

// Records each call, lets the test look at the scheduler while the call runs, and answers as told.
class FakeEditor final : public CalendarEditor {
public:
    // Runs inside the editor call, before success or failure is decided, so it sees the
    // scheduler's provisional list in both cases.
    std::function<void()> during;
    // Called on success with the answer, before the scheduler sees it.
    std::function<void(const std::optional<Meeting>&)> succeeded;
    // Stays set from call to call. Empty means the editor returns no updated meeting, and the
    // scheduler then keeps its own copy.
    std::optional<Meeting> answer;
    bool fail = false;
    std::vector<std::string> calls;
    std::set<std::string> editable = {"ana@example.com"};

    bool accountCanEdit(const std::string& id) const override { return editable.count(id) > 0; }
    Task<std::optional<Meeting>> create(EventDraft, CalendarInfo c) override { co_return step("create " + c.googleID); }
    Task<std::optional<Meeting>> update(Meeting m, EventDraft, bool notify, CalendarInfo) override
    {
        co_return step("update " + m.id + (notify ? " notify" : ""));
    }
    Task<void> remove(Meeting m, bool) override
    {
        step("remove " + m.id);
        co_return;
    }
    Task<std::optional<Meeting>> respond(Meeting m, Meeting::Response r, CalendarInfo) override
    {
        co_return step("respond " + m.id + " " + rawValue(r));
    }

private:
    // The shared body of the four edit calls. The order counts: the call is logged and the hook
    // runs before a failure is thrown, so a refused edit can be observed too, while succeeded runs
    // only for an edit that goes through. The throw happens inside the coroutine, so it reaches
    // the scheduler where it awaits the task.
    std::optional<Meeting> step(std::string call)
    {
        calls.push_back(std::move(call));
        if (during)
            during();
        if (fail)
            throw std::runtime_error("The calendar said no.");
        if (succeeded)
            succeeded(answer);
        return answer;
    }
};

class SchedulerEditing : public testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        folders::ensure(folders::config());
        static int counter = 0;
        settings = std::make_unique<Settings>("scheduler-editing-test-" + std::to_string(++counter));
        settings->removePersistentDomain();
        CalendarInfo work = test::calendar("work", true);
        work.accessRole = "owner";
        CalendarInfo shared = test::calendar("shared");
        shared.accessRole = "reader";
        // The order matters: work() takes the calendar at index 1, and only that one has a role
        // that allows edits.
        source.next.calendars = {shared, work};
        scheduler = std::make_unique<Scheduler>(source, *settings);
        scheduler->setEditor(&editor);
        // The source then holds what the edit wrote; the refresh that follows reads it.
        editor.succeeded = [this](const std::optional<Meeting>& answer) {
            // Starts from the scheduler's provisional list. Placeholders, whose ids begin with
            // "new|", and the old version of the answered meeting are left out before the answer
            // goes in, so nothing appears twice. When "b" is created between "a" and "c", the
            // placeholder is dropped, "b" is appended, and sorting by start gives a, b, c.
            std::vector<Meeting> now;
            for (auto& m : scheduler->allMeetings())
                if (m.id.rfind("new|", 0) != 0 && !(answer && m.id == answer->id))
                    now.push_back(m);
            if (answer)
                now.push_back(*answer);
            std::stable_sort(now.begin(), now.end(), [](auto& a, auto& b) { return a.start < b.start; });
            source.next.meetings = now;
        };
    }
    void TearDown() override
    {
        // The scheduler goes first; the loop then runs what is left over while the settings,
        // source and editor still exist.
        scheduler.reset();
        loop.runUntilIdle();
        settings->removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    void serve(std::vector<Meeting> meetings)
    {
        source.next.meetings = std::move(meetings);
        spawn(scheduler->refresh());
        loop.runUntilIdle();
    }
    // Runs the edit (not the refresh it starts); its error's text, or nothing.
    std::optional<std::string> run(Task<void> task)
    {
        // These locals are captured by reference, so the task has to end before this returns. The
        // loop stops once done is set, which leaves the refresh after the edit for a later
        // runUntilIdle().
        std::optional<std::string> error;
        bool done = false;
        spawn([&]() -> Task<void> {
            try {
                co_await std::move(task);
            } catch (const std::exception& x) {
                error = x.what();
            }
            done = true;
        });
        loop.runUntil([&] { return done; });
        EXPECT_TRUE(done);
        return error;
    }
    std::vector<std::string> ids()
    {
        std::vector<std::string> out;
        for (auto& m : scheduler->allMeetings())
            out.push_back(m.id);
        return out;
    }
    CalendarInfo work() { return scheduler->calendars().at(1); }

    VirtualLoop loop;
    std::unique_ptr<Settings> settings;
    test::FakeCalendarSource source;
    FakeEditor editor;
    std::unique_ptr<Scheduler> scheduler;
};

TEST_F(SchedulerEditing, CreateShowsAPlaceholderUntilTheSourceAnswers)
{
    serve({test::meeting("a", at("2026-01-05T10:00:00Z")), test::meeting("c", at("2026-01-05T12:00:00Z"))});
    EventDraft draft;
    draft.start = at("2026-01-05T11:00:00Z");
    draft.end = at("2026-01-05T11:30:00Z");
    std::optional<Meeting> shown;
    // At 11:00 the placeholder sorts between "a" at 10:00 and "c" at 12:00, hence index 1.
    editor.during = [&] { shown = scheduler->allMeetings().at(1); };
    editor.answer = test::meeting("b", draft.start);
    int fetches = source.fetches;
    EXPECT_EQ(run(scheduler->create(draft, work())), std::nullopt);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id.rfind("new|", 0), 0u);
    EXPECT_EQ(shown->id.size(), 4u + 36u);
    EXPECT_EQ(shown->title, "(No title)");
    // A blank location in a new event becomes no location, unlike in an update, where it stays an
    // empty string.
    EXPECT_EQ(shown->location, std::nullopt);
    EXPECT_FALSE(shown->triggersOverlay);
    EXPECT_FALSE(shown->joinURL);
    EXPECT_EQ(shown->calendarID, "ana@example.com|work");
    EXPECT_TRUE(shown->isOrganizer);
    EXPECT_EQ(editor.calls, std::vector<std::string>{"create work"});
    loop.runUntilIdle();
    EXPECT_GT(source.fetches, fetches) << "a refresh follows";

    // Failure: the list is as it was, and the error reaches the caller.
    std::vector<std::string> before = ids();
    // The answer is still set, but the throw comes before it is handed over. Comparing the ids
    // then shows that the placeholder is gone again.
    editor.fail = true;
    EXPECT_EQ(run(scheduler->create(draft, work())), "The calendar said no.");
    EXPECT_EQ(ids(), before);
}

TEST_F(SchedulerEditing, UpdateAndRespondUndoOnFailure)
{
    // Declined and without an overlay, so that accepting has something to change in the response,
    // the overlay flag and the first guest's entry.
    Meeting declined = test::meeting("m", at("2026-01-05T10:00:00Z"));
    declined.location = "Room 4";
    declined.myResponse = Meeting::Response::Declined;
    declined.triggersOverlay = false;
    declined.guests = {{"ana@example.com", std::nullopt, Meeting::Response::Declined, true, false, false},
                       {"bo@example.com", std::nullopt, Meeting::Response::Accepted, false, true, false}};
    serve({declined});
    Meeting m = scheduler->allMeetings().at(0);

    EventDraft draft(m);
    draft.title.clear();
    draft.location.clear();
    std::optional<Meeting> shown;
    editor.during = [&] { shown = scheduler->allMeetings().at(0); };
    EXPECT_EQ(run(scheduler->update(m, draft, true)), std::nullopt);
    EXPECT_EQ(shown->title, "(No title)");
    EXPECT_EQ(shown->location, "") << "an updated event keeps an empty location";
    EXPECT_EQ(scheduler->allMeetings().at(0), *shown) << "no answer from the source keeps the copy";
    Meeting edited = *shown;
    editor.during = nullptr;

    editor.fail = true;
    std::optional<Meeting> answering;
    editor.during = [&] { answering = scheduler->allMeetings().at(0); };
    EXPECT_EQ(run(scheduler->respond(edited, Meeting::Response::Accepted)), "The calendar said no.");
    ASSERT_TRUE(answering);
    EXPECT_EQ(answering->myResponse, Meeting::Response::Accepted) << "the answer shows at once";
    editor.during = nullptr;
    EXPECT_EQ(scheduler->allMeetings().at(0), edited) << "a failed answer restores the meeting";
    editor.fail = false;
    EXPECT_EQ(run(scheduler->respond(edited, Meeting::Response::Accepted)), std::nullopt);
    const Meeting& accepted = scheduler->allMeetings().at(0);
    EXPECT_TRUE(accepted.triggersOverlay) << "accepting a declined meeting brings its overlay back";
    EXPECT_EQ(accepted.guests[0].response, Meeting::Response::Accepted);
    EXPECT_EQ(accepted.guests[1].response, Meeting::Response::Accepted);
    EXPECT_EQ(run(scheduler->respond(accepted, Meeting::Response::Declined)), std::nullopt);
    EXPECT_FALSE(scheduler->allMeetings().at(0).triggersOverlay);

    // A meeting of an unknown calendar is left alone.
    Meeting stray = m;
    stray.calendarID = "x|y";
    // No loaded calendar has the id "x|y". Both edits end without an error and without reaching
    // the editor, so the call count stands still.
    size_t calls = editor.calls.size();
    EXPECT_EQ(run(scheduler->update(stray, draft, false)), std::nullopt);
    EXPECT_EQ(run(scheduler->respond(stray, Meeting::Response::Accepted)), std::nullopt);
    EXPECT_EQ(editor.calls.size(), calls);
}

TEST_F(SchedulerEditing, AFailedDeletePutsTheMeetingBackInItsPlace)
{
    // All three start at the same moment, so sorting by start couldn't tell where "b" belongs; it
    // has to return to its former index.
    serve({test::meeting("a", at("2026-01-05T10:00:00Z")), test::meeting("b", at("2026-01-05T10:00:00Z")),
           test::meeting("c", at("2026-01-05T10:00:00Z"))});
    editor.fail = true;
    std::vector<std::string> during;
    editor.during = [&] { during = ids(); };
    EXPECT_EQ(run(scheduler->remove(scheduler->allMeetings().at(1), true)), "The calendar said no.");
    EXPECT_EQ(during, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SchedulerEditing, AllDayEditsKeepTheirDays)
{
    // 23:00 UTC is midnight at UTC+1, so the 72 hours cover 10, 11 and 12 March there.
    Meeting trip = test::meeting("trip", at("2026-03-09T23:00:00Z"), std::chrono::hours(72));
    trip.isAllDay = true;
    serve({trip});
    EventDraft unchanged(scheduler->allMeetings().at(0));
    // The editor answers with nothing, so the list keeps the copy built from the draft. Turning a
    // meeting into a draft and back must not shift either end.
    EXPECT_EQ(run(scheduler->update(scheduler->allMeetings().at(0), unchanged, false)), std::nullopt);
    EXPECT_EQ(scheduler->allMeetings().at(0).start, trip.start);
    EXPECT_EQ(scheduler->allMeetings().at(0).end, trip.end);
}

TEST_F(SchedulerEditing, WritableAndDefaultCalendars)
{
    serve({});
    auto names = [](const std::vector<CalendarInfo>& list) {
        std::vector<std::string> out;
        for (auto& c : list)
            out.push_back(c.googleID);
        return out;
    };
    // Two conditions narrow the list: the role, which drops the reader calendar "shared", and the
    // editor's accountCanEdit(), which is why emptying its set below leaves no writable calendar
    // and no default.
    EXPECT_EQ(names(scheduler->writableCalendars()), std::vector<std::string>{"work"});
    EXPECT_EQ(scheduler->defaultCalendar()->googleID, "work");
    EXPECT_TRUE(scheduler->accountCanEdit("ana@example.com"));
    EXPECT_FALSE(scheduler->accountCanEdit("ms:mo@contoso.com"));
    editor.editable.clear();
    EXPECT_TRUE(scheduler->writableCalendars().empty());
    EXPECT_FALSE(scheduler->defaultCalendar());
}

TEST_F(SchedulerEditing, SampleModeEditsOnlyTheLocalLists)
{
    CalendarInfo owned = test::calendar("mine", false, true, "nobody@example.com");
    owned.accessRole = "writer";
    CalendarInfo readOnly = test::calendar("theirs", false, true, "nobody@example.com");
    scheduler->loadSample({readOnly, owned}, {test::meeting("s", at("2026-01-05T10:00:00Z"))});
    scheduler->setEditor(nullptr);
    // In sample mode without an editor, an account id the fake editor wouldn't know counts as
    // editable. The role still filters, so of the two calendars only "mine" is writable.
    EXPECT_TRUE(scheduler->accountCanEdit("anyone"));
    ASSERT_EQ(scheduler->writableCalendars().size(), 1u);
    EXPECT_EQ(scheduler->defaultCalendar()->googleID, "mine");
    EventDraft d;
    d.title = "Sample";
    EXPECT_EQ(run(scheduler->create(d, owned)), std::nullopt);
    EXPECT_EQ(scheduler->allMeetings().size(), 2u);
    EXPECT_EQ(run(scheduler->remove(scheduler->allMeetings().at(0), false)), std::nullopt);
    EXPECT_EQ(scheduler->allMeetings().size(), 1u);
    int fetches = source.fetches;
    scheduler->setBrowseRange(TimeRange{at("2030-01-01T00:00:00Z"), at("2030-02-01T00:00:00Z")});
    loop.runUntilIdle();
    EXPECT_EQ(source.fetches, fetches);
}

TEST_F(SchedulerEditing, BrowseRangeAndMeetingsInAnInterval)
{
    // The interval from 09:00 to 10:00 is half open: "before" ends exactly at 09:00 and "after"
    // starts exactly at 10:00, so both stay out. The zero-length meeting at 09:00 is in, although
    // its end isn't later than the interval's start.
    serve({test::meeting("before", at("2026-01-05T08:00:00Z"), std::chrono::hours(1)),
           test::meeting("instant", at("2026-01-05T09:00:00Z"), std::chrono::seconds(0)),
           test::meeting("inside", at("2026-01-05T09:15:00Z")),
           test::meeting("after", at("2026-01-05T10:00:00Z"), std::chrono::hours(1))});
    std::vector<std::string> found;
    for (auto& m : scheduler->meetings(TimeRange{at("2026-01-05T09:00:00Z"), at("2026-01-05T10:00:00Z")}))
        found.push_back(m.id);
    EXPECT_EQ(found, (std::vector<std::string>{"instant", "inside"}));

    int fetches = source.fetches;
    TimeRange inside{at("2026-01-06T00:00:00Z"), at("2026-01-07T00:00:00Z")};
    scheduler->setBrowseRange(inside);
    loop.runUntilIdle();
    EXPECT_EQ(source.fetches, fetches) << "inside the loaded window";
    TimeRange later{at("2026-03-01T00:00:00Z"), at("2026-04-01T00:00:00Z")};
    // Both calls come before the loop runs, and the same range asked for twice costs one fetch.
    scheduler->setBrowseRange(later);
    scheduler->setBrowseRange(later);
    loop.runUntilIdle();
    EXPECT_EQ(source.fetches, fetches + 1);
    EXPECT_LE(source.ranges.back().start, later.start);
    EXPECT_GE(source.ranges.back().end, later.end);
}

} // namespace
} // namespace ovra
