/*
 * Moves setup between its steps and mirrors the current step into the settings as text, which the
 * constructor reads back. next() and back() work out a neighbouring step and hand it to go(),
 * which records the direction and calls setStep(), where the value is stored before observers are
 * told.
 */
#include "service/OnboardingFlow.h"

#include "platform/Settings.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

constexpr const char* stepKey = "onboardingStep";
constexpr const char* doneKey = "onboardingDone";
// The order must match the enum, because rawValue() indexes by a step's number and step() casts
// the index back: "theme" at index 3 is Step::theme.
constexpr const char* rawValues[OnboardingFlow::stepCount] = {"welcome",   "signIn",    "calendars", "theme",
                                                              "shortcuts", "diagnostics", "tryIt",   "done"};

} // namespace

const std::string OnboardingFlow::resumeSetup = "ovraResumeSetup";

OnboardingFlow::OnboardingFlow(Settings& settings, std::function<bool()> hasAccount)
    : settings_(settings), hasAccount_(std::move(hasAccount))
{
    auto stored = settings_.value(stepKey);
    if (stored && stored->is_string())
        step_ = step(stored->get<std::string>()).value_or(Step::welcome);
}

const char* OnboardingFlow::rawValue(Step step) { return rawValues[static_cast<int>(step)]; }

std::optional<OnboardingFlow::Step> OnboardingFlow::step(const std::string& rawValue)
{
    for (int i = 0; i < stepCount; ++i)
        if (rawValue == rawValues[i])
            return Step(i);
    return std::nullopt;
}

void OnboardingFlow::setStep(Step step)
{
    step_ = step;
    settings_.set(stepKey, rawValue(step));
    changed_.send();
}

void OnboardingFlow::setSignInError(std::optional<std::string> text)
{
    signInError_ = std::move(text);
    changed_.send();
}

void OnboardingFlow::go(Step target)
{
    if (target == step_)
        return;
    // Must be set before setStep(), whose signal leads observers to read forward().
    forward_ = static_cast<int>(step_) < static_cast<int>(target);
    setStep(target);
}

void OnboardingFlow::next()
{
    if (step_ == Step::done)
        return;
    go(Step(static_cast<int>(step_) + 1));
}

void OnboardingFlow::back()
{
    if (step_ == Step::welcome)
        return;
    Step previous = Step(static_cast<int>(step_) - 1);
    // With an account, going back from calendars (2) gives signIn (1), which is replaced by
    // welcome (0).
    if (previous == Step::signIn && hasAccount_ && hasAccount_())
        previous = Step::welcome;
    go(previous);
}

void OnboardingFlow::migrate(Settings& settings, bool hasAccount)
{
    if (!settings.contains(doneKey) && hasAccount && !settings.contains(stepKey))
        settings.set(doneKey, true);
}

} // namespace ovra
