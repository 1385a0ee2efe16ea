// The shared widget data: which meetings count for today, the workday's free time, the next meeting,
// the day's load and the rate-limited battery read.
#include "calendar/LocalCalendar.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ovra {
namespace {

const std::string data = OVRA_TEST_DATA;

// 2026-01-05 in Berlin at the given hours.
SystemTime at(double hours)
{
    // The hours count from midnight and may leave the day: -3 is 21:00 on the 4th and 26 is 02:00
    // on the 6th.
    return LocalCalendar::startOfDay(VirtualLoop::defaultStart()) +
           std::chrono::duration_cast<SystemTime::duration>(Seconds(hours * 3600));
}

// The id doubles as the title, so a test can tell by id which meeting came back.
Meeting meeting(std::string id, double from, double to)
{
    Meeting m;
    m.id = std::move(id);
    m.title = m.id;
    m.start = at(from);
    m.end = at(to);
    return m;
}

class WidgetDataTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
    // Built before SetUp runs, when no main loop is set yet, so it is handed the loop directly.
    // The loop is declared above it and therefore outlives it.
    WidgetData widgets{PowerSources(data + "/power-laptop"), loop};
};

TEST_F(WidgetDataTest, TodayKeepsTimedAcceptedMeetingsOfTheDaySorted)
{
    Meeting allDay = meeting("all day", 0, 24);
    allDay.isAllDay = true;
    Meeting declined = meeting("declined", 11, 12);
    declined.myResponse = Meeting::Response::Declined;
    Meeting tentative = meeting("tentative", 8, 9);
    tentative.myResponse = Meeting::Response::Tentative;
    // The order is mixed on purpose. Two meetings start at 15:00, and the one that ends earlier
    // still comes second, so the end time does not decide a tie. Of the responses only the
    // declined one is dropped; tentative counts.
    widgets.setMeetings({meeting("later", 15, 16), allDay, declined, meeting("yesterday", -3, -2), meeting("tomorrow", 26, 27),
                         tentative, meeting("tie", 15, 15.5)},
                        at(10));
    std::vector<std::string> ids;
    for (const Meeting& m : widgets.today())
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"tentative", "later", "tie"}));
}

TEST_F(WidgetDataTest, FreeTimeNextUpAndLoad)
{
    widgets.setMeetings({meeting("a", 10, 11), meeting("b", 10.5, 12)}, at(9));
    // The workday has 9 hours and the two meetings together cover 10 to 12, which leaves 7 hours
    // or 25200 seconds. Adding their lengths would take off 2.5 hours instead of 2.
    EXPECT_EQ(widgets.freeTime(at(9), 9, 18), 25200) << "the overlap counts once";
    // Past the end of the workday the result is 0, not a negative time.
    EXPECT_EQ(widgets.freeTime(at(19), 9, 18), 0);
    // From 10:30 the workday has 7.5 hours left and meetings fill it until 12:00, which leaves 6.
    EXPECT_EQ(widgets.freeTime(at(10.5), 9, 18), 6 * 3600) << "a meeting under way takes only its rest";
    // The second argument is the id of a meeting to pass over.
    EXPECT_EQ(widgets.nextUp(at(9), std::string("a"))->id, "b");
    EXPECT_EQ(widgets.nextUp(at(10.25), std::nullopt)->id, "b") << "a later start wins over one under way";
    // A meeting is over at its end time itself: b ends at 12:00 and no longer counts then.
    EXPECT_FALSE(widgets.nextUp(at(12), std::nullopt));
    widgets.setMeetings({meeting("a", 10, 11)}, at(9));
    // With no later start to prefer, the meeting under way is the answer, unless its id is the one
    // passed over, as in the next check.
    EXPECT_EQ(widgets.nextUp(at(10.25), std::nullopt)->id, "a");
    EXPECT_FALSE(widgets.nextUp(at(10.25), std::string("a")));

    widgets.setMeetings({}, at(9));
    EXPECT_EQ(widgets.freeTime(at(14), 9, 18), 14400);
    // Without meetings the break begins at the moment asked about.
    EXPECT_EQ(widgets.load(at(14)).nextBreak, at(14));

    widgets.setMeetings({meeting("a", 10, 10.5), meeting("b", 10 + 50.0 / 60, 11.5)}, at(9));
    // The first meeting ends at 10:30 and the next starts at 10:50. A gap of 20 minutes is too
    // short for a break, so the chain runs on to 11:30.
    EXPECT_EQ(widgets.load(at(10 + 5.0 / 60)).nextBreak, at(11.5));
    // 30 and 40 minutes of meetings make 70. The gap is not counted, and the five minutes already
    // gone are not taken off.
    EXPECT_EQ(widgets.load(at(10 + 5.0 / 60)).minutes, 70);
    widgets.setMeetings({meeting("a", 10, 10.5), meeting("b", 11, 11.5)}, at(9));
    EXPECT_EQ(widgets.load(at(10 + 5.0 / 60)).nextBreak, at(10.5)) << "a gap of half an hour ends the chain";
}

