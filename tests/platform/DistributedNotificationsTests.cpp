/*
 * Exercises notifications that travel between processes as D-Bus signals, and the rule that they
 * count only when the sender runs as this user. A table first drives the sender bookkeeping on its
 * own, without a bus. The later tests mostly join posters and observers on a private bus and run
 * the main loop, which is set before the endpoints are made, until the expected notifications are
 * in. The child tests do their work only when a parent test starts this binary again with the role
 * variable set, and are skipped otherwise.
 */
#include "BusTesting.h"
#include "platform/ChildProcess.h"
#include "platform/DistributedNotifications.h"
#include "platform/Log.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"
#include "platform/SameUserSenders.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <variant>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::PrivateBus;
using ovra::test::waitFor;

namespace {

const char* const roleVariable = "OVRA_TEST_NOTIFICATION_ROLE";

// Runs the test binary again with only the named test, in the child role, and expects it to pass.
void runChildTest(const std::string& test, std::map<std::string, std::optional<std::string>> environment)
{
    environment[roleVariable] = "child";
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .arguments = {"--gtest_filter=" + test},
                        .environment = environment,
                        .pipeOutput = true,
                        .timeLimit = 60s});
    // The output is read to its end before the wait, as a child that fills its pipe could
    // otherwise block and never exit.
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    // An exit status of 0 isn't enough, as a filter that matches nothing and a skipped test both
    // give it too. The summary line shows that one test really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}


TEST(SameUserSendersTest, SendersAreJudgedByTheUidLearnedWhenTheyJoined)
{
    using V = SameUserSenders::Verdict;
    // Steps on one sender: "join" (the bus announced it; true when its uid is to be asked), "post"
    // (a message arrives), "answer" with a uid or none (the verdict on waiting messages), "leave".
    struct Step {
        const char* what;
        // Read by "answer", where none means the bus gave no uid, and by "bus", where it is the
        // user the bus runs as.
        std::optional<uint32_t> uid = std::nullopt;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // One result for each step. Steps that return nothing put in false, which keeps the two
        // lists aligned.
        std::vector<std::variant<bool, V>> results;
    };
    // The uid 1000 is this user throughout. In the second case, for example, the join asks for the
    // uid, the post waits, and the answer accepts it although the sender has left. The next post
    // starts over with AskAndWait, since the name was forgotten once its answer was in.
    const Case cases[] = {
        {"joins, is answered, posts, leaves: as the bus orders it",
         {{"join"}, {"answer", 1000}, {"post"}, {"post"}, {"leave"}, {"post"}},
         {true, V::Accepted, V::Accepted, V::Accepted, false, V::AskAndWait}},
        {"posts and quits before the answer: the answer still counts",
         {{"join"}, {"post"}, {"leave"}, {"answer", 1000}, {"post"}},
         {true, V::Waiting, false, V::Accepted, V::AskAndWait}},
        {"another user", {{"join"}, {"post"}, {"answer", 0}, {"post"}}, {true, V::Waiting, V::Refused, V::Refused}},
        {"joined before we listened: asked when it posts",
         {{"post"}, {"post"}, {"answer", 1000}, {"post"}, {"join"}},
         {V::AskAndWait, V::Waiting, V::Accepted, V::Accepted, false}},
        {"no answer: refused, and asked again next time",
         {{"join"}, {"answer"}, {"post"}, {"answer", 1000}, {"post"}},
         {true, V::Refused, V::AskAndWait, V::Accepted, V::Accepted}},
        {"gone before it was asked, on this user's bus: this user's",
         {{"bus", 1000}, {"join"}, {"post"}, {"leave"}, {"gone"}},
         {false, true, V::Waiting, false, V::Accepted}},
        {"gone before it was asked, on another user's bus: refused",
         {{"bus", 0}, {"join"}, {"post"}, {"gone"}, {"post"}},
         {false, true, V::Waiting, V::Refused, V::AskAndWait}},
        {"gone, the bus's user unknown: refused", {{"join"}, {"post"}, {"gone"}}, {true, V::Waiting, V::Refused}},
    };
    for (const auto& c : cases) {
        // Each case gets fresh bookkeeping, so nothing learned about :1.7 carries over from the
        // case before.
        SameUserSenders senders(1000);
        std::vector<std::variant<bool, V>> results;
        for (const auto& step : c.steps) {
            std::string what = step.what;
            if (what == "join")
                results.emplace_back(senders.appeared(":1.7"));
            else if (what == "post")
                results.emplace_back(senders.judge(":1.7"));
            else if (what == "answer")
                results.emplace_back(senders.answered(":1.7", step.uid));
            else if (what == "gone")
                results.emplace_back(senders.departed(":1.7"));
            else if (what == "bus") {
                // The bus's user matters only to departed: with no uid to be had from the sender
                // itself, a waiting message is accepted when the bus runs as this user and refused
                // when it doesn't or isn't known to.
                senders.setBusUid(step.uid);
                results.emplace_back(false);
            } else {
                senders.left(":1.7");
                results.emplace_back(false);
            }
        }
        EXPECT_EQ(results, c.results) << c.name;
        // A message without a sender name can't be tied to a user, so it is refused whatever came
        // before.
        EXPECT_EQ(senders.judge(""), V::Refused) << c.name;
    }
    // Names that left are forgotten.
    SameUserSenders senders(1000);
    // The bus gives each new connection a new name, so names kept after their sender left would
    // pile up for as long as the process runs.
    for (int i = 0; i < 100; ++i) {
        std::string name = ":1." + std::to_string(i);
        senders.appeared(name);
        senders.answered(name, 1000);
        senders.left(name);
    }
    EXPECT_EQ(senders.tracked(), 0u);
}

