/*
 * Exercises Signal and the Subscription that connect returns: a slot stays connected while its
 * Subscription holds it, and resetting, reassigning or disconnecting that handle ends the
 * connection. The slots record their calls in locals, which the tests compare to check both who
 * was called and in what order. Later tests let slots connect, disconnect, emit again or destroy
 * the signal during an emission, and finally send from two threads while others connect and
 * disconnect.
 */
#include "platform/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ovra;

namespace {

TEST(SignalTest, CallsSlotsInOrderUntilTheirSubscriptionGoes)
{
    Signal<const std::string&, int> signal;
    std::vector<std::string> calls;
    Subscription a = signal.connect([&](const std::string& s, int n) { calls.push_back("a" + s + std::to_string(n)); });
    // The optional lets the test end this Subscription's life early: reset runs its destructor,
    // which must disconnect the slot.
    std::optional<Subscription> b = signal.connect([&](const std::string& s, int) { calls.push_back("b" + s); });
    signal.send("x", 1);
    b.reset();
    // The call operator emits just as send does. With b gone, only "ay2" is added.
    signal("y", 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"ax1", "bx", "ay2"}));
    EXPECT_EQ(signal.size(), 1u);
    EXPECT_TRUE(a.connected());
    a.disconnect();
    EXPECT_FALSE(a.connected());
    EXPECT_TRUE(signal.empty());
    a.disconnect();  // twice is harmless
}

TEST(SignalTest, MovingASubscriptionKeepsOneConnection)
{
    Signal<> signal;
    int calls = 0;
    Subscription first = signal.connect([&] { ++calls; });
    Subscription moved = std::move(first);
    first.disconnect();  // the moved-from one holds nothing
    signal.send();
    EXPECT_EQ(calls, 1);

    Subscription other = signal.connect([&] { calls += 10; });
    moved = std::move(other);  // drops the first connection, keeps the second
    signal.send();
    // 1 from the first emission plus 10 from the second. Had the first slot outlived the move
    // assignment, this would be 12.
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(signal.size(), 1u);
    moved = Subscription();
    EXPECT_TRUE(signal.empty());
}

// What slots do to the signal while it emits, and what the emission and the next one then call.
struct DuringEmission {
    const char* what;
    std::vector<std::string> first;
    std::vector<std::string> second;
};

TEST(SignalTest, ChangesDuringAnEmission)
{
    const DuringEmission cases[] = {
        {"a disconnects b", {"a"}, {"a"}},
        {"a disconnects itself", {"a", "b"}, {"b"}},
        {"a connects c", {"a", "b"}, {"a", "b", "c"}},
        {"b disconnects a", {"a", "b"}, {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Signal<> signal;
        std::vector<std::string> calls;
        Subscription a, b, added;
        // Without this flag the second emission would assign a new connection to added, dropping
        // the first c before its turn, and the expected "c" would be missing.
        bool once = false;
        std::string what = c.what;
        a = signal.connect([&] {
            calls.push_back("a");
            if (what == "a disconnects b")
                b.disconnect();
            else if (what == "a disconnects itself")
                a.disconnect();
            else if (what == "a connects c" && !once)
                added = signal.connect([&] { calls.push_back("c"); });
            once = true;
        });
        b = signal.connect([&] {
            calls.push_back("b");
            if (what == "b disconnects a")
                a = Subscription();
        });
        signal.send();
        EXPECT_EQ(calls, c.first);
        calls.clear();
        signal.send();
        EXPECT_EQ(calls, c.second);
    }
}

TEST(SignalTest, ASlotMayDropItsOwnSubscriptionAndKeepItsState)
{
    Signal<int> signal;
    auto state = std::make_shared<std::vector<int>>();
    std::weak_ptr<std::vector<int>> watch = state;
    Subscription self;
    // self is captured by reference because it is assigned only after connect has returned. Moving
    // state in leaves the slot with the sole strong reference, so watch expires exactly when the
    // slot is destroyed.
    self = signal.connect([&self, state = std::move(state)](int n) {
        self.disconnect();
        state->push_back(n);  // the slot's captures live until it returns
        EXPECT_EQ(state->size(), 1u);
    });
    signal.send(7);
    EXPECT_TRUE(watch.expired()) << "the slot is released once its call returned";
    signal.send(8);
    EXPECT_TRUE(signal.empty());
}

TEST(SignalTest, TheSignalMayDieFirstOrDuringItsOwnEmission)
{
    // Declared outside the block so that it outlives its signal; disconnecting it afterwards must
    // do nothing.
    Subscription survivor;
    {
        Signal<> signal;
        survivor = signal.connect([] {});
    }
    EXPECT_FALSE(survivor.connected());
    survivor.disconnect();

    auto signal = std::make_unique<Signal<>>();
    std::vector<std::string> calls;
    Subscription a = signal->connect([&] {
        calls.push_back("a");
        // Destroys the signal while its own send is still on the stack, so send must stop before b
        // without using the dead object.
        signal.reset();
    });
    Subscription b = signal->connect([&] { calls.push_back("b"); });
    signal->send();
    EXPECT_EQ(calls, std::vector<std::string>{"a"}) << "slots after the signal died aren't called";
    EXPECT_FALSE(b.connected());
}

TEST(SignalTest, NestedEmissionsReachEverySlot)
{
    Signal<int> signal;
    std::vector<int> seen;
    Subscription a = signal.connect([&](int depth) {
        seen.push_back(depth);
        if (depth < 2)
            signal.send(depth + 1);
    });
    Subscription b = signal.connect([&](int depth) { seen.push_back(10 + depth); });
    signal.send(0);
    // Slot a sends the next depth before b gets its turn, so 0, 1, 2 are recorded on the way down
    // and b adds 12, 11, 10 as the nested sends return.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 12, 11, 10}));
}

TEST(SignalTest, ConnectsDisconnectsAndEmitsFromManyThreads)
{
    Signal<int> signal;
    // Atomic because two threads send and the steady slot runs on both.
    std::atomic<long> sum{0};
    Subscription steady = signal.connect([&](int n) { sum += n; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> churners;
    for (int t = 0; t < 4; ++t)
        churners.emplace_back([&] {
            while (!stop) {
                // Goes out of scope at the end of each pass, so connections come and go while both
                // threads are sending.
                Subscription s = signal.connect([&](int) {});
                std::this_thread::yield();
            }
        });
    std::thread emitter([&] {
        for (int i = 0; i < 2000; ++i)
            signal.send(1);
    });
    for (int i = 0; i < 2000; ++i)
        signal.send(1);
    emitter.join();
    stop = true;
    for (auto& t : churners)
        t.join();
    EXPECT_EQ(sum.load(), 4000) << "the steady slot heard every emission";
    // Checked after the joins, when the churners' last subscriptions are gone and steady alone
    // remains.
    EXPECT_EQ(signal.size(), 1u);
}

} // namespace
