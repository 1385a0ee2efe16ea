/*
 * Builds two scenes over one shared onboarding flow: one walks through its steps, the other stays
 * on the theme step and switches the stored theme. Both change the standard settings, so setUp
 * records the step and theme keys first and tearDown puts them back. The scenes share that record
 * as well as the flow, so they have to play one after the other, each with its tearDown run before
 * the next setUp. Each drive remembers the last index it applied and acts only when the index
 * changes.
 */
#include "perf/OnboardingScenes.h"

#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayWindow.h"
#include "perf/GestureScenes.h"
#include "perf/MenuScenes.h"
#include "platform/Settings.h"
#include "service/OnboardingFlow.h"
#include "service/OnboardingView.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace ovra::PerfSuite {

namespace {

constexpr const char* dot = " \u00b7 ";
constexpr const char* stepKey = "onboardingStep";
constexpr const char* themeKey = "theme";
constexpr double secondsPerStep = 0.6;
constexpr std::array<const char*, 4> pickedThemes{"molten", "paper", "synthwave", "aurora"};

// What the scenes change, as it was before the one playing now.
struct Saved {
    // Empty means the key wasn't stored, which differs from a stored default.
    std::optional<Settings::Json> step;
    std::optional<std::string> theme;

    void save()
    {
        Settings& s = Settings::standard();
        step = s.value(stepKey);
        // The contains check is what keeps an unset theme apart from a stored string.
        theme = s.contains(themeKey) ? std::optional(s.string(themeKey)) : std::nullopt;
    }
    // A key that was absent is removed again, so the run leaves no explicit value where there was
    // none.
    void restore() const
    {
        Settings& s = Settings::standard();
        if (step)
            s.set(stepKey, *step);
        else
            s.remove(stepKey);
        if (theme)
            s.set(themeKey, *theme);
        else
            s.remove(themeKey);
    }
};

} // namespace

std::vector<PerfScene> onboardingScenes(const OverlayTheme& theme, std::shared_ptr<Scheduler> scheduler)
{
    using Step = OnboardingFlow::Step;
    auto flow = std::make_shared<OnboardingFlow>(Settings::standard(), [] { return false; });
    auto saved = std::make_shared<Saved>();
    // The view receives raw pointers to the flow and the scheduler; the shared pointers captured
    // here are what keep both alive while the scene exists.
    auto view = [flow, theme, scheduler] {
        OnboardingView screen;
        screen.flow = flow.get();
        screen.auth = &CalendarAuth::shared();
        screen.scheduler = scheduler.get();
        screen.baseTheme = theme;
        // The flow shares the scenes' lifetime; the view must not outlive it.
        return overlayRoot(theme, OverlayContent::onboarding(screen.current().body()));
    };
    auto setUp = [flow, saved, id = theme.id](std::shared_ptr<int> index, Step first) {
        return [=] {
            // Has to come before the writes below, or tearDown would restore the scene's own
            // theme. The index of -1 then makes the first frame apply index 0, also on a replay.
            saved->save();
            Settings::standard().set(themeKey, id);
            *index = -1;
            flow->setStep(first);
        };
    };

    PerfScene steps;
    steps.name = "onboarding steps" + std::string(dot) + theme.id;
    steps.seconds = 5.2;
    steps.animated = true;
    steps.view = view;
    auto stepIndex = std::make_shared<int>(-1);
    steps.setUp = setUp(stepIndex, Step::welcome);
    steps.drive = [flow, stepIndex](double t, OverlayWindow& window) {
        sweep(t, window);
        // At 1.3 s, 1.3 / 0.6 gives step 2. The upper limit holds the flow on its last step for
        // the remaining time instead of casting a number beyond the enum.
        int i = std::min(OnboardingFlow::stepCount - 1, int(t / secondsPerStep));
        if (i != *stepIndex) {
            *stepIndex = i;
            flow->go(Step(i));
        }
    };
    steps.tearDown = [saved] { saved->restore(); };

    PerfScene themes;
    themes.name = "onboarding themes" + std::string(dot) + theme.id;
    themes.seconds = 4.2;
    themes.animated = true;
    themes.view = view;
    auto themeIndex = std::make_shared<int>(-1);
    themes.setUp = setUp(themeIndex, Step::theme);
    // With a first pick at 0.6 s and 0.8 s between picks, the four themes fall at 0.6, 1.4, 2.2
    // and 3.0 s, which leaves the last one 1.2 s on screen.
    themes.drive = [themeIndex](double t, OverlayWindow&) {
        auto i = pickAt(t, 0.6, 0.8, int(pickedThemes.size()));
        if (i && *i != *themeIndex) {
            *themeIndex = *i;
            // The pick goes through the settings alone; the base theme handed to the view stays
            // the scene's own.
            Settings::standard().set(themeKey, std::string(pickedThemes[std::size_t(*i)]));
        }
    };
    themes.tearDown = [saved] { saved->restore(); };
    return {steps, themes};
}

} // namespace ovra::PerfSuite
