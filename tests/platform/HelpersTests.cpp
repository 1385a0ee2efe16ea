/*
 * Exercises the platform helpers one at a time: motion easing, the memo, the cost-bounded cache,
 * the clock, trace intervals, folder lookup and file writing. Time comes from a virtual loop or
 * from instants passed in by hand, so the easing and clock tests don't sleep. Tests that touch the
 * disk first create a scratch home and build their paths below it. The clock, the main loop and
 * the trace target are process-wide state, so the tests that change them set them back before they
 * end.
 */
#include "TestEnvironment.h"

#include "platform/CostCache.h"
#include "platform/Easer.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Memo.h"
#include "platform/OvraClock.h"
#include "platform/Signpost.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Gives an instant relative to the virtual loop's start, so negative values lie before it:
// at(-3600) is one hour earlier. The cast is needed because Seconds may hold fractions that don't
// convert implicitly to Duration.
SystemTime at(double seconds)
{
    return VirtualLoop::defaultStart() + std::chrono::duration_cast<Duration>(Seconds(seconds));
}

double distance(Easer::Point a, Easer::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(Easer, FirstStepStaysThenRampsThenFollowsExponentially)
{
    Easer easer({0, 0}, 2.5);
    Easer::Point target{100, 0};
    EXPECT_EQ(easer.step(target, at(0)), (Easer::Point{0, 0}));
    // The first step returned the start point, so the distance left is still the full 100. Each
    // ratio below is the share of the distance that one frame leaves over.
    double previous = 100;
    std::vector<double> ratios;
    for (int frame = 1; frame <= 120; ++frame) {
        double d = distance(easer.step(target, at(frame / 60.0)), target);
        ratios.push_back(d / previous);
        previous = d;
    }
    // Slow during the ramp, then about 4 % a step: 1 - e^(-2.5/60).
    EXPECT_GT(ratios[0], 0.9999);
    // Index 90 is frame 91, about 1.52 s in, when the ramp is over. Each step then leaves
    // e^(-2.5/60), about 0.959, of the distance.
    EXPECT_NEAR(ratios[90], std::exp(-2.5 / 60), 1e-6);
}

TEST(Easer, LongGapsMoveNoFurtherThanATenthOfASecond)
{
    Easer c({0, 0}, 2.5), d({0, 0}, 2.5);
    c.step({10, 0}, at(0));
    d.step({10, 0}, at(0));
    // Both easers take the same steps up to 1.5 s, so they stand at the same point and differ just
    // in the last gap.
    c.step({10, 0}, at(1.5));
    d.step({10, 0}, at(1.5));
    // A gap of 5 s must land exactly where a gap of 0.1 s does, which shows that elapsed time is
    // capped.
    EXPECT_EQ(c.step({10, 0}, at(6.5)), d.step({10, 0}, at(1.6)));
}

TEST(Easer, ClockGoingBackwardsLeavesThePoint)
{
    Easer easer({0, 0}, 1.5);
    easer.step({10, 10}, at(0));
    auto moved = easer.step({10, 10}, at(1.5));
    EXPECT_EQ(easer.step({10, 10}, at(1.0)), moved);
}

TEST(Memo, ComputesOncePerInputAndForgetsTheOldOne)
{
    Memo<std::string, int> memo;
    int calls = 0;
    auto length = [&](const std::string& s) { ++calls; return int(s.size()); };
    EXPECT_EQ(memo.value("abc", length), 3);
    EXPECT_EQ(memo.value("abc", length), 3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(memo.value("hello", length), 5);
    // The memo holds one input at a time. "hello" pushed out "abc", so this is a miss again and
    // makes the third call.
    EXPECT_EQ(memo.value("abc", length), 3);
    EXPECT_EQ(calls, 3);
}

TEST(Memo, ConcurrentMissesAllGetCorrectValues)
{
    Memo<int, int> memo;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Neighbouring threads ask for different inputs at the same i, so they keep
                // replacing each other's entry. A value paired with the wrong input would show up
                // as a wrong product.
                int input = (i + t) % 3;
                if (memo.value(input, [](int x) { return x * 10; }) != input * 10)
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(CostCache, EvictsLeastRecentlyUsedBeyondItsCost)
{
    CostCache<std::string> cache(1, [](const std::string& s) { return s.size(); });
    // Each entry costs 409,600 bytes. Two make 819,200 and fit in 1 MB (1,048,576); a third makes
    // 1,228,800 and forces one out.
    auto big = std::make_shared<const std::string>(400 * 1024, 'x');
    cache.set("a", big);
    cache.set("b", big);
    EXPECT_TRUE(cache.get("a"));  // a is now the most recent
    cache.set("c", big);          // over 1 MB: b goes
    EXPECT_FALSE(cache.get("b"));
    EXPECT_TRUE(cache.get("a"));
    EXPECT_TRUE(cache.get("c"));
    EXPECT_LE(cache.totalCost(), cache.limit());
    // Setting null removes the entry, and doing so for an unknown key adds nothing. With b evicted
    // and a removed, c alone is left.
    cache.set("a", nullptr);
    cache.set("never", nullptr);
    EXPECT_FALSE(cache.get("a"));
    EXPECT_EQ(cache.count(), 1u);
}

TEST(CostCache, PictureCosts)
{
    EXPECT_EQ(imageCost(1920, 1080), 1920u * 1080 * 4);
    EXPECT_EQ(imageCost(0, 0), 1u);
    // 7680 x 1080 is the same 8,294,400 as 1920 x 1080 x 4 above, but here the width is taken as
    // given, without the factor of four. Empty pictures still cost 1.
    EXPECT_EQ(bitmapCost(7680, 1080), 7680u * 1080);
    EXPECT_EQ(bitmapCost(0, 10), 1u);
}

TEST(OvraClock, OverrideAndOffset)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    EXPECT_EQ(OvraClock::now(), loop.now());
    // With the offset, the clock runs 90 s ahead of the loop, so a meeting 100 s away by the loop
    // is 10 s away. toSystem takes the offset off again.
    OvraClock::offset = 90;
    auto meeting = loop.now() + 100s;
    EXPECT_EQ(meeting - OvraClock::now(), 10s);
    EXPECT_EQ(OvraClock::toSystem(OvraClock::now()), loop.now());
    // The override beats the offset, which is still 90, and stands still while the loop advances.
    OvraClock::override = at(-3600);
    loop.advance(1min);
    EXPECT_EQ(OvraClock::now(), at(-3600));
    OvraClock::override.reset();
    OvraClock::offset = 0;
    MainLoop::setMain(nullptr);
}

TEST(Signpost, IntervalsAreWrittenOnlyWhileTracing)
{
    test::ScratchHome home;
    auto untraced = Signpost::begin("popup.present");
    EXPECT_EQ(untraced.id, 0u);
    std::string path = home.path() + "/trace.json";
    Signpost::traceTo(path.c_str());
    auto first = Signpost::begin("popup.present");
    auto second = Signpost::begin("popup.present");
    // The intervals overlap and share a name, so the id is what pairs an end with its begin.
    Signpost::end("popup.present", second);
    Signpost::end("popup.present", first);
    Signpost::traceTo("");
    EXPECT_NE(first.id, second.id);
    std::string trace = *files::read(path);
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = trace.find(needle); at != std::string::npos; at = trace.find(needle, at + 1))
            ++n;
        return n;
    };
    // Two begins and two ends carry the name. A fifth match would mean that the untraced begin was
    // written too.
    EXPECT_EQ(count("\"name\":\"popup.present\""), 4u);
    EXPECT_EQ(count("\"ph\":\"b\""), 2u);
    EXPECT_EQ(count("\"ph\":\"e\""), 2u);
}

