#pragma once

#include "calendar/Meeting.h"
#include "platform/Signal.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

class Settings;

// The first-run setup's walk of eight steps: which step shows, which way the last move went and the
// last sign-in error, stored step by step under "onboardingStep" so an interrupted setup resumes
// where it stopped. The screens ask the application for what lies outside them through the five
// callbacks. Main thread only.
class OnboardingFlow {
public:
    enum class Step { welcome, signIn, calendars, theme, shortcuts, diagnostics, tryIt, done };
    static constexpr int stepCount = 8;

    // The in-process notification that asks the application to reopen setup.
    static const std::string resumeSetup;

    // hasAccount: whether the calendar-account manager holds an account (back() skips the sign-in).
    OnboardingFlow(Settings& settings, std::function<bool()> hasAccount);

    Step step() const { return step_; }
    // Stores the step's raw value, also when it didn't change.
    void setStep(Step step);
    const std::optional<std::string>& signInError() const { return signInError_; }
    void setSignInError(std::optional<std::string> text);
    bool forward() const { return forward_; }

    void go(Step target);
    void next();
    void back();

    // Marks an existing user (accounts, nothing decided, no stored step) as set up.
    static void migrate(Settings& settings, bool hasAccount);

    static const char* rawValue(Step step);
    static std::optional<Step> step(const std::string& rawValue);

    std::function<void(CalendarProvider)> onSignIn = [](CalendarProvider) {};
    std::function<void()> onGrantAccess = [] {};
    std::function<void()> onTryIt = [] {};
    std::function<void()> onFinish = [] {};
    std::function<void()> onFinishLater = [] {};

    // Called after the step or the error changed.
    Subscription observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

private:
    Settings& settings_;
    std::function<bool()> hasAccount_;
    Step step_ = Step::welcome;
    std::optional<std::string> signInError_;
    bool forward_ = true;
    Signal<> changed_;
};

} // namespace ovra
