/*
 * Tests how a custom effect gets from source text to a usable program. An effect is linted, then
 * run in a child process that times it and collects frames; the verdict is stored in Settings
 * under the hash of the source, and only a stored pass lets the effect be compiled and cached. The
 * tests take these stages in turn: judging times and frames, the store, the parent's side against
 * shell scripts, the real child, and the compile cache. Settings, the helper executable and the
 * muted signals are shared by the whole process, so a test that changes them has to put them back.
 */
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/EffectLint.h"
#include "gpu/GpuContext.h"
#include "platform/ChildProcess.h"
#include "platform/DistributedNotifications.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/CustomEffect.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/services/OvraSignals.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ovra;

namespace {

// An effect that should pass: it uses the theme's colours, varies across the picture and moves
// with time.
const std::string waves = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                          "    float w = sin(p.x * 6.0 + t * 0.6 + fbm(p * 2.0 + t * 0.05) * 4.0) * 0.5 + 0.5;\n"
                          "    return float4(mix(u.c1.rgb, u.c2.rgb, smoothstep(0.2, 0.8, w + p.y)) + u.accent.rgb * pow(w, 8.0) * 0.3, 1.0);\n"
                          "}";

std::string effectReturning(const std::string& value)
{
    return "float4 effect(float2 uv, float2 p, float t, constant U &u) { return " + value + "; }";
}

VirtualLoop& loop()
{
    // The cast is unchecked: these tests need the program to have installed a VirtualLoop as its
    // main loop.
    return static_cast<VirtualLoop&>(MainLoop::main());
}

// Gives each test an empty store, an empty compile cache and the real executable as helper, with
// the signals muted. What a test stored is cleared by the next SetUp and not by TearDown, so the
// other fixture has to clear the store for itself.
class EffectStore : public testing::Test {
protected:
    void SetUp() override
    {
        Settings::standard().remove("effectChecks");
        CustomEffectsTesting::resetCompileCache();
        CustomEffectsTesting::setHelperExecutable(OVRA_EXECUTABLE);
        OvraSignals::muted = true;
    }
    void TearDown() override
    {
        CustomEffectsTesting::setHelperExecutable(std::nullopt);
        OvraSignals::muted = false;
    }
};

// A 480 × 300 frame of one colour (B, G, R, A), or with a gradient across it.
std::string frame(int b, int g, int r, int a, bool gradient = false)
{
    std::string f(480 * 300 * 4, '\0');
    for (int i = 0; i < 480 * 300; ++i) {
        // The gradient climbs one step every 20 pixels, from 0 at the left to 23 at the right, in
        // blue, green and red alike. That is enough for the frame not to count as flat.
        int shift = gradient ? (i % 480) / 20 : 0;
        f[std::size_t(i) * 4] = char(std::min(255, b + shift));
        f[std::size_t(i) * 4 + 1] = char(std::min(255, g + shift));
        f[std::size_t(i) * 4 + 2] = char(std::min(255, r + shift));
        f[std::size_t(i) * 4 + 3] = char(a);
    }
    return f;
}

// Five runs are judged by the second fastest, so one lucky run can't carry a slow effect, nor a
// few disturbed ones sink a fast one: 0.2, 0.25, 0.3 and so on gives 0.25. With one or two runs
// the fastest counts, and exactly 0.6 still passes.
TEST(EffectJudgement, SecondFastestAgainstTheLimit)
{
    std::string lively = frame(10, 20, 30, 255, true);
    struct Case {
        std::vector<double> times;
        bool ok;
        double judged;
    };
    for (const Case& c : {Case{{0.2, 0.9, 0.3, 0.8, 0.25}, true, 0.25}, Case{{0.6, 0.6, 0.6, 0.6, 0.6}, true, 0.6},
                          Case{{0.61, 0.7, 0.9, 0.8, 0.65}, false, 0.65}, Case{{0.61}, false, 0.61}, Case{{0.1, 0.9}, true, 0.1}}) {
        auto j = CustomEffects::judge(c.times, std::vector<std::string>(c.times.size(), lively));
        EXPECT_EQ(j.result.ok, c.ok);
        ASSERT_TRUE(j.result.gpuMs);
        EXPECT_DOUBLE_EQ(*j.result.gpuMs, c.judged);
    }
    auto slow = CustomEffects::judge({0.61, 0.61, 0.61, 0.61, 0.61}, std::vector<std::string>(5, lively));
    ASSERT_TRUE(slow.result.error);
    // Finding the text at position 0 means that the message starts with it; what follows is left
    // open.
    EXPECT_EQ(slow.result.error->rfind("Too slow: 0.61 ms per test frame (limit 0.6; aim for 0.2–0.4).", 0), 0u);
}

TEST(EffectJudgement, FlatPicturesFail)
{
    const std::string flat = "It draws a flat colour or nothing. Use the colours (u.c1, u.c2, u.accent) and vary them "
                             "across uv and over time.";
    std::vector<double> times(5, 0.3);
    // Transparent whatever its colours; one colour with a spread of 3.
    auto clear = CustomEffects::judge(times, std::vector<std::string>(5, [] {
                                          std::string f = frame(0, 0, 0, 7, true);
                                          // The bright first pixel and the gradient make the
                                          // colours vary, yet an alpha of 7 is still judged as
                                          // drawing nothing.
                                          f[0] = char(255);
                                          return f;
                                      }()));
    EXPECT_FALSE(clear.result.ok);
    EXPECT_EQ(clear.result.error, flat);
    std::string spread = frame(100, 100, 100, 255);
    // Byte 3881 is the green of pixel 970. Green counts twice in the luminance, so raising it by 6
    // moves the result by just 3.
    spread[388 * 10 + 1] = char(106); // luminance (100 + 212 + 100) / 4 = 103: a spread of 3
    EXPECT_EQ(CustomEffects::judge(times, std::vector<std::string>(5, spread)).result.error, flat);
    spread[388 * 10 + 1] = char(108); // 104: 4
    // A spread of 4 is the least that counts as a picture, and one pixel is enough to give it.
    EXPECT_TRUE(CustomEffects::judge(times, std::vector<std::string>(5, spread)).result.ok);
}

TEST(EffectJudgement, StillButVariedPassesNotAnimated)
{
    std::string still = frame(10, 20, 30, 255, true);
    auto j = CustomEffects::judge(std::vector<double>(5, 0.3), std::vector<std::string>(5, still));
    EXPECT_TRUE(j.result.ok);
    EXPECT_FALSE(j.animated);
    std::vector<std::string> moving(5, still);
    // Changes one byte, the green of the second pixel in the third of five frames; that alone
    // makes the effect animated.
    moving[2][5] = char(99);
    EXPECT_TRUE(CustomEffects::judge(std::vector<double>(5, 0.3), moving).animated);
    // No runs at all is a failure, not a pass by default.
    EXPECT_FALSE(CustomEffects::judge({}, {}).result.ok);
}

TEST_F(EffectStore, SavedChecksReadBackAndKeepTheNewest)
{
    // The fields of a CheckResult are the verdict, the error and the time; the second argument is
    // the key it is stored under.
    CustomEffects::save({true, std::nullopt, 0.31}, "a");
    CustomEffects::save({false, "Too slow.", std::nullopt}, "b");
    EXPECT_EQ(CustomEffects::savedCheck("a"), (CheckResult{true, std::nullopt, 0.31}));
    EXPECT_EQ(CustomEffects::savedCheck("b"), (CheckResult{false, "Too slow.", std::nullopt}));
    EXPECT_EQ(CustomEffects::savedCheck("c"), std::nullopt);

    // A verdict of another translator version, or without one, reads as unchecked.
    auto store = *Settings::standard().value("effectChecks");
    // The value read is a copy, so the edits below count only once set writes it back.
    store["a"]["v"] = CustomEffects::translatorVersion + 1;
    store["b"].erase("v");
    Settings::standard().set("effectChecks", store);
    EXPECT_EQ(CustomEffects::savedCheck("a"), std::nullopt);
    EXPECT_EQ(CustomEffects::savedCheck("b"), std::nullopt);

    // An entry without "ok" fails.
    store["a"] = {{"v", CustomEffects::translatorVersion}, {"at", 1}};
    Settings::standard().set("effectChecks", store);
    EXPECT_EQ(CustomEffects::savedCheck("a"), (CheckResult{false, std::nullopt, std::nullopt}));

    // Not a dictionary of dictionaries: an empty store.
    Settings::standard().set("effectChecks", Settings::Json::array());
    EXPECT_EQ(CustomEffects::savedCheck("a"), std::nullopt);
    CustomEffects::save({true, std::nullopt, std::nullopt}, "a");
    // Saving over a store of the wrong type replaces it whole, so the new entry stands alone.
    EXPECT_EQ(Settings::standard().value("effectChecks")->size(), 1u);
}

TEST_F(EffectStore, The401stHashLeavesThe300Newest)
{
    Settings::Json store = Settings::Json::object();
    // The entries are dated 1000 to 1399, far in the past, so anything saved during the test is
    // newer than all of them.
    for (int i = 0; i < 400; ++i)
        store["h" + std::to_string(i)] = {{"ok", true}, {"at", 1000 + i}, {"v", CustomEffects::translatorVersion}};
    Settings::standard().set("effectChecks", store);
    CustomEffects::save({true, std::nullopt, std::nullopt}, "h0"); // the same hash again: no growth
    EXPECT_EQ(Settings::standard().value("effectChecks")->size(), 400u);
    // The 401st entry triggers the trim to 300. The new one and the freshly dated h0 take two
    // places, and the other 298 go to h102 up to h399; h101 and older are dropped.
    CustomEffects::save({true, std::nullopt, std::nullopt}, "new");
    auto kept = *Settings::standard().value("effectChecks");
    EXPECT_EQ(kept.size(), 300u);
    EXPECT_TRUE(kept.contains("new"));
    EXPECT_TRUE(kept.contains("h0")); // saved again just now
    EXPECT_TRUE(kept.contains("h399"));
    EXPECT_FALSE(kept.contains("h100"));
    EXPECT_TRUE(kept.contains("h102"));
}

// Two processes each save 40 entries into the same store. If a save wrote back a copy read before
// the other's last save, entries would vanish. The 80 entries stay well under the number at which
// old ones are dropped, so a missing one can only have been lost.
TEST_F(EffectStore, TwoProcessesSavingAtOnceLoseNone)
{
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            for (int i = 0; i < 40; ++i)
                CustomEffects::save({true, std::nullopt, std::nullopt}, "p" + std::to_string(c) + "-" + std::to_string(i));
            // Leaves at once, without the exit handlers and test teardown that the child inherited
            // from its parent.
            _exit(0);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(CustomEffects::savedCheck("p" + std::to_string(c) + "-" + std::to_string(i))) << c << " " << i;
}

// A failure while running is stored like a failed check, with the detail after a colon if there is
// one. It has no time, since nothing was measured.
TEST_F(EffectStore, MarkBrokenStoresTheFailureAndDropsTheCompile)
{
    CustomEffects::markBroken("x", std::nullopt);
    EXPECT_EQ(CustomEffects::savedCheck("x"), (CheckResult{false, "Failed while running on the GPU.", std::nullopt}));
    CustomEffects::markBroken("y", "GL error 1285");
    EXPECT_EQ(CustomEffects::savedCheck("y")->error, "Failed while running on the GPU: GL error 1285");
}

// The parent side against stand-in children.
class HelperScripts : public testing::Test {
protected:
    // Writes a shell script that plays the helper and returns its path. The process id in the
    // directory name keeps test runs going on side by side from overwriting each other's scripts.
    std::string script(const std::string& name, const std::string& body)
    {
        std::string dir = std::filesystem::temp_directory_path() / ("ovra-helpers-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::string path = dir + "/" + name;
        // The temporary stream closes the file at the end of this statement; Linux refuses to
        // start a program that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(HelperScripts, ProtocolOutcomes)
{
    const std::string tooLong = "The effect took too long or crashed the GPU test. Make it simpler and faster.";
    const std::string crashed = "The effect crashed the test. Make it simpler and faster.";
    struct Case {
        const char* name;
        std::string body;
        CheckResult expect;
    };
    // Each body reads its input to the end first, except the one that ignores it, where the parent
    // has to cope with a child that never takes the source. A valid answer counts even with exit
    // status 3, but not when the child dies by a signal. An answer without "ok" is a failure that
    // keeps its error and time, and output that isn't one JSON object counts as a crash.
    const Case cases[] = {
        {"answers", "cat > /dev/null; printf '{\"ok\":true,\"gpuMs\":0.25,\"animated\":true}'", {true, std::nullopt, 0.25}},
        {"noOk", "cat > /dev/null; printf '{\"error\":\"x\",\"gpuMs\":2}'", {false, "x", 2.0}},
        {"noJson", "cat > /dev/null; echo hello", {false, crashed, std::nullopt}},
        {"jsonNotObject", "cat > /dev/null; echo '[true]'", {false, crashed, std::nullopt}},
        {"signal", "cat > /dev/null; printf '{\"ok\":true}'; kill -SEGV $$", {false, tooLong, std::nullopt}},
        {"exitStatus", "cat > /dev/null; printf '{\"ok\":false,\"error\":\"e\"}'; exit 3", {false, "e", std::nullopt}},
        {"ignoresInput", "printf '{\"ok\":true}'", {true, std::nullopt, std::nullopt}},
        {"floods", "cat > /dev/null; yes '{\"ok\":true}' | head -c 300000", {false, crashed, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomEffects::runHelperSync(waves, script(c.name, c.body)), c.expect);
    }
    // Having no executable at all and having one that won't start are told apart, each with its
    // own message.
    EXPECT_EQ(CustomEffects::runHelperSync(waves, std::nullopt), (CheckResult{false, "Can't find Ovra to test the effect.", std::nullopt}));
    EXPECT_EQ(CustomEffects::runHelperSync(waves, std::string("/nonexistent/ovra")),
              (CheckResult{false, "Couldn't start the test.", std::nullopt}));
}

TEST_F(HelperScripts, AHangingChildIsKilledAfterSixSeconds)
{
    auto start = std::chrono::steady_clock::now();
    // The shell becomes the sleep, so the kill ends it and nothing is left holding the test's output.
    CheckResult r = CustomEffects::runHelperSync(waves, script("hangs", "cat > /dev/null; exec sleep 30"));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.error, "The effect took too long or crashed the GPU test. Make it simpler and faster.");
    // The lower bound leaves a little room for timer rounding. The upper one lies below the 30 s
    // of the sleep, so passing shows that the child was ended and not waited for.
    EXPECT_GE(seconds, 5.9);
    EXPECT_LT(seconds, 20);
}

TEST_F(HelperScripts, ASlowEffectIsStoredAndABusyMachineGivesNoVerdict)
{
    // A child that spins to its limit marks the effect too slow, and that is stored; one that spinning
    // neighbours on its CPU kept from running to its limit says nothing of the effect, and is tried
    // again later.
    using namespace std::chrono_literals;
    // A short limit, so that the repeated attempts below don't each take the full six seconds.
    CustomEffectsTesting::setTimeLimit(400ms);
    CustomEffectsTesting::setHelperExecutable(script("spins", "cat > /dev/null; while :; do :; done"));
    cpu_set_t all, one;
    // Remembers the CPUs this process may use, to restore them later. The loop then takes the
    // first allowed one, since CPU 0 need not be among them.
    sched_getaffinity(0, sizeof all, &all);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &all))
        ++cpu;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ChildProcess::Options spinner;
    spinner.executable = "/bin/sh";
    spinner.arguments = {"-c", "while :; do :; done"};
    // First the child alone, then with six neighbours on one CPU, where an even split gives it
    // about a seventh of the 400 ms.
    for (int neighbours : {0, 6}) {
        Settings::standard().remove("effectChecks");
        std::vector<std::unique_ptr<ChildProcess>> spinning;
        if (neighbours > 0)
            sched_setaffinity(0, sizeof one, &one);  // the check's child and its neighbours share one CPU
        for (int i = 0; i < neighbours; ++i)
            spinning.push_back(std::make_unique<ChildProcess>(spinner));
        CheckResult r = CustomEffects::checkSync(waves);
        // A machine busy with other work gives no verdict either: then the lone child tries again.
        for (int attempt = 0; neighbours == 0 && attempt < 5 && CustomEffects::isInfrastructureFailure(r); ++attempt)
            r = CustomEffects::checkSync(waves);
        // All CPUs are given back and the neighbours dropped before anything is judged, so the
        // next round starts undisturbed.
        sched_setaffinity(0, sizeof all, &all);
        spinning.clear();
        if (neighbours == 0) {
            EXPECT_EQ(r.error, "The effect took too long or crashed the GPU test. Make it simpler and faster.");
            // The verdict on the effect is stored exactly as it was returned; in the busy case
            // below nothing may be stored, or the effect would stay refused for good.
            EXPECT_EQ(CustomEffects::savedCheck(CustomEffects::hash(waves)), r);
        } else {
            EXPECT_EQ(r.error, "The computer was too busy to finish the test of the effect; it is tried again later.");
            EXPECT_TRUE(CustomEffects::isInfrastructureFailure(r));
            EXPECT_EQ(CustomEffects::savedCheck(CustomEffects::hash(waves)), std::nullopt);
        }
    }
    CustomEffectsTesting::setTimeLimit(std::nullopt);
    CustomEffectsTesting::setHelperExecutable(std::nullopt);
}

// The real child.
TEST_F(EffectStore, TheChildPassesWavesAndRefusesFlatAndBroken)
{
    // Passing needs a real frame time, so without a GPU there is nothing to test here.
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    CheckResult good = CustomEffects::checkSync(waves);
    // The check times the effect; on a machine busy with other work (a sanitizer build beside it)
    // even these waves can read as too slow. That verdict is the machine's: check again.
    for (int attempt = 0; attempt < 4 && !good.ok && good.error.value_or("").starts_with("Too slow"); ++attempt) {
        // The stored verdict and the compile cache both go, so that nothing from the slow attempt
        // carries over into the next.
        Settings::standard().remove("effectChecks");
        CustomEffectsTesting::resetCompileCache();
        good = CustomEffects::checkSync(waves);
    }
    EXPECT_TRUE(good.ok) << good.error.value_or("");
    ASSERT_TRUE(good.gpuMs);
    EXPECT_GT(*good.gpuMs, 0);
    EXPECT_EQ(CustomEffects::savedCheck(CustomEffects::hash(waves)), good);

    // Opaque black is one colour in each frame, so it fails as flat although it compiles and runs
    // quickly.
    CheckResult flat = CustomEffects::checkSync(effectReturning("float4(0, 0, 0, 1)"));
    EXPECT_FALSE(flat.ok);
    EXPECT_EQ(flat.error->rfind("It draws a flat colour or nothing.", 0), 0u) << *flat.error;

    CheckResult broken = CustomEffects::checkSync("float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                                                  "    return float4(wobble(t));\n}");
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.error, "It doesn't compile:\neffect:2:19: error: `wobble` isn't a function Ovra knows; define it above its first use.");
    EXPECT_FALSE(broken.gpuMs);
}

// The helper's path leads nowhere, so any attempt to start it would give "Couldn't start the
// test." Getting the lint message instead shows that no child was tried. Unlike a failure to
// start, a lint failure is stored, because it will be the same every time.
TEST_F(EffectStore, LintProblemsNeverStartTheChild)
{
    CustomEffectsTesting::setHelperExecutable("/nonexistent/ovra");
    std::string source = effectReturning("float4(1)") + "\n#define X";
    CheckResult r = CustomEffects::checkSync(source);
    EXPECT_EQ(r, (CheckResult{false, "No preprocessor lines (`#include`, `#define`, `#pragma`).", std::nullopt}));
    auto stored = Settings::standard().value("effectChecks")->at(CustomEffects::hash(source));
    // An unknown time is left out of the entry, not written as null or 0.
    EXPECT_FALSE(stored.contains("gpuMs"));
    EXPECT_EQ(stored["ok"], false);
}

TEST_F(EffectStore, FailuresOfTheCheckingAreNotStored)
{
    CustomEffectsTesting::setHelperExecutable("/nonexistent/ovra");
    EXPECT_EQ(CustomEffects::checkSync(waves).error, "Couldn't start the test.");
    EXPECT_EQ(CustomEffects::savedCheck(CustomEffects::hash(waves)), std::nullopt);
    // "No GPU." speaks of the machine and may be different next time, while a failure on the GPU
    // is the effect's own and keeps its verdict.
    EXPECT_TRUE(CustomEffects::isInfrastructureFailure({false, "No GPU.", std::nullopt}));
    EXPECT_FALSE(CustomEffects::isInfrastructureFailure({false, "It failed on the GPU: x.", std::nullopt}));
}

// The compile cache.
CustomEffect effectOf(const std::string& source, std::optional<double> bloom = std::nullopt)
{
    CustomEffect e;
    e.name = "test";
    e.source = source;
    e.bloom = bloom;
    return e;
}

// Stores a pass without running anything, so a test can go straight to compiling, even with a
// source that a real check would refuse.
void storePass(const std::string& source)
{
    CustomEffects::save({true, std::nullopt, 0.3}, CustomEffects::hash(source));
}

TEST_F(EffectStore, ANewEffectIsCheckedOnceThenCompiledInTheBackground)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    OvraSignals::muted = false;
    std::atomic<int> announced = 0;
    auto observer = DistributedNotifications::shared().observe(OvraSignals::themesChanged, [&](const auto&) { ++announced; });
    CustomEffect effect = effectOf(waves);
    std::string h = CustomEffects::hash(waves);
    // The counter goes up when a background compile has landed; the test compares with this
    // starting value because earlier tests may have raised it.
    int ready = EffectCompiles::shared()->ready.get();
    // With false the call returns at once, empty-handed, and starts whatever is needed next, here
    // the check. With true it waits for the compile.
    EXPECT_FALSE(CustomEffects::compiledEffect(effect, false));
    EXPECT_TRUE(CustomEffectsTesting::isChecking(h));
    EXPECT_FALSE(CustomEffects::compiledEffect(effect, false)); // no second check
    // A machine too busy to finish the test gives no verdict, or reads the waves as too slow; both
    // are the machine's, not the effect's: the effect is then checked again.
    auto busyVerdict = [&] {
        auto saved = CustomEffects::savedCheck(h);
        return saved && !saved->ok && saved->error.value_or("").starts_with("Too slow");
    };
    for (int attempt = 0; attempt < 5 && EffectCompiles::shared()->ready.get() == ready; ++attempt) {
        loop().runUntil([&] { return EffectCompiles::shared()->ready.get() > ready || busyVerdict(); },
                        std::chrono::hours(1), std::chrono::seconds(60));
        // A stored failure blocks any new check, so the machine's false verdict has to go before
        // the effect can be asked for again.
        if (busyVerdict())
            Settings::standard().remove("effectChecks");
        // Asks again only when there is neither a verdict nor a running check; in any other state
        // another call would change nothing, so the loop ends.
        if (!CustomEffects::savedCheck(h) && !CustomEffectsTesting::isChecking(h))
            EXPECT_FALSE(CustomEffects::compiledEffect(effect, false));
        else
            break;
    }
    ASSERT_GT(EffectCompiles::shared()->ready.get(), ready)
        << (CustomEffects::savedCheck(h) ? CustomEffects::savedCheck(h)->error.value_or("passed") : "no verdict");
    // One effect raises the counter once, although it was asked for several times.
    EXPECT_EQ(EffectCompiles::shared()->ready.get(), ready + 1);
    EXPECT_TRUE(CustomEffects::savedCheck(h)->ok) << CustomEffects::savedCheck(h)->error.value_or("");
    auto compiled = CustomEffects::compiledEffect(effect, false);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->hash, h);
    // The source has no display function, so there is no program for that stage.
    EXPECT_FALSE(compiled->displayPipeline);
    // The announcement travels over the notification connection, so it can be expected only where
    // there is one.
    if (DistributedNotifications::shared().connected())
        EXPECT_TRUE(loop().runUntil([&] { return announced > 0; }, std::chrono::minutes(1), std::chrono::seconds(5)));
}