TEST_F(WidgetDataTest, BatteryIsReadOffTheLoopAtMostOnceAMinute)
{
    // A laptop whose battery drains between readings.
    std::string pattern = (std::filesystem::temp_directory_path() / "ovra-battery-XXXXXX").string();
    std::string root = ::mkdtemp(pattern.data());
    std::filesystem::copy(data + "/power-laptop", root, std::filesystem::copy_options::recursive);
    auto charge = [&](const char* microwattHours) {
        // The stream is a temporary that closes at the end of this statement, so the new figure is
        // in the file before the next read.
        std::ofstream(root + "/sys/class/power_supply/BAT0/energy_now") << microwattHours << "\n";
    };
    WidgetData laptop(PowerSources(root), loop);
    int published = 0;
    Subscription s = laptop.observe([&] { ++published; });
    // Gives a reading that should not be published 200 ms of virtual time to turn up. The number
    // of steps is fixed because there is no event to wait for.
    auto settle = [&] {
        for (int i = 0; i < 40; ++i) {
            loop.advance(std::chrono::milliseconds(5));
            loop.runUntilIdle();
        }
    };
    laptop.refreshBattery();
    EXPECT_FALSE(laptop.battery()) << "the read lands later, on the loop";
    loop.runUntilIdle();
    // The read happens off the loop, so one run may come too early to see it. The test keeps
    // stepping until the observer is called.
    while (!published) {
        loop.advance(std::chrono::milliseconds(5));
        loop.runUntilIdle();
    }
    EXPECT_EQ(laptop.battery(), (PowerSources::Battery{83, true}));
    charge("26000000");
    laptop.refreshBattery();
    settle();
    EXPECT_EQ(published, 1) << "a second call within the minute reads nothing";
    EXPECT_EQ(laptop.battery(), (PowerSources::Battery{83, true}));
    loop.advance(std::chrono::seconds(61));
    laptop.refreshBattery();
    while (published < 2) {
        loop.advance(std::chrono::milliseconds(5));
        loop.runUntilIdle();
    }
    // 26 of 52 Wh is 50 percent.
    EXPECT_EQ(laptop.battery(), (PowerSources::Battery{50, true})) << "a minute later it reads again";
    loop.advance(std::chrono::seconds(61));
    laptop.refreshBattery();
    settle();
    EXPECT_EQ(published, 2) << "a reading like the last is not published";
    EXPECT_EQ(laptop.battery(), (PowerSources::Battery{50, true}));
    std::filesystem::remove_all(root);

    WidgetData desktop(PowerSources(data + "/power-desktop"), loop);
    // The samples bring a battery that this machine lacks, so the real reading differs from what
    // is shown and must be published even though it is empty.
    desktop.useSamples();
    ASSERT_TRUE(desktop.battery());
    bool landed = false;
    Subscription d = desktop.observe([&] { landed = true; });
    desktop.refreshBattery();
    while (!landed) {
        loop.advance(std::chrono::milliseconds(5));
        loop.runUntilIdle();
    }
    EXPECT_FALSE(desktop.battery()) << "no battery replaces the sample";
}

TEST_F(WidgetDataTest, SamplesSitAroundTheApplicationClock)
{
    OvraClock::override = at(13);
    widgets.useSamples();
    // The override is global, so it is lifted as soon as the samples exist. They keep the times
    // they were made with.
    OvraClock::override.reset();
    ASSERT_EQ(widgets.today().size(), 4u);
    // The second sample starts half a minute after the clock, which makes it the next meeting when
    // asked at 13:00.
    EXPECT_EQ(widgets.today()[1].start, at(13) + std::chrono::seconds(30));
    EXPECT_EQ(widgets.nextUp(at(13), std::nullopt)->title, "Weekly design review");
    EXPECT_EQ(WidgetView::people(widgets.today()[1]), "Jory and 5 others");
}

