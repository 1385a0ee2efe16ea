// Event editing from the views alone: the popover's buttons, pressed through the accessibility
// tree, change events only through the scheduler, which hands them to an editor that the test runs.
#include "ViewsTesting.h"
#include "support/AccessibilityTree.h"

#include "calendar-views/AllowEditingPrompt.h"
#include "calendar-views/EventForm.h"
#include "calendar-views/EventPopover.h"
#include "calendar-views/NewEventPopover.h"
#include "calendar/CalendarEditor.h"
#include "calendar/EventDraft.h"
#include "calendar/LocalCalendar.h"
#include "platform/Task.h"

#include <stdexcept>

using namespace ovra;
using namespace ovra::testing;
using namespace std::chrono;

namespace {

// Checks the edit, delete, reply and add paths of the popovers with no network: a fake editor
// records what the scheduler hands it, and a fake source supplies the list that a refresh reads.
// The fixture loads one meeting through a refresh, hosts a view, presses buttons by their
// accessibility label and settles the view before it looks again. Three things carry the state:
// source.next is the list to be read next, editor.calls is what was sent, and dismissed counts
// requests to close. So a test sets source.next and the editor's flags before it presses, and runs
// the loop before it compares. The tests at the end use no fixture and check static helpers on
// fixed cases.
const char* const failure = "Google Calendar couldn't save the change (error 500).";

// Records every call; fails with the provider's sentence while `fails` is set; answers after
// `delay` of virtual time.
class RecordingEditor final : public CalendarEditor {
public:
    // Read after the delay, just before the call answers, so a test can switch it between two
    // presses. Nothing resets it.
    bool fails = false;
    // Zero skips the sleep, so a call answers without the clock being advanced. With two seconds
    // the test has to advance the loop before the answer arrives.
    Duration delay{0};
    // One line for each call, the verb and then the id, such as "remove review". It is entered
    // before any delay or failure, so a refused call is listed too.
    std::vector<std::string> calls;
    // Set only by a create or update that succeeded: the exception from answer leaves the method
    // before the assignment.
    std::optional<EventDraft> lastDraft;
    // Empty until an update or removal succeeds, so a test can tell a question that was never
    // answered from an explicit no.
    std::optional<bool> lastNotify;

    bool accountCanEdit(const std::string&) const override { return true; }
    // Answers with no meeting, as update and respond do, so a test that looks at the list
    // afterwards sets it in source.next.
    Task<std::optional<Meeting>> create(EventDraft draft, CalendarInfo calendar) override
    {
        co_await answer("create " + calendar.id());
        lastDraft = draft;
        co_return std::nullopt;
    }
    Task<std::optional<Meeting>> update(Meeting meeting, EventDraft draft, bool notify, CalendarInfo) override
    {
        co_await answer("update " + meeting.id);
        lastDraft = draft;
        lastNotify = notify;
        co_return std::nullopt;
    }
    Task<void> remove(Meeting meeting, bool notify) override
    {
        co_await answer("remove " + meeting.id);
        lastNotify = notify;
    }
    Task<std::optional<Meeting>> respond(Meeting meeting, Meeting::Response answer, CalendarInfo) override
    {
        // The parameter hides the method of the same name, hence this->. A Maybe for the fixture's
        // meeting is logged as "respond tentative review".
        co_await this->answer(std::string("respond ") + rawValue(answer) + " " + meeting.id);
        co_return std::nullopt;
    }

private:
    // Shared by all four calls: log, wait, then fail or return. The callers await it first, so its
    // exception passes through them before they record a draft or a notify choice. The text is
    // taken by value, which lets the coroutine own it while it sleeps.
    Task<void> answer(std::string call)
    {
        calls.push_back(std::move(call));
        if (delay > Duration{0})
            co_await sleepFor(delay);
        if (fails)
            throw std::runtime_error(failure);
    }
};

// The result is a pointer to an element, so callers keep the tree in a named local for as long as
// they use it.
const AccessibilityElement* find(const std::vector<AccessibilityElement>& tree, const std::string& label)
{
    return ovra::testing::findLabelled(tree, label);
}

class EventFlow : public ViewsTest {
protected:
    RecordingEditor editor;
    CalendarInfo work = workCalendar();
    // The user's own event with one other guest. Tests copy it and change the copy when they need
    // another version.
    Meeting review;
    // The close callback only counts. The host stays alive after a request to close, and a test
    // that wants it gone resets it.
    int dismissed = 0;