// With a failure on record neither kind of call starts a check or a compile, and prewarm doesn't
// either. Without any record prewarm still does nothing: it compiles effects that have passed but
// leaves the checking to others.
TEST_F(EffectStore, AStoredFailureStartsNothing)
{
    CustomEffect effect = effectOf(waves);
    std::string h = CustomEffects::hash(waves);
    CustomEffects::save({false, "Too slow.", 0.9}, h);
    EXPECT_FALSE(CustomEffects::compiledEffect(effect, true));
    EXPECT_FALSE(CustomEffects::compiledEffect(effect, false));
    EXPECT_FALSE(CustomEffectsTesting::isChecking(h));
    EXPECT_FALSE(CustomEffectsTesting::isCompiling(h));
    OverlayTheme theme;
    theme.customEffect = effect;
    CustomEffects::prewarm(theme);
    EXPECT_FALSE(CustomEffectsTesting::isCompiling(h));
    Settings::standard().remove("effectChecks");
    CustomEffects::prewarm(theme); // no stored check: prewarm starts no check
    EXPECT_FALSE(CustomEffectsTesting::isChecking(h));
    EXPECT_FALSE(CustomEffectsTesting::isCompiling(h));
}

// The cache goes by source, so two themes with the same text share one program. Bloom belongs to
// the theme and not to the program, so each result carries its own: 0.4 for one and the default 0
// for the other.
TEST_F(EffectStore, SameSourceSharesOneEntryWithItsOwnOptions)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    storePass(waves);
    auto a = CustomEffects::compiledEffect(effectOf(waves, 0.4), true);
    auto b = CustomEffects::compiledEffect(effectOf(waves), true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CustomEffectsTesting::cachedCount(), 1);
    EXPECT_EQ(a->pipeline, b->pipeline);
    EXPECT_FLOAT_EQ(a->options.bloom, 0.4f);
    EXPECT_FLOAT_EQ(b->options.bloom, 0);
}

