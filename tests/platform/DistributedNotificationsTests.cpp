#include "BusTesting.h"
#include "platform/ChildProcess.h"
#include "platform/DistributedNotifications.h"
#include "platform/Log.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <thread>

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
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}


TEST(SameUserSendersTest, AcceptsOnlyThisUsersSendersAndRemembersThem)
{
    std::map<std::string, std::optional<uint32_t>> uids = {
        {":1.5", 1000}, {":1.6", 0}, {":1.7", 1001}, {":1.8", std::nullopt}};
    std::map<std::string, int> asked;
    SameUserSenders senders(1000, [&](const std::string& sender) {
        ++asked[sender];
        return uids.at(sender);
    });
    struct Case {
        std::string sender;
        bool accepted;
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : std::vector<Case>{{":1.5", true}, {":1.6", false}, {":1.7", false}, {":1.8", false}, {"", false}})
            EXPECT_EQ(senders.accepts(c.sender), c.accepted) << c.sender << " round " << round;
    // Known answers are kept; a failed lookup is asked again.
    EXPECT_EQ(asked, (std::map<std::string, int>{{":1.5", 1}, {":1.6", 1}, {":1.7", 1}, {":1.8", 2}}));
}

// The child side of the two-process test: posts, then exits at once.
TEST(DistributedNotificationsChild, Posts)
{
    if (!std::getenv(roleVariable))
        GTEST_SKIP() << "runs only as the child of TwoProcessesExchangeNotifications";
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    DistributedNotifications notifications;
    ASSERT_TRUE(notifications.connected());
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

    runChildTest("DistributedNotificationsChild.Posts", {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});

    ASSERT_TRUE(waitFor(loop, [&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].name, "com.quillmore.ovra.previewTheme");
    EXPECT_EQ(seen[0].object, "aurora");
    EXPECT_EQ(seen[1].name, "com.quillmore.ovra.themesChanged");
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
    DistributedNotifications wary({bus.address(), [&](const std::string& sender) -> std::optional<uint32_t> {
                                       foreignSenders.push_back(sender);
                                       return uint32_t(::getuid()) + 1;
                                   }});
    int trusted = 0, refused = 0;
    NotificationObserver a = trusting.observe("com.quillmore.ovra.themesChanged", [&](const Notification&) { ++trusted; });
    NotificationObserver b = wary.observe("com.quillmore.ovra.themesChanged", [&](const Notification&) { ++refused; });
    poster.post("com.quillmore.ovra.themesChanged");
    poster.post("com.quillmore.ovra.themesChanged");
    ASSERT_TRUE(waitFor(loop, [&] { return trusted == 2; }));
    // The wary side saw the same signals (it asked about their sender) and dropped them.
    ASSERT_TRUE(waitFor(loop, [&] { return !foreignSenders.empty(); }));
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
    std::vector<std::string> names = {"with spaces / and.dots", "com.quillmore.ovra.previewTheme\n", "\xE2\x9C\x93", "a"};
    std::vector<NotificationObserver> tokens;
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
    Log::setLevel(LogLevel::Info);
    Log::setSink([&](LogLevel, std::string_view category, std::string_view message) {
        if (category == "notifications")
            messages.emplace_back(message);
    });
    {
        DistributedNotifications first({"unix:path=/nonexistent/ovra-test-bus", {}});
        DistributedNotifications second({"unix:path=/nonexistent/ovra-test-bus", {}});
        EXPECT_FALSE(first.connected());
        int calls = 0;
        NotificationObserver token = first.observe("com.quillmore.ovra.themesChanged", [&](const Notification&) { ++calls; });
        first.post("com.quillmore.ovra.themesChanged");
        second.post("com.quillmore.ovra.themesChanged", "x");
        loop.runUntilIdle();
        EXPECT_EQ(calls, 0);
    }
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
    ensureQtCoreInstance();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    DistributedNotifications poster({bus.address(), {}});
    DistributedNotifications observer({bus.address(), {}});
    std::optional<Notification> seen;
    std::thread::id deliveredOn;
    NotificationObserver token = observer.observe("com.quillmore.ovra.closeOverlay", [&](const Notification& n) {
        seen = n;
        deliveredOn = std::this_thread::get_id();
        loop.quit(0);
    });
    poster.post("com.quillmore.ovra.closeOverlay");
    Timer watchdog = loop.after(20s, [&] { loop.quit(1); });
    ASSERT_EQ(loop.run(), 0) << "nothing arrived within 20 s";
    EXPECT_EQ(seen->name, "com.quillmore.ovra.closeOverlay");
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

} // namespace
