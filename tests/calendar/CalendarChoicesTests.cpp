/*
 * Checks how a Scheduler decides which calendars are on and which meetings are visible. Two stored
 * values drive that decision: calendarChoices maps calendar ids to Booleans, and
 * calendarChoicesSettled lists the accounts whose first selection has been recorded. Each test
 * sets up a fake source or writes the settings directly, runs any refresh on a virtual loop, and
 * reads the result back from the scheduler. Changes to the settings show up in the visible
 * meetings without another refresh.
 */
#include "FakeCalendarSource.h"
#include "TestSupport.h"

#include "calendar/Scheduler.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ovra;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

class CalendarChoicesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The loop becomes the main loop before the settings and the scheduler are built, so both
        // start with it in place.
        MainLoop::setMain(&loop);
        folders::ensure(folders::config());
        static int counter = 0;
        // The counter gives each test in one run its own domain. A later run reuses the same
        // names, so the domain is cleared before the scheduler can read old choices.
        settings = std::make_unique<Settings>("choices-test-" + std::to_string(++counter));
        settings->removePersistentDomain();
        scheduler = std::make_unique<Scheduler>(source, *settings);
    }
    void TearDown() override
    {
        // The scheduler goes first, then the loop runs whatever it left queued while the loop is
        // still the main one and the source and settings still exist.
        scheduler.reset();
        loop.runUntilIdle();
        MainLoop::setMain(nullptr);
    }
    void refresh()
    {
        spawn(scheduler->refresh());
        loop.runUntilIdle();
    }
    // The three ids tie the meeting to its calendar. calendarID takes c.id(), the same key that
    // calendarChoices uses.
    Meeting meetingIn(const CalendarInfo& c, std::string id)
    {
        Meeting m = test::meeting(std::move(id), loop.now() + 1h);
        m.calendarID = c.id();
        m.accountID = c.accountID;
        m.calendarGoogleID = c.googleID;
        return m;
    }
    std::vector<std::string> visibleIDs()
    {
        std::vector<std::string> out;
        for (auto& m : scheduler->visibleMeetings())
            out.push_back(m.id);
        return out;
    }

    // Members are destroyed in reverse order, so the scheduler goes before the source and settings
    // passed to it, and the loop outlasts them all.
    VirtualLoop loop;
    std::unique_ptr<Settings> settings;
    test::FakeCalendarSource source;
    std::unique_ptr<Scheduler> scheduler;
};

} // namespace

TEST_F(CalendarChoicesTest, FirstRefreshSettlesTheProvidersSelection)
{
    CalendarInfo primary = test::calendar("ana@example.com", true, true);
    CalendarInfo team = test::calendar("team", false, true);
    CalendarInfo holidays = test::calendar("holidays", false, false);
    source.next.calendars = {primary, team, holidays};
    // No account is settled yet, so each calendar's selected flag is stored as its choice: team
    // becomes true and holidays false, which leaves two of three enabled.
    refresh();
    EXPECT_EQ(*settings->value("calendarChoices"),
              (Json{{primary.id(), true}, {team.id(), true}, {holidays.id(), false}}));
    EXPECT_EQ(*settings->value("calendarChoicesSettled"), Json::array({"ana@example.com"}));
    EXPECT_EQ(scheduler->enabledCalendarCount(), 2);

    // Calendars that the settled account gains later start off unless they are primary.
    CalendarInfo selectedLater = test::calendar("later", false, true);
    CalendarInfo plainLater = test::calendar("plain", false, false);
    CalendarInfo newPrimary = test::calendar("second-primary", true, false);
    source.next.calendars = {primary, team, holidays, selectedLater, plainLater, newPrimary};
    // The account is settled now, so a calendar without a stored choice goes by its primary flag:
    // "later" is selected yet off, "second-primary" is unselected yet on.
    refresh();
    EXPECT_FALSE(scheduler->isEnabled(selectedLater));
    EXPECT_FALSE(scheduler->isEnabled(plainLater));
    EXPECT_TRUE(scheduler->isEnabled(newPrimary));
}