TEST_F(EffectStore, SixteenAreKeptTheLeastRecentlyUsedGoes)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    std::vector<std::string> sources;
    for (int i = 0; i < 17; ++i) {
        // The factor makes each source, and so each hash, different. The first one draws black,
        // which matters only to a check, and the stored pass skips that.
        sources.push_back(effectReturning("float4(u.c1.rgb * " + std::to_string(i) + ".0 * uv.x, 1)"));
        storePass(sources.back());
    }
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(CustomEffects::compiledEffect(effectOf(sources[std::size_t(i)]), true));
    // Using the first again makes the second the oldest, so the seventeenth pushes out sources[1]
    // and leaves sources[0].
    ASSERT_TRUE(CustomEffects::compiledEffect(effectOf(sources[0]), true)); // the first is used again
    ASSERT_TRUE(CustomEffects::compiledEffect(effectOf(sources[16]), true));
    EXPECT_EQ(CustomEffectsTesting::cachedCount(), 16);
    EXPECT_TRUE(CustomEffectsTesting::isCached(CustomEffects::hash(sources[0])));
    EXPECT_FALSE(CustomEffectsTesting::isCached(CustomEffects::hash(sources[1])));
}

// `nothing` is not declared, so the compile fails in spite of the stored pass. The failure is
// remembered for that hash: later calls return nothing, and the background one starts no second
// compile.
TEST_F(EffectStore, AFailedBackgroundCompileIsNotRetried)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    std::string bad = effectReturning("float4(nothing)");
    std::string h = CustomEffects::hash(bad);
    storePass(bad);
    EXPECT_FALSE(CustomEffects::compiledEffect(effectOf(bad), false));
    EXPECT_TRUE(CustomEffectsTesting::isCompiling(h));
    // The result of a background compile arrives through the main loop, so the loop has to run
    // before the failure can be seen.
    ASSERT_TRUE(loop().runUntil([&] { return CustomEffectsTesting::hasFailed(h); }));
    EXPECT_FALSE(CustomEffects::compiledEffect(effectOf(bad), false));
    EXPECT_FALSE(CustomEffectsTesting::isCompiling(h));
    EXPECT_FALSE(CustomEffects::compiledEffect(effectOf(bad), true));
}