TEST_F(WidgetDataTest, SamplesForOneStillOnlyLeaveTheUsersDataAsItWas)
{
    widgets.setMeetings({meeting("mine", 11, 12)}, at(10));
    // A copy, so that the comparison after the samples has something they cannot have changed.
    auto before = std::vector<Meeting>(widgets.today());
    // There must be no track to begin with, or its absence afterwards would prove nothing.
    ASSERT_FALSE(widgets.track());
    int published = 0;
    Subscription s = widgets.observe([&] { ++published; });
    // The second round throws from inside the body: the user's data must come back on that path
    // too, and the exception must still reach the caller.
    for (bool throwing : {false, true}) {
        published = 0;
        auto body = [&] {
            EXPECT_EQ(widgets.today().size(), 4u);
            // A failed ASSERT leaves only this lambda, so the checks after withSamples still run.
            ASSERT_TRUE(widgets.track());
            EXPECT_EQ(widgets.track()->title, "Slow Tide");
            EXPECT_TRUE(widgets.weather() && widgets.battery());
            if (throwing)
                throw std::runtime_error("render failed");
        };
        if (throwing)
            EXPECT_THROW(widgets.withSamples(body), std::runtime_error);
        else
            widgets.withSamples(body);
        EXPECT_EQ(widgets.today(), before) << throwing;
        EXPECT_FALSE(widgets.track()) << throwing;
        EXPECT_FALSE(widgets.weather()) << throwing;
        EXPECT_FALSE(widgets.battery()) << throwing;
        EXPECT_EQ(published, 2) << "the samples, then the data put back";
    }
}

// The process's widget data outlives the loop it was first used on: a tool mode or a test may put
// another main loop in place, and the data must work on that one (its clock and its queue).
TEST(SharedWidgetData, FollowsTheMainLoopPutInPlaceOfTheFirst)
{
    {
        VirtualLoop first;
        MainLoop::setMain(&first);
        WidgetData::shared().withSamples([] {});
        // Starts a battery read on a loop that is destroyed at the end of this block, while the
        // shared data lives on.
        WidgetData::shared().refreshBattery();
        first.runUntilIdle();
        MainLoop::setMain(nullptr);
    }
    // Both starts lie far from the first loop's time and from each other, so a clock left over
    // from an earlier loop would show, and the one-minute limit on battery reads has passed.
    for (int hours : {36, 80}) {
        VirtualLoop next(VirtualLoop::defaultStart() + std::chrono::hours(hours));
        MainLoop::setMain(&next);
        WidgetData::shared().withSamples([&] {
            ASSERT_TRUE(WidgetData::shared().track());
            EXPECT_EQ(WidgetData::shared().track()->readAt, next.now()) << hours;
        });
        // The battery read runs on this loop's queue and lands on this loop.
        WidgetData::shared().refreshBattery();
        next.runUntilIdle();
        // The refresh must leave nothing queued on this loop, which is about to be destroyed.
        EXPECT_EQ(next.pendingWork(), 0) << hours;
        MainLoop::setMain(nullptr);
    }
}

TEST(WidgetTexts, ClockPeopleAndInitials)
{
    struct Count {
        double seconds;
        const char* want;
    };
    // Fractions are cut, so 3599.9 stays below the hour. From a day on only days and hours show:
    // 90000 seconds are 25 hours, hence 1d 1h, and 183600 are 51, hence 2d 3h.
    for (Count c : std::vector<Count>{{3599.9, "59:59"}, {3600, "1:00:00"}, {245, "4:05"}, {3723, "1:02:03"}, {90000, "1d 1h"},
                                      {183600, "2d 3h"}, {-5, "0:00"}})
        EXPECT_EQ(WidgetView::clock(c.seconds), c.want) << c.seconds;
    Meeting m;
    m.people = {"Jory Tamsin"};
    // The count includes the person named, so 2 leaves one other.
    m.attendeeCount = 2;
    EXPECT_EQ(WidgetView::people(m), "Jory and 1 other");
    m.attendeeCount = 0;
    EXPECT_EQ(WidgetView::people(m), "Jory");
    // The count is still 0, so the one other comes from the second name in the list.
    m.people = {"  ", "Mara"};
    EXPECT_EQ(WidgetView::people(m), "   and 1 other") << "an entry without a word stands as it is";
    struct Name {
        const char* name;
        const char* want;
    };
    // Words split at spaces, dots and underscores, and the first two give their initials. The É
    // takes two bytes in UTF-8, so letters must be taken and raised to capitals as whole
    // characters.
    for (Name n : std::vector<Name>{{"jory.ty", "JT"}, {"ty", "T"}, {"", ""}, {"émile zola_x", "ÉZ"}, {"a b c", "AB"}})
        EXPECT_EQ(WidgetView::initials(n.name), n.want) << n.name;
}

} // namespace
} // namespace ovra