TEST(Folders, HomeIsReplacedByTheFixedHome)
{
    test::ScratchHome home;
    ::setenv("CFFIXED_USER_HOME", "/fixed/home", 1);
    EXPECT_EQ(folders::home(), "/fixed/home");
    EXPECT_EQ(folders::config(), "/fixed/home/.config/ovra");
    EXPECT_EQ(folders::applicationSupport(), "/fixed/home/.local/share/ovra");
    EXPECT_EQ(folders::caches(), "/fixed/home/.cache/ovra");
    ::unsetenv("CFFIXED_USER_HOME");
    // The same call gives a different folder once the variable is gone, so the environment must be
    // read again on each call.
    EXPECT_EQ(folders::config(), home.path() + "/config/ovra");
}

TEST(Folders, TemporaryFolderIsPrivate)
{
    test::ScratchHome home;
    std::string temp = folders::temporary();
    EXPECT_EQ(temp, home.path() + "/runtime/ovra");
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder that someone else made world-writable is made private again.
    ::chmod(temp.c_str(), 0777);
    folders::temporary();
    ::stat(temp.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A symlink in its place is refused.
    std::filesystem::remove(temp);
    // The link points to a real folder, so a check that follows links would accept it.
    std::filesystem::create_directory_symlink(home.path(), temp);
    EXPECT_THROW(folders::temporary(), std::runtime_error);
}

TEST(Files, AtomicWriteReplacesAndFileLockExcludes)
{
    test::ScratchHome home;
    std::string path = home.path() + "/doc.json";
    files::writeAtomically(path, "one");
    files::writeAtomically(path, "two");
    EXPECT_EQ(files::read(path), "two");
    EXPECT_EQ(files::read(home.path() + "/missing"), std::nullopt);
    FileLock held(path + ".lock");
    // Both locks belong to this process, so the exclusion has to hold between two FileLock objects
    // and not just between processes.
    FileLock other(path + ".lock", FileLock::Wait::DontBlock);
    EXPECT_TRUE(held.locked());
    EXPECT_FALSE(other.locked());
}

TEST(Files, AtomicWriteRemovesWhatKilledWritersLeft)
{
    test::ScratchHome home;
    // A child that has exited and been reaped yields a process id that no longer runs. Without the
    // wait it would linger as a zombie, whose id still counts as in use. _exit keeps the child
    // from running the test program's exit handlers.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    std::string dead = std::to_string(child);
    std::string live = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool folder;
        bool removed;
    };
    // A leftover goes when its name has a stem, ".tmp-", the id of a dead process, a dash and
    // digits up to the end. The kept cases each break one part of that.
    const Case cases[] = {
        {"doc.json.tmp-" + dead + "-481516", false, true},
        {"other.json.tmp-" + dead + "-2342", false, true},
        {"doc.json.tmp-" + live + "-481516", false, false},  // a writer still at work
        {"doc.json.tmp-" + std::to_string(::getpid()) + "-7", false, false},
        {"doc.json.tmp-" + dead + "-", false, false},
        {"doc.json.tmp-" + dead + "-12x", false, false},
        {"doc.json.tmp-x" + dead + "-12", false, false},
        {".tmp-" + dead + "-12", false, false},
        {"doc.json.tmp-" + dead + "-99", true, false},  // only files
        {"notes.txt", false, false},
    };
    for (const auto& c : cases) {
        std::string path = home.path() + "/" + c.name;
        if (c.folder)
            std::filesystem::create_directory(path);
        else
            files::writeAtomically(path, "copy");
    }
    std::filesystem::create_symlink(home.path() + "/notes.txt", home.path() + "/link.tmp-" + dead + "-5");

    files::writeAtomically(home.path() + "/doc.json", "current");
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(home.path() + "/" + c.name), !c.removed) << c.name;
    // exists() would follow the link to notes.txt, so the link itself is checked with is_symlink.
    EXPECT_TRUE(std::filesystem::is_symlink(home.path() + "/link.tmp-" + dead + "-5"));
    EXPECT_EQ(files::read(home.path() + "/doc.json"), "current");
}

} // namespace
