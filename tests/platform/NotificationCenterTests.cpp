/*
 * Posts named notifications and records which observers get them, in what order and on which
 * thread. An observer lasts as long as its token: disconnecting or destroying the token ends it. A
 * post from the loop's own thread has delivered by the time it returns, while one from another
 * thread waits until the loop runs.
 */
#include "platform/NotificationCenter.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ovra;

namespace {

struct Seen {
    std::string observer;
    std::string name;
    std::optional<std::string> object;
    bool operator==(const Seen&) const = default;
};

TEST(NotificationCenterTest, DeliversByNameUntilTheTokenGoes)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    NotificationCenter center;
    std::vector<Seen> seen;
    auto record = [&](std::string who) {
        // `who` is copied, since the parameter is gone when the handler runs; `seen` is shared by
        // all three handlers.
        return [&seen, who](const Notification& n) { seen.push_back({who, n.name, n.object}); };
    };
    NotificationObserver a = center.observe("themesChanged", record("a"));
    NotificationObserver b = center.observe("themesChanged", record("b"));
    NotificationObserver c = center.observe("previewTheme", record("c"));

    center.post("themesChanged");
    center.post("previewTheme", "aurora");
    center.post("previewTheme", "");
    center.post("nobodyListens", "x");
    b.disconnect();
    center.post("themesChanged");
    {
        // Moving hands the observation over, and it ends with `moved` at the closing brace, so
        // "gone" reaches nobody.
        NotificationObserver moved = std::move(c);
    }
    center.post("previewTheme", "gone");

    std::vector<Seen> expected = {{"a", "themesChanged", std::nullopt}, {"b", "themesChanged", std::nullopt},
                                  {"c", "previewTheme", "aurora"},      {"c", "previewTheme", ""},
                                  {"a", "themesChanged", std::nullopt}};
    EXPECT_EQ(seen, expected);
}

TEST(NotificationCenterTest, ObserversChangedDuringADeliveryAreHonoured)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationObserver second, added;
    NotificationObserver first = center.observe("n", [&](const Notification&) {
        calls.push_back("first");
        // The second observer was registered when the post began, yet it is no longer called in
        // that same delivery.
        second.disconnect();
        // Only the first call adds an observer. It is left out of the delivery under way and gets
        // the next one, so the calls end as first, first, added.
        if (calls.size() == 1)
            added = center.observe("n", [&](const Notification&) { calls.push_back("added"); });
    });
    second = center.observe("n", [&](const Notification&) { calls.push_back("second"); });
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "added"}));
}

TEST(NotificationCenterTest, PostsFromOtherThreadsArriveOnTheLoop)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    NotificationCenter center;
    std::vector<std::thread::id> threads;
    NotificationObserver o = center.observe("n", [&](const Notification&) { threads.push_back(std::this_thread::get_id()); });
    std::thread([&] { center.post("n", "from a worker"); }).join();
    // The worker has been joined, so its post is complete, yet nothing has been delivered.
    EXPECT_TRUE(threads.empty());
    loop.runUntilIdle();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
}

TEST(NotificationCenterTest, TokenOutlivingItsCenterIsHarmless)
{
    NotificationObserver token;
    {
        NotificationCenter center;
        token = center.observe("n", [](const Notification&) {});
    }
    // The center is already destroyed here; the test passes if this call and the token's own end
    // do no damage.
    token.disconnect();
    SUCCEED();
}

} // namespace