    // The base comes first, since scheduler, source and loop are used below. The source is filled
    // before the refresh because the refresh is what brings the meeting into the scheduler; the
    // last assertion stops a test whose list didn't load.
    void SetUp() override
    {
        ViewsTest::SetUp();
        review = on(work, meeting("review", local(2026, 3, 14, 11), local(2026, 3, 14, 12)));
        review.title = "Review";
        review.eventID = "e-review";
        review.canModify = true;
        review.isOrganizer = true;
        review.myResponse = Meeting::Response::Accepted;
        Meeting::Guest me{"ana@example.com", std::nullopt, Meeting::Response::Accepted, true};
        Meeting::Guest sam{"sam@example.com", std::string("Sam"), Meeting::Response::NeedsAction};
        // Sam is the guest who makes the popover ask about an update. Ana's own entry alone
        // doesn't, as the table for saveAsks below shows.
        review.guests = {me, sam};
        source.next.calendars = {work};
        source.next.meetings = {review};
        scheduler->setEditor(&editor);
        bool done = false;
        spawn([&]() -> Task<void> {
            co_await scheduler->refresh();
            done = true;
        });
        loop.runUntil([&] { return done; });
        ASSERT_EQ(scheduler->allMeetings().size(), 1u);
    }
    // The meeting is copied into the builder, so later changes to the test's variable don't reach
    // an open popover.
    std::unique_ptr<ViewHost> popover(const Meeting& m)
    {
        auto host = std::make_unique<ViewHost>(
            [this, m] {
                return onBackdrop(editing(EventPopover{m, light, [this] { ++dismissed; }, {}}.body()), light);
            },
            Size{320, 640});
        settle(*host);
        return host;
    }
    // Takes a new tree each time, because the same label can mean another button after a step:
    // Delete is first the trash button, then the confirmation. False means that the label is
    // missing or its element refuses the press.
    bool press(ViewHost& host, const std::string& label)
    {
        auto tree = host.accessibilityTree();
        const AccessibilityElement* e = find(tree, label);
        if (!e || !e->perform("press"))
            return false;
        settle(host);
        return true;
    }
    bool shows(ViewHost& host, const std::string& label)
    {
        auto tree = host.accessibilityTree();
        return find(tree, label) != nullptr;
    }
};

} // namespace

// Two attempts in one popover. The first goes through both questions, one step back and a failure
// that keeps the meeting; the second succeeds, and only then does the popover ask to close.
TEST_F(EventFlow, DeleteAsksTheOrganiserThenFailsInRedAndRestoresTheList)
{
    editor.fails = true;
    auto host = popover(review);
    ASSERT_TRUE(press(*host, "Delete")) << "the trash button";
    EXPECT_TRUE(shows(*host, "Delete this event?"));
    picture(*host, "popover-confirm-delete");
    ASSERT_TRUE(press(*host, "Delete")) << "the confirmation";
    EXPECT_TRUE(shows(*host, "Send an update to the guests?")) << "organiser with a guest";
    picture(*host, "popover-notify-question");
    // Nothing may be sent while a question is open. The first call comes with "Don't send".
    EXPECT_TRUE(editor.calls.empty());
    ASSERT_TRUE(press(*host, "Cancel"));
    EXPECT_TRUE(shows(*host, "Delete this event?")) << "back to the confirmation";
    ASSERT_TRUE(press(*host, "Delete"));
    ASSERT_TRUE(press(*host, "Don't send"));
    // The editor has no delay here, so one run until idle covers the removal, its failure and the
    // return of the meeting.
    loop.runUntilIdle();
    settle(*host);
    EXPECT_EQ(editor.calls, std::vector<std::string>{"remove review"});
    EXPECT_TRUE(shows(*host, failure)) << "the provider's sentence";
    picture(*host, "popover-error");
    EXPECT_EQ(scheduler->allMeetings().size(), 1u) << "the meeting is back";
    EXPECT_EQ(dismissed, 0);

    editor.fails = false;
    source.next.meetings.clear();  // the provider's list after the deletion
    // One press reaches the guest question this time, where the first round needed two: after the
    // failure the popover still stands at its confirmation.
    ASSERT_TRUE(press(*host, "Delete"));
    ASSERT_TRUE(press(*host, "Send"));
    loop.runUntilIdle();
    // The failed call never set lastNotify, so this value comes from the second attempt.
    EXPECT_EQ(editor.lastNotify, true);
    EXPECT_TRUE(scheduler->allMeetings().empty());
    EXPECT_EQ(dismissed, 1);
}

