/*
 * Covers how the setup steps are stored, restored and walked through, and which users a migration
 * marks as finished. Each test works on its own empty settings, and the flow learns whether an
 * account is connected through a callback.
 */
#include "service/OnboardingFlow.h"

#include "../platform/TestEnvironment.h"
#include "platform/Folders.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ovra;
using Step = OnboardingFlow::Step;

namespace {

// The scratch home is static, so it is created once and outlives every settings object made here;
// the counter gives each one its own domain.
std::unique_ptr<Settings> freshSettings()
{
    static test::ScratchHome home;
    static int counter = 0;
    folders::ensure(folders::config());
    auto settings = std::make_unique<Settings>("onboarding-test-" + std::to_string(++counter));
    settings->removePersistentDomain();
    return settings;
}

} // namespace

TEST(OnboardingFlow, TheStoredStepIsRestoredOnlyWhenItNamesAStepExactly)
{
    struct Case {
        // Null stands for no stored value. Wrong case, empty text and a number all fall back to
        // the welcome step.
        nlohmann::json stored;
        Step step;
    } cases[] = {{"tryIt", Step::tryIt}, {"done", Step::done}, {"TryIt", Step::welcome},
                 {"", Step::welcome},    {3, Step::welcome},   {nullptr, Step::welcome}};
    for (auto& c : cases) {
        auto settings = freshSettings();
        if (!c.stored.is_null())
            settings->set("onboardingStep", c.stored);
        EXPECT_EQ(OnboardingFlow(*settings, {}).step(), c.step) << c.stored.dump();
    }
}

TEST(OnboardingFlow, MovesStoreTheStepAndTheirDirection)
{
    auto settings = freshSettings();
    bool account = false;
    // Captured by reference, so changing the variable later changes what the flow is told.
    OnboardingFlow flow(*settings, [&] { return account; });
    flow.back();  // on welcome: nothing
    EXPECT_FALSE(settings->contains("onboardingStep"));
    flow.go(Step::done);
    EXPECT_TRUE(flow.forward());
    EXPECT_EQ(settings->string("onboardingStep"), "done");
    flow.next();  // on done: nothing
    EXPECT_EQ(flow.step(), Step::done);
    // Calendars comes before done, so this jump counts as backward.
    flow.go(Step::calendars);
    EXPECT_FALSE(flow.forward());
    flow.go(Step::calendars);  // the same step keeps the direction and stores nothing
    EXPECT_FALSE(flow.forward());

    flow.back();
    // Without an account, back from calendars stops at the sign-in; further down, with one
    // connected, the same move goes straight to welcome.
    EXPECT_EQ(flow.step(), Step::signIn);
    flow.next();
    EXPECT_TRUE(flow.forward());
    account = true;
    flow.back();  // connected users never go back into the sign-in
    EXPECT_EQ(flow.step(), Step::welcome);
    EXPECT_FALSE(flow.forward());
    EXPECT_EQ(settings->string("onboardingStep"), "welcome");
}

TEST(OnboardingFlow, MigrationMarksOnlyExistingUsersWithNothingDecided)
{
    // An existing user is one with an account, no stored onboardingDone and no step in progress. A
    // stored false is a decision too and must stay false.
    struct Case {
        const char* what;
        std::optional<bool> done;
        bool account;
        bool step;
        bool marked;
    } cases[] = {
        {"an existing user", std::nullopt, true, false, true},
        {"no account", std::nullopt, false, false, false},
        {"a stored false", false, true, false, false},
        {"a user in the middle of setup", std::nullopt, true, true, false},
    };
    for (auto& c : cases) {
        auto settings = freshSettings();
        // Left unset when there is no value, because a missing key and a stored false are
        // different cases for the migration.
        if (c.done)
            settings->set("onboardingDone", *c.done);
        if (c.step)
            settings->set("onboardingStep", "theme");
        OnboardingFlow::migrate(*settings, c.account);
        EXPECT_EQ(settings->boolean("onboardingDone"), c.marked) << c.what;
    }
}