TEST_F(CalendarChoicesTest, EnableRuleOrder)
{
    CalendarInfo c = test::calendar("team", false, true, "bo@example.com");
    // A null choices or settled value means that the key is removed. The order is full key, bare
    // id, then primary for a settled account or selected for an unsettled one. One bad entry
    // discards the whole value: with "x" set to "yes", team's false is lost too and its selected
    // flag turns it on.
    struct Case {
        const char* what;
        Json choices;
        Json settled;
        bool enabled;
    } cases[] = {
        {"unsettled and selected", nullptr, nullptr, true},
        {"settled, not primary", nullptr, Json::array({"bo@example.com"}), false},
        {"full key wins over bare id", Json{{"bo@example.com|team", true}, {"team", false}}, nullptr, true},
        {"bare provider id honoured", Json{{"team", false}}, nullptr, false},
        {"a non-Boolean value makes the choices unreadable", Json{{"team", false}, {"x", "yes"}}, nullptr, true},
        {"a settled list with a number is read as empty", nullptr, Json::array({"bo@example.com", 4}), true},
    };
    for (auto& k : cases) {
        if (k.choices.is_null())
            settings->remove("calendarChoices");
        else
            settings->set("calendarChoices", k.choices);
        if (k.settled.is_null())
            settings->remove("calendarChoicesSettled");
        else
            settings->set("calendarChoicesSettled", k.settled);
        EXPECT_EQ(scheduler->isEnabled(c), k.enabled) << k.what;
    }
    CalendarInfo unselected = test::calendar("x", false, false, "bo@example.com");
    settings->remove("calendarChoicesSettled");
    settings->remove("calendarChoices");
    EXPECT_FALSE(scheduler->isEnabled(unselected));
    // No refresh has run in this test, so there is no fetched calendar to count.
    EXPECT_EQ(scheduler->enabledCalendarCount(), 0);
}

TEST_F(CalendarChoicesTest, SwitchingOffHidesMeetingsAtOnce)
{
    CalendarInfo work = test::calendar("work", true, true);
    CalendarInfo team = test::calendar("team", false, true);
    source.next.calendars = {work, team};
    source.next.meetings = {meetingIn(work, "w"), meetingIn(team, "t")};
    refresh();
    EXPECT_EQ(visibleIDs(), (std::vector<std::string>{"w", "t"}));
    int revision = scheduler->settingsRevision();
    // With replies held back for 30 seconds of loop time, the change below can only come from
    // filtering the meetings already held.
    source.delay = 30s;
    scheduler->setCalendar(team, false);
    EXPECT_EQ(visibleIDs(), std::vector<std::string>{"w"});
    EXPECT_EQ(scheduler->settingsRevision(), revision + 1);
    EXPECT_EQ((*settings->value("calendarChoices"))[team.id()], false);
    // A bare-id entry no longer decides once the full key exists.
    settings->set("calendarChoices", Json{{team.id(), true}, {"team", false}});
    // The meeting "t" comes back although no new fetch has answered, so switching off had hidden
    // it and not dropped it.
    EXPECT_EQ(visibleIDs(), (std::vector<std::string>{"w", "t"}));
    // Going past the 30-second delay lets a fetch still waiting on it end before teardown.
    loop.advance(60s);
}

TEST_F(CalendarChoicesTest, OnlyWithVideoAndUnrelatedChanges)
{
    CalendarInfo work = test::calendar("work", true, true);
    Meeting video = meetingIn(work, "video");
    video.joinURL = "https://meet.google.com/abc-defg-hij";
    source.next.calendars = {work};
    source.next.meetings = {video, meetingIn(work, "room")};
    refresh();
    EXPECT_EQ(visibleIDs().size(), 2u);
    int revision = scheduler->settingsRevision();
    settings->set("theme", "midnight");
    EXPECT_EQ(scheduler->settingsRevision(), revision);
    settings->set("onlyWithVideo", true);
    EXPECT_EQ(visibleIDs(), std::vector<std::string>{"video"});
    // meetings() is filtered by this setting as well, not just visibleMeetings().
    EXPECT_EQ(scheduler->meetings().size(), 1u);
    settings->set("onlyWithVideo", false);
    EXPECT_EQ(visibleIDs().size(), 2u);
    // The two writes of onlyWithVideo count one each; the theme change added nothing.
    EXPECT_EQ(scheduler->settingsRevision(), revision + 2);
}

TEST_F(CalendarChoicesTest, TheFetchIsAskedOnlyForEnabledCalendars)
{
    CalendarInfo work = test::calendar("work", true, true);
    CalendarInfo holidays = test::calendar("holidays", false, false);
    source.next.calendars = {work, holidays};
    refresh();
    EXPECT_EQ(source.enabledSeen, std::vector<std::string>{work.id()});
    // Meetings of a calendar that disappeared are not visible.
    source.next.calendars = {holidays};
    // The first refresh stored true for work, but work is no longer in the fetched list, so that
    // choice doesn't make its meeting visible.
    source.next.meetings = {meetingIn(work, "gone")};
    refresh();
    EXPECT_TRUE(scheduler->visibleMeetings().empty());
}

TEST_F(CalendarChoicesTest, SampleDataIsSortedAndCoversAllTime)
{
    CalendarInfo work = test::calendar("work", true, true);
    Meeting later = meetingIn(work, "later");
    Meeting sooner = meetingIn(work, "sooner");
    // This puts "sooner" 30 minutes from now against 60 for "later", while the call below passes
    // them in the opposite order.
    sooner.start -= 30min;
    scheduler->loadSample({work}, {later, sooner});
    EXPECT_TRUE(scheduler->isSample());
    EXPECT_EQ(scheduler->allMeetings().front().id, "sooner");
    EXPECT_EQ(scheduler->loadedRange()->start, SystemTime::min());
}