// The removal takes two virtual seconds and its popover goes away in between. The change must
// still reach the list, but the late answer must not call the close callback of a view that no
// longer exists.
TEST_F(EventFlow, ALateSuccessClosesNothingOnceItsPopoverIsGone)
{
    editor.delay = seconds(2);
    source.next.meetings.clear();
    Meeting alone = review;
    alone.guests.clear();
    auto host = popover(alone);
    ASSERT_TRUE(press(*host, "Delete"));
    ASSERT_TRUE(press(*host, "Delete"));
    // The call is logged before its sleep, so it counts here although the answer is still two
    // seconds away.
    EXPECT_EQ(editor.calls.size(), 1u) << "no guests: no question";
    host.reset();  // the user clicked elsewhere; the popup closed
    loop.advance(seconds(3));
    loop.runUntilIdle();
    EXPECT_TRUE(scheduler->allMeetings().empty());
    EXPECT_EQ(dismissed, 0) << "a popover opened since stays open";
}

// Three presses, one request. The last press shows that the popover keeps the new answer itself,
// since both the meeting it was built with and source.next still say accepted.
TEST_F(EventFlow, RepliesKeepThePopoverOpenAndShowTheNewAnswer)
{
    auto host = popover(review);
    ASSERT_TRUE(press(*host, "Yes"));
    loop.runUntilIdle();
    EXPECT_TRUE(editor.calls.empty()) << "the current answer sends nothing";
    ASSERT_TRUE(press(*host, "Maybe"));
    loop.runUntilIdle();
    settle(*host);
    EXPECT_EQ(editor.calls, std::vector<std::string>{"respond tentative review"});
    EXPECT_EQ(dismissed, 0);
    ASSERT_TRUE(press(*host, "Maybe"));
    loop.runUntilIdle();
    EXPECT_EQ(editor.calls.size(), 1u) << "the popover shows Maybe as the answer now";
}

// A save that meets a change made elsewhere. The merge is checked first by itself and then through
// the Save button; in both the place from the newer version has to survive.
TEST_F(EventFlow, SaveSendsOnlyWhatTheUserChanged)
{
    auto host = popover(review);
    ASSERT_TRUE(press(*host, "Edit"));
    EXPECT_TRUE(shows(*host, "Save"));
    picture(*host, "popover-edit");
    // Meanwhile another device renamed the event's place; the user moves it by an hour.
    Meeting elsewhere = review;
    elsewhere.location = "Room 7";
    source.next.meetings = {elsewhere};
    bool done = false;
    spawn([&]() -> Task<void> {
        co_await scheduler->refresh();
        done = true;
    });
    loop.runUntil([&] { return done; });
    // Three versions meet: what the form opened with, what the user made of it, and the newest one
    // known. The place is equal in the first two, so the newest wins; the start differs, so the
    // edit wins and 11:00 to 12:00 becomes 12:00 to 13:00.
    EventDraft started(review), edited = EventForm::movingStart(started, started.start + hours(1));
    EventDraft sent = EventPopover::changesOnto(started, edited, EventDraft(elsewhere));
    EXPECT_EQ(sent.location, "Room 7") << "not reverted";
    EXPECT_EQ(sent.start, review.start + hours(1));
    EXPECT_EQ(sent.end, review.end + hours(1));

    // The form itself wasn't touched, so Room 7 in this draft shows that it was built on the
    // refreshed event and not on the copy the popover opened with.
    ASSERT_TRUE(press(*host, "Save"));
    EXPECT_TRUE(shows(*host, "Send an update to the guests?")) << "a Google event with a guest";
    ASSERT_TRUE(press(*host, "Send"));
    loop.runUntilIdle();
    ASSERT_TRUE(editor.lastDraft);
    EXPECT_EQ(editor.lastDraft->location, "Room 7");
    EXPECT_EQ(editor.lastNotify, true);
    EXPECT_EQ(dismissed, 1);
}