TEST(DistributedNotificationsTest, OneShotSendersThatQuitAtOnceAreHeard)
{
    // dbus-send connects, posts and exits without waiting: its uid is asked for when it joins, and one
    // already gone when the question arrives is this user's, since the bus runs as this user.
    PrivateBus bus;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    DistributedNotifications notifications({bus.address(), {}});
    std::vector<Notification> seen;
    NotificationObserver token = notifications.observe("com.quillmore.ovra.previewTheme",
                                                       [&](const Notification& n) { seen.push_back(n); });
    const int senders = 10;
    for (int i = 0; i < senders; ++i) {
        // The arguments follow the layout of a Posted signal: the notification's name, its object
        // and a boolean.
        ChildProcess send({"/usr/bin/dbus-send",
                           {"--bus=" + bus.address(), "--type=signal", "/com/quillmore/ovra",
                            "com.quillmore.ovra.Notifications.Posted", "string:com.quillmore.ovra.previewTheme",
                            "string:theme-" + std::to_string(i), "boolean:true"},
                           {}, false, false, false, 20s});
        // Each sender has exited before the next one starts, which is what fixes the order checked
        // below.
        ASSERT_EQ(send.wait(), 0);
    }
    // The last answers may still be on their way on a loaded machine: the helper's bound, not 3 s.
    waitFor(loop, [&] { return seen.size() == senders; });
    EXPECT_EQ(seen.size(), size_t(senders)) << "one-shot senders are refused";
    // In the order sent, each once.
    int last = -1;
    // The prefix is six characters long, so theme-7 gives 7. Numbers that strictly rise rule out
    // both a wrong order and a repeat, and together with the count of ten they show that none is
    // missing.
    for (const auto& n : seen) {
        ASSERT_TRUE(n.object && n.object->rfind("theme-", 0) == 0);
        int i = std::stoi(n.object->substr(6));
        EXPECT_GT(i, last);
        last = i;
    }
}

// The child side of the two-process test: posts, then exits at once.
TEST(DistributedNotificationsChild, Posts)
{
    if (!std::getenv(roleVariable))
        GTEST_SKIP() << "runs only as the child of TwoProcessesExchangeNotifications";
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // No address is given, so the connection has to come from the DBUS_SESSION_BUS_ADDRESS that
    // the parent passes on.
    DistributedNotifications notifications;
    ASSERT_TRUE(notifications.connected());
    // The loop isn't run after these posts and the process ends right away, so they must be on the
    // bus by the time the object is destroyed.
    notifications.post("com.quillmore.ovra.previewTheme", "aurora");
    notifications.post("com.quillmore.ovra.themesChanged");
}

TEST(DistributedNotificationsTest, TwoProcessesExchangeNotifications)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    DistributedNotifications notifications({bus.address(), {}});
    ASSERT_TRUE(notifications.connected());
    std::vector<Notification> seen;
    auto record = [&](const Notification& n) { seen.push_back(n); };
    NotificationObserver preview = notifications.observe("com.quillmore.ovra.previewTheme", record);
    NotificationObserver changed = notifications.observe("com.quillmore.ovra.themesChanged", record);

    // The observers are in place before the child starts, because the bus doesn't keep signals for
    // those who subscribe later. The child has exited by the time the loop runs below.
    runChildTest("DistributedNotificationsChild.Posts", {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});

    // Stops the test unless both have arrived, as the lines below index into the list.
    ASSERT_TRUE(waitFor(loop, [&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].name, "com.quillmore.ovra.previewTheme");
    EXPECT_EQ(seen[0].object, "aurora");
    EXPECT_EQ(seen[1].name, "com.quillmore.ovra.themesChanged");
    // A post without an object arrives without one, not with an empty text.
    EXPECT_EQ(seen[1].object, std::nullopt);
}