// The effect is marked broken while its compile is under way. The finished program must then be
// dropped: it isn't cached, and the counter stays put, so nobody is told that it is ready. The
// last call finds the stored failure and gives nothing, even when it may wait.
TEST_F(EffectStore, ACompileLandingAfterMarkBrokenStaysOut)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    std::string source = effectReturning("float4(u.c2.rgb * uv.y, 1)");
    std::string h = CustomEffects::hash(source);
    storePass(source);
    int ready = EffectCompiles::shared()->ready.get();
    EXPECT_FALSE(CustomEffects::compiledEffect(effectOf(source), false));
    CustomEffects::markBroken(h, std::nullopt);
    ASSERT_TRUE(loop().runUntil([&] { return !CustomEffectsTesting::isCompiling(h); }));
    EXPECT_FALSE(CustomEffectsTesting::isCached(h));
    EXPECT_EQ(EffectCompiles::shared()->ready.get(), ready);
    EXPECT_FALSE(CustomEffects::compiledEffect(effectOf(source), true));
}

// Reading u.prev turns feedback on, and a function named display adds a stage of its own. Such an
// effect needs three programs: the plain one, a float one and the one for display.
TEST_F(EffectStore, ADisplayStageMakesThreePrograms)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    std::string source = effectReturning("u.prev(uv) * 0.5 + float4(uv, 0, 1)") +
                         "\nfloat4 display(float2 uv, float2 p, float t, constant U &u) { return u.prev(uv); }";
    storePass(source);
    auto c = CustomEffects::compiledEffect(effectOf(source), true);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->pipeline && c->floatPipeline && c->displayPipeline);
    EXPECT_TRUE(c->options.display && c->options.feedback);
}

} // namespace