// First the choice of calendar alone, then one press of Add. The target is picked from the
// writable calendars, the default and the chosen id; "team" isn't writable here, so choosing it
// gives a problem instead of a calendar.
TEST_F(EventFlow, AddingGoesToTheChosenCalendarOrSaysWhy)
{
    CalendarInfo other = workCalendar("team");
    auto writable = std::vector<CalendarInfo>{work};
    auto t = NewEventPopover::target(writable, work, other.id());
    EXPECT_FALSE(t.calendar) << "no silent fallback to the default";
    EXPECT_TRUE(t.problem);
    EXPECT_EQ(NewEventPopover::target(writable, work, std::nullopt).calendar, work);
    EXPECT_EQ(NewEventPopover::target(writable, work, work.id()).calendar, work);
    EXPECT_TRUE(NewEventPopover::target({}, std::nullopt, std::nullopt).problem);

    auto host = std::make_unique<ViewHost>([this] { return editing(NewEventPopover{now, light, [this] { ++dismissed; }}.body()); },
                                           Size{320, 520});
    settle(*host);
    ASSERT_TRUE(press(*host, "Add"));
    loop.runUntilIdle();
    EXPECT_EQ(editor.calls, std::vector<std::string>{"create " + work.id()});
    ASSERT_TRUE(editor.lastDraft);
    EXPECT_EQ(wall(editor.lastDraft->start), "2026-03-14 10:30") << "the next half hour";
    EXPECT_EQ(dismissed, 1);
}

// A timed event keeps its length, but at least fifteen minutes. An all-day event keeps its number
// of days, and its end is the midnight that begins its last day: 2 to 8 March moved to 19 October
// ends on the 25th, again six days on.
TEST(ZonedEventForm, EndFollowsStart)
{
    auto draft = [](SystemTime start, SystemTime end, bool allDay) {
        EventDraft d;
        d.start = start;
        d.end = end;
        d.isAllDay = allDay;
        return d;
    };
    struct Case {
        const char* what;
        EventDraft before;
        SystemTime newStart;
        const char* end;
    } cases[] = {
        {"an hour moved by two", draft(local(2026, 3, 10, 9), local(2026, 3, 10, 10), false), local(2026, 3, 10, 11), "2026-03-10 12:00"},
        {"five minutes become fifteen", draft(local(2026, 3, 10, 9), local(2026, 3, 10, 9, 5), false), local(2026, 3, 10, 11), "2026-03-10 11:15"},
        {"an end before the start: fifteen", draft(local(2026, 3, 10, 9), local(2026, 3, 10, 8), false), local(2026, 3, 10, 11), "2026-03-10 11:15"},
        // The draft of a two-day event over a 23-hour day keeps two days.
        {"all day across a clock change", draft(local(2026, 3, 29), local(2026, 3, 30), true), local(2026, 4, 5), "2026-04-06 00:00"},
        {"all day, a week", draft(local(2026, 3, 2), local(2026, 3, 8), true), local(2026, 10, 19), "2026-10-25 00:00"},
        {"all day, end before start", draft(local(2026, 3, 5), local(2026, 3, 4), true), local(2026, 3, 9), "2026-03-09 00:00"},
    };
    // An end before its start isn't carried along: the timed case gets fifteen minutes, and the
    // all-day case ends on its new first day, 9 March.
    for (const Case& c : cases)
        EXPECT_EQ(wall(EventForm::movingStart(c.before, c.newStart).end), c.end) << c.what << " in " << zone();
}

TEST(ZonedEventForm, CalendarChoicesAndMeetingLinks)
{
    CalendarInfo google = workCalendar("work"), ms = workCalendar("cal", "ms:mo@contoso.com"),
                 mac = workCalendar("local", "mac:ana@example.com");
    // Two calendars with the same name are what bring the account into the label. Both get the
    // address in brackets, without the ms: prefix, while "local" is the only one of its name and
    // stays bare.
    ms.name = "Work";
    ms.isPrimary = false;
    mac.isPrimary = false;
    ms.onlineMeetingProvider = "teamsForBusiness";
    auto labels = EventForm::calendarLabels({google, ms, mac});
    EXPECT_EQ(labels[0], "Work (ana@example.com)");
    EXPECT_EQ(labels[1], "Work (mo@contoso.com)");
    EXPECT_EQ(labels[2], "local");
    // The computer's own calendars are named as shown, not by their stored label.
    CalendarInfo here = workCalendar("local", "mac:Calendars on this Mac");
    EXPECT_EQ(EventForm::calendarLabels({mac, here})[1], "local (Calendars on this computer)");
    struct Case {
        std::optional<std::string> chosen;
        std::optional<std::string> label;
    } cases[] = {
        {google.id(), "Add Google Meet"},
        {ms.id(), "Add Teams meeting"},
        {mac.id(), std::nullopt},
        {std::nullopt, "Add Google Meet"},  // the primary calendar
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventForm::meetingLinkLabel({google, ms, mac}, c.chosen), c.label);
    // The label follows the calendar's provider value and not its account: another value gives
    // Skype, none gives no label.
    ms.onlineMeetingProvider = "skypeForBusiness";
    EXPECT_EQ(EventForm::meetingLinkLabel({ms}, ms.id()), "Add Skype meeting");
    ms.onlineMeetingProvider.reset();
    EXPECT_EQ(EventForm::meetingLinkLabel({ms}, ms.id()), std::nullopt);
    EXPECT_EQ(EventForm::meetingLinkLabel({}, std::nullopt), "Add Google Meet");
}