TEST(DistributedNotificationsTest, SignalsFromAnotherUserAreRefused)
{
    PrivateBus bus;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    DistributedNotifications poster({bus.address(), {}});
    DistributedNotifications trusting({bus.address(), {}});
    std::vector<std::string> foreignSenders;
    // This function takes the place of the uid lookup. It names a uid other than this user's for
    // whoever is asked about, and notes each question.
    DistributedNotifications wary({bus.address(), [&](const std::string& sender) -> std::optional<uint32_t> {
                                       foreignSenders.push_back(sender);
                                       return uint32_t(::getuid()) + 1;
                                   }});
    int trusted = 0, refused = 0;
    NotificationObserver a = trusting.observe("com.quillmore.ovra.themesChanged", [&](const Notification&) { ++trusted; });
    NotificationObserver b = wary.observe("com.quillmore.ovra.themesChanged", [&](const Notification&) { ++refused; });
    poster.post("com.quillmore.ovra.themesChanged");
    poster.post("com.quillmore.ovra.themesChanged");
    // The trusting side is the control: it shows that both signals crossed the bus and would be
    // delivered, so a count of zero on the wary side means they were refused.
    ASSERT_TRUE(waitFor(loop, [&] { return trusted == 2; }));
    // The wary side saw the same signals (it asked about their sender) and dropped them.
    ASSERT_TRUE(waitFor(loop, [&] { return !foreignSenders.empty(); }));
    // Gives a delivery made by mistake time to be queued, and then runs the loop so that it would
    // be counted.
    std::this_thread::sleep_for(50ms);
    loop.runUntilIdle();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(foreignSenders.size(), 1u) << "the sender's uid is looked up once";
}

TEST(DistributedNotificationsTest, NamesNeverBecomeBusMembers)
{
    PrivateBus bus;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    DistributedNotifications poster({bus.address(), {}});
    DistributedNotifications observer({bus.address(), {}});
    std::vector<Notification> seen;
    // D-Bus member names allow only ASCII letters, digits and underscores, so the first three
    // could not be members. They have to travel as text inside the signal and come out unchanged,
    // the trailing newline included.
    std::vector<std::string> names = {"with spaces / and.dots", "com.quillmore.ovra.previewTheme\n", "\xE2\x9C\x93", "a"};
    std::vector<NotificationObserver> tokens;
    // All the observers write to one list, so the checks below cover the order across names, and
    // also that a post reaches only the observer of its own name.
    for (const auto& name : names)
        tokens.push_back(observer.observe(name, [&](const Notification& n) { seen.push_back(n); }));
    for (const auto& name : names)
        poster.post(name, name + " object");
    ASSERT_TRUE(waitFor(loop, [&] { return seen.size() == names.size(); }));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(seen[i].name, names[i]);
        EXPECT_EQ(seen[i].object, names[i] + " object");
    }
}

// In a process of its own, as the log note comes once per process.
TEST(DistributedNotificationsChild, WithoutABus)
{
    if (!std::getenv(roleVariable))
        GTEST_SKIP() << "runs only as the child of WithoutABusNothingHappensAndTheLogSaysSoOnce";
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    std::vector<std::string> messages;
    // The level is lowered to Info so that the note isn't filtered out before it reaches the sink.
    Log::setLevel(LogLevel::Info);
    Log::setSink([&](LogLevel, std::string_view category, std::string_view message) {
        if (category == "notifications")
            messages.emplace_back(message);
    });
    {
        DistributedNotifications first({"unix:path=/nonexistent/ovra-test-bus", {}});
        // A second endpoint fails in the same way, yet the single message expected below covers
        // both.
        DistributedNotifications second({"unix:path=/nonexistent/ovra-test-bus", {}});
        EXPECT_FALSE(first.connected());
        int calls = 0;
        NotificationObserver token = first.observe("com.quillmore.ovra.themesChanged", [&](const Notification&) { ++calls; });
        // Without a bus a post isn't handed to observers in the same process either, so the count
        // stays at zero.
        first.post("com.quillmore.ovra.themesChanged");
        second.post("com.quillmore.ovra.themesChanged", "x");
        loop.runUntilIdle();
        EXPECT_EQ(calls, 0);
    }
    // The sink refers to the local list of messages, so it has to be gone before the list is.
    Log::setSink({});
    Log::setLevel(LogLevel::Warning);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("There's no D-Bus session bus"), std::string::npos) << messages[0];
}

TEST(DistributedNotificationsTest, WithoutABusNothingHappensAndTheLogSaysSoOnce)
{
    runChildTest("DistributedNotificationsChild.WithoutABus", {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
}

} // namespace

namespace {

TEST(DistributedNotificationsOnQtLoopTest, DeliversOnTheApplicationsLoop)
{
    PrivateBus bus;
    // Qt's event loop needs an application object, so this comes before the loop is made.
    ensureQtCoreInstance();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    DistributedNotifications poster({bus.address(), {}});
    DistributedNotifications observer({bus.address(), {}});
    std::optional<Notification> seen;
    std::thread::id deliveredOn;
    // The handler ends the loop with 0 and the watchdog with 1, so the value returned by run tells
    // which came first.
    NotificationObserver token = observer.observe("com.quillmore.ovra.closeOverlay", [&](const Notification& n) {
        seen = n;
        deliveredOn = std::this_thread::get_id();
        loop.quit(0);
    });
    poster.post("com.quillmore.ovra.closeOverlay");
    Timer watchdog = loop.after(20s, [&] { loop.quit(1); });
    // Stopping here on a timeout also keeps the lines below from reading an empty optional.
    ASSERT_EQ(loop.run(), 0) << "nothing arrived within 20 s";
    EXPECT_EQ(seen->name, "com.quillmore.ovra.closeOverlay");
    // The loop runs on the test's thread, so the handler must have been called there and not on a
    // thread that listens to the bus.
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

} // namespace