// Checking a theme's effect when nothing is stored for it: once, and again only after a failure of
// the checking itself, which is never stored.
TEST_F(HelperScripts, EnsureCheckedChecksAThemesEffectOnlyWhileNothingIsStored)
{
    // HelperScripts prepares no store and mutes nothing, so the test does both here and undoes its
    // changes at the end.
    Settings::standard().remove("effectChecks");
    OvraSignals::muted = true;
    std::string launches = std::filesystem::temp_directory_path() / ("ovra-launches-" + std::to_string(getpid()));
    std::filesystem::remove(launches);
    // Each start adds one line to the launches file before answering with a pass, so the number of
    // lines is the number of children started.
    std::string counting = script("counting", "echo launch >> '" + launches + "'; cat > /dev/null; "
                                              "printf '{\"ok\":true,\"gpuMs\":0.25,\"animated\":true}'");
    // Long enough in real time for a child that was started to be counted.
    auto settle = [] {
        // A child runs in real time, which the virtual loop doesn't wait for; so the test sleeps
        // first and then lets the loop deliver what has arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        loop().runUntilIdle();
    };
    auto launched = [&] {
        // Before the first launch there is no file; the stream then fails to open and the count is
        // 0.
        std::ifstream in(launches);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    };
    ThemeStyle style;
    style.effect = "custom";
    style.customEffect = CustomEffect{.name = "Waves", .source = waves};
    std::string id = ThemeLibrary::add("Waves", style);
    OverlayTheme theme = OverlayTheme::named(id);
    ASSERT_EQ(theme.id, id);
    ASSERT_TRUE(theme.customEffect);
    // The hash is taken from the theme as the library gives it back, since that is the text
    // ensureChecked will look up.
    std::string h = CustomEffects::hash(theme.customEffect->source);

    // The checking fails (no child can start): nothing stored, so the next call tries again.
    CustomEffectsTesting::setHelperExecutable(std::string("/nonexistent/ovra"));
    CustomEffects::ensureChecked(id);
    settle();
    EXPECT_EQ(CustomEffects::savedCheck(h), std::nullopt);

    CustomEffectsTesting::setHelperExecutable(counting);
    CustomEffects::ensureChecked(id);
    ASSERT_TRUE(loop().runUntil([&] { return CustomEffects::savedCheck(h).has_value(); }, std::chrono::hours(1),
                                std::chrono::seconds(20)));
    EXPECT_EQ(CustomEffects::savedCheck(h), (CheckResult{true, std::nullopt, 0.25}));
    EXPECT_EQ(launched(), 1);

    // Stored: nothing more starts, for a pass or a failure; nor for themes without an effect.
    CustomEffects::ensureChecked(id);
    // Replaces the pass with a failure, so the next call shows that a failure on record stops a
    // new check as well.
    CustomEffects::save({false, "Too slow.", 0.9}, h);
    CustomEffects::ensureChecked(id);
    CustomEffects::ensureChecked("midnight");
    CustomEffects::ensureChecked("no such theme");
    settle();
    EXPECT_EQ(launched(), 1);
    EXPECT_EQ(CustomEffects::savedCheck(h), (CheckResult{false, "Too slow.", 0.9}));

    // An effect that fails its lint is judged here, without a child.
    ThemeStyle linted = style;
    linted.customEffect->source = effectReturning("float4(1)") + "\n#define X";
    std::string other = ThemeLibrary::add("Linted", linted);
    CustomEffects::ensureChecked(other);
    // The verdict is read straight after the call, without running the loop, so a lint failure has
    // to be stored before ensureChecked returns.
    auto verdict = CustomEffects::savedCheck(CustomEffects::hash(OverlayTheme::named(other).customEffect->source));
    ASSERT_TRUE(verdict);
    EXPECT_FALSE(verdict->ok);
    EXPECT_EQ(launched(), 1);

    CustomEffectsTesting::setHelperExecutable(std::nullopt);
    ThemeLibrary::remove(id, false);
    ThemeLibrary::remove(other, false);
    std::filesystem::remove(launches);
    OvraSignals::muted = false;
}