// In these cases Google asks on saving when there is another guest, and on deleting only if the
// user is also the organiser. Microsoft asks only on deleting, and the local account asks on
// neither.
TEST(ZonedEventPopover, WhoIsAskedAndWhatIsOffered)
{
    Meeting m = meeting("m", local(2026, 3, 10, 9), local(2026, 3, 10, 10));
    Meeting::Guest other{"sam@example.com"};
    Meeting::Guest me{"ana@example.com", std::nullopt, Meeting::Response::Accepted, true};
    struct Case {
        const char* account;
        bool organizer;
        bool otherGuest;
        bool saveAsks, deleteAsks;
    } cases[] = {
        {"ana@example.com", false, true, true, false},  {"ana@example.com", true, true, true, true},
        {"ana@example.com", true, false, false, false}, {"ms:mo@contoso.com", true, true, false, true},
        {"mac:ana@example.com", true, true, false, false},
    };
    for (const Case& c : cases) {
        Meeting x = m;
        x.accountID = c.account;
        x.isOrganizer = c.organizer;
        // The user's own entry is in the list in every case, so a list that merely isn't empty
        // must not bring up the question.
        x.guests = c.otherGuest ? std::vector<Meeting::Guest>{me, other} : std::vector<Meeting::Guest>{me};
        EXPECT_EQ(EventPopover::saveAsks(x), c.saveAsks) << c.account << c.organizer << c.otherGuest;
        EXPECT_EQ(EventPopover::deleteAsks(x), c.deleteAsks) << c.account << c.organizer << c.otherGuest;
    }
    EXPECT_EQ(EventPopover::guestCount(1), "1 guest");
    EXPECT_EQ(EventPopover::guestCount(7), "7 guests");
    m.htmlLink = "https://calendar.google.com/event?eid=1";
    EXPECT_TRUE(EventPopover::offersOpen(m));
    m.htmlLink = "file:///etc/passwd";
    EXPECT_FALSE(EventPopover::offersOpen(m)) << "a link the workspace refuses shows no button";
    Meeting replied = EventPopover::answered(m, Meeting::Response::Tentative);
    EXPECT_EQ(replied.myResponse, Meeting::Response::Tentative);
}

TEST(ZonedAllowEditing, TheAccountThatLacksTheRight)
{
    Account editing, viewing, ms;
    editing.email = "ed@example.com";
    editing.scopes = std::string(googleEditScope);
    viewing.email = "vi@example.com";
    viewing.scopes = "https://www.googleapis.com/auth/calendar.readonly";
    ms.email = "mo@contoso.com";
    ms.kind = CalendarProvider::Microsoft;
    ms.editing = false;
    std::vector<Account> accounts{editing, viewing, ms};
    ASSERT_TRUE(editing.canEdit());
    ASSERT_FALSE(viewing.canEdit());
    EXPECT_EQ(AllowEditingPrompt::firstWithoutEditing(accounts), "vi@example.com");
    // The results are compared by address with elements of accounts, so the vector must stay
    // unchanged between these lines.
    EXPECT_EQ(AllowEditingPrompt::target(accounts, "ms:mo@contoso.com"), &accounts[2]);
    EXPECT_EQ(AllowEditingPrompt::target(accounts, "gone@example.com"), nullptr) << "an unknown id switches nothing";
    EXPECT_EQ(AllowEditingPrompt::target(accounts, ""), &accounts[1]);
    EXPECT_EQ(AllowEditingPrompt::target({}, ""), nullptr);
}
