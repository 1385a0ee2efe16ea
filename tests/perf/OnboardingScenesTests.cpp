#include "perf/OnboardingScenes.h"
#include "perf/PerfCatalogue.h"

#include "ScenePlay.h"

#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "service/OnboardingFlow.h"
#include "themes/OverlayTheme.h"
#include "ui/FakeWindowBackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ovra {
namespace {

// The onboarding screen's two scenes on the virtual loop: what each shows over time (read from the
// settings the flow and the drive write) and what they leave behind.
class OnboardingScenePlay : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }

    // The distinct values of a setting over the refreshes of a play, in order.
    std::vector<std::string> play(PerfScene& scene, const char* key)
    {
        std::vector<std::string> seen;
        testing::playScene(scene, backend, [&](double, OverlayWindow&) {
            std::string now = Settings::standard().string(key);
            if (seen.empty() || seen.back() != now)
                seen.push_back(now);
        });
        return seen;
    }

    VirtualLoop loop;
    FakeWindowBackend backend;
};

TEST_F(OnboardingScenePlay, StepsThenThemesAndTheSettingsAsBefore)
{
    auto scenes = PerfSuite::onboardingScenes(OverlayTheme::named("aurora"), PerfSuite::sampleScheduler());
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].name, "onboarding steps \u00b7 aurora");
    EXPECT_EQ(scenes[1].name, "onboarding themes \u00b7 aurora");

    std::vector<std::string> everyStep;
    for (int i = 0; i < OnboardingFlow::stepCount; ++i)
        everyStep.push_back(OnboardingFlow::rawValue(OnboardingFlow::Step(i)));
    const std::vector<std::string> themes{"aurora", "molten", "paper", "synthwave", "aurora"};

    struct Before {
        std::optional<std::string> step, theme;
    };
    for (Before before : {Before{"calendars", "terminal"}, Before{}}) {
        Settings& s = Settings::standard();
        before.step ? s.set("onboardingStep", *before.step) : s.remove("onboardingStep");
        before.theme ? s.set("theme", *before.theme) : s.remove("theme");
        // A replay starts from its own set-up whatever the last play left.
        for (int replay = 0; replay < (before.step ? 2 : 1); ++replay) {
            EXPECT_EQ(play(scenes[0], "onboardingStep"), everyStep) << "one step every 0.6 s, play " << replay;
            EXPECT_EQ(play(scenes[1], "theme"), themes) << "a theme every 0.8 s from 0.6 s, play " << replay;
        }
        EXPECT_EQ(s.contains("onboardingStep"), bool(before.step));
        EXPECT_EQ(s.contains("theme"), bool(before.theme));
        if (before.step)
            EXPECT_EQ(s.string("onboardingStep"), *before.step);
        if (before.theme)
            EXPECT_EQ(s.string("theme"), *before.theme);
    }
}

TEST_F(OnboardingScenePlay, TheThemesSceneStaysOnTheThemeStep)
{
    auto scenes = PerfSuite::onboardingScenes(OverlayTheme::named("aurora"), PerfSuite::sampleScheduler());
    EXPECT_EQ(play(scenes[1], "onboardingStep"), std::vector<std::string>{"theme"});
}

} // namespace
} // namespace ovra
