// Ending the main loop while its queues check an effect, compile one or warm the built-in
// programs up: the end waits for the running job, nothing it posted runs afterwards, and the next
// loop works as before.
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/ShaderKind.h"
#include "backgrounds/ShaderPipelines.h"
#include "gpu/GpuContext.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/CustomEffect.h"
#include "themes/services/OvraSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace ovra;

namespace {

// A different value gives a different source text, so the tests can have effects with separate
// hashes.
std::string effectReturning(const std::string& value)
{
    return "float4 effect(float2 uv, float2 p, float t, constant U &u) { return " + value + "; }";
}

// The process id keeps the files of test processes running side by side apart.
std::string temporary(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("ovra-loop-end-" + std::to_string(getpid()) + "-" + name);
}

// A file that does not exist yet counts as 0 lines, so this can be polled before the helper has
// first run.
int linesOf(const std::string& path)
{
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// Sleeps without running any loop, so a result posted in the meantime stays undelivered. That is
// what lets a test end the loop with an answer still outstanding.
bool waitFor(const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

// A Qt main loop made the main one, ended by end(); the virtual loop of the suite is main again
// afterwards. What the ended loop had posted and not run must never run: the events are pumped.
class LoopEnd : public testing::Test {
protected:
    void SetUp() override
    {
        Settings::standard().remove("effectChecks");
        CustomEffectsTesting::resetCompileCache();
        OvraSignals::muted = true;
        suiteLoop_ = &MainLoop::main();
        loop_ = std::make_unique<QtMainLoop>();
        MainLoop::setMain(loop_.get());
    }
    void TearDown() override
    {
        // A test that has called end() left loop_ empty; one that was skipped still has its loop,
        // which is ended here.
        if (loop_)
            end();
        CustomEffectsTesting::setHelperExecutable(std::nullopt);
        CustomEffectsTesting::resetCompileCache();
        OvraSignals::muted = false;
    }
    void end()
    {
        // The suite's loop becomes main first, so that MainLoop::main() never names a destroyed
        // loop. Destroying the Qt loop then waits for the running job, and pumping the events
        // brings out anything it left posted.
        MainLoop::setMain(suiteLoop_);
        loop_.reset();
        QCoreApplication::processEvents();
    }
    // Holds only because the suite runs with a VirtualLoop as its main loop.
    VirtualLoop& suiteLoop() { return static_cast<VirtualLoop&>(*suiteLoop_); }

private:
    MainLoop* suiteLoop_ = nullptr;
    std::unique_ptr<QtMainLoop> loop_;
};

TEST_F(LoopEnd, ACheckRunningWaitsForItsChildAndTheQueuedOneNeverStarts)
{
    std::string launches = temporary("launches");
    std::filesystem::remove(launches);
    std::string helper = temporary("helper");
    std::ofstream(helper) << "#!/bin/sh\necho launch >> '" << launches << "'\ncat > /dev/null\nsleep 0.3\n"
                          << "printf '{\"ok\":true,\"gpuMs\":0.25}'\n";
    chmod(helper.c_str(), 0755);
    CustomEffectsTesting::setHelperExecutable(helper);
    std::string first = effectReturning("float4(uv, 0, 1)"), second = effectReturning("float4(uv, 1, 1)");
    int answers = 0;
    CustomEffects::check(first, [&](CheckResult) { ++answers; });
    CustomEffects::check(second, [&](CheckResult) { ++answers; });
    // Waits until the first child is really running, so end() meets one check in progress and one
    // queued.
    ASSERT_TRUE(waitFor([&] { return linesOf(launches) == 1; }));
    end();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(linesOf(launches), 1);
    // The child reports a pass, yet no verdict may be stored, since its result belonged to the
    // ended loop.
    EXPECT_FALSE(CustomEffects::savedCheck(CustomEffects::hash(first)));

    // The next loop checks as before.
    CustomEffects::check(first, [&](CheckResult r) { answers += r.ok ? 1 : 100; });
    EXPECT_TRUE(suiteLoop().runUntil([&] { return answers > 0; }, std::chrono::hours(1), std::chrono::seconds(20)));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(CustomEffects::savedCheck(CustomEffects::hash(first)));
    std::filesystem::remove(launches);
    std::filesystem::remove(helper);
}

TEST_F(LoopEnd, ACompileRunningIsWaitedForAndNeverLands)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    CustomEffect effect;
    effect.name = "test";
    effect.source = effectReturning("float4(u.c1.rgb * uv.x, 1)");
    std::string h = CustomEffects::hash(effect.source);
    // A passing verdict stored beforehand lets the compile start without a check child.
    CustomEffects::save({true, std::nullopt, 0.3}, h);
    int ready = EffectCompiles::shared()->ready.get();
    // Nothing is compiled yet, so the call returns empty, but it sets the compile going, as the
    // next line confirms.
    EXPECT_FALSE(CustomEffects::compiledEffect(effect, false));
    EXPECT_TRUE(CustomEffectsTesting::isCompiling(h));
    end();
    EXPECT_FALSE(CustomEffectsTesting::isCached(h));
    EXPECT_EQ(EffectCompiles::shared()->ready.get(), ready);
}

TEST_F(LoopEnd, AWarmUpStopsWithItsLoopAndTheNextLoopFinishesIt)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    ShaderPipelines::warmUp();
    // Ends the loop right after the start, so the second warm-up has to cope with whatever part
    // was already done.
    end();
    ShaderPipelines::warmUp();
    ASSERT_TRUE(ShaderPipelinesTesting::waitForWarmUp(60));
    // The cast relies on the kinds being numbered from 0 without gaps.
    for (int k = 0; k < shaderKindCount; ++k)
        EXPECT_TRUE(ShaderPipelines::ready(ShaderKind(k))) << k;
}

} // namespace
