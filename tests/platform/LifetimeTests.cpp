/*
 * Shows that callbacks wrapped by a lifetime's guard stop running once that lifetime has ended,
 * whether by a call to end or by destruction. The first test goes through the main loop, where
 * callbacks run later than they are posted; the others call the guarded functions directly.
 */
#include "platform/Lifetime.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ovra;

namespace {

// An owner that posts work to the main loop, as the scheduler and the fake HTTP client do.
struct Poster {
    std::vector<std::string>& log;
    Lifetime life;
    void later(std::string what)
    {
        // The lambda holds a bare pointer to this object, so it depends on the guard to skip it
        // after destruction.
        MainLoop::main().post(life.guard([this, what] { log.push_back(what); }));
    }
};

TEST(LifetimeTest, PostedCallbacksOfADeadOwnerDoNothing)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    std::vector<std::string> log;
    auto kept = std::make_unique<Poster>(log);
    auto dropped = std::make_unique<Poster>(log);
    kept->later("kept");
    dropped->later("dropped");
    dropped.reset();  // ASan sees a use after free if the guard still ran
    loop.runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"kept"});
}

TEST(LifetimeTest, EndStopsCallbacksBeforeTheOwnerGoes)
{
    Lifetime life;
    int calls = 0;
    auto callback = life.guard([&](int n) { calls += n; });
    Lifetime::Token token = life.token();
    callback(2);
    EXPECT_TRUE(token.alive());
    life.end();
    callback(5);
    // Only the first call added its 2; the 5 came after the end and was dropped.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(token);
    EXPECT_TRUE(life.ended());
    EXPECT_FALSE(Lifetime::Token().alive()) << "a token of no lifetime is never alive";
}

TEST(LifetimeTest, ADroppedCallOfAResultGivesItsDefault)
{
    std::string text = "unchanged";
    auto life = std::make_unique<Lifetime>();
    auto handled = life->guard([](const std::string& key) { return key == "a"; });
    auto name = life->guard([&](std::string& out) -> std::string {
        out = "changed";
        return "named";
    });
    EXPECT_TRUE(handled("a"));
    life.reset();
    EXPECT_FALSE(handled("a"));
    // A dropped call returns an empty string and leaves its reference argument untouched, which
    // shows that the body never ran.
    EXPECT_EQ(name(text), "");
    EXPECT_EQ(text, "unchanged");
}

} // namespace
