#pragma once

#include "service/OnboardingFlow.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class CalendarAuth;
class Scheduler;
class Settings;

// The first-run setup screen: the step bar, the current step's screen and the buttons, drawn in the
// theme being picked. Built anew each time setup shows; the step lives in the flow and the choices
// in the settings, so the view keeps no state of its own.
struct OnboardingView {
    bool editingByDefault = false;  // "calendarEditing"
    OnboardingFlow* flow = nullptr;
    CalendarAuth* auth = nullptr;
    Scheduler* scheduler = nullptr;
    // The session lets the shortcuts see keys system-wide (fixed for the run).
    std::function<bool()> hasAccess;
    OverlayTheme baseTheme;
    std::string themeID = "midnight";  // "theme"
    bool doubleTap = true;             // "doubleOption"
    bool swipeDown = true;             // "swipeDownOpens"
    Settings* settings = nullptr;      // nothing: the standard settings
    // The screen theme, resolved on first use (current() starts afresh).
    mutable std::shared_ptr<const OverlayTheme> resolvedScreen;

    View body() const;

    // The picked theme: the "theme" setting unless it names the base theme, "random" or "custom".
    std::optional<OverlayTheme> picked() const;
    bool picksTheme() const;
    const OverlayTheme& screenTheme() const;
    bool isPast(OnboardingFlow::Step step) const;

    View topBar() const;
    View bottomBar() const;
    View heading(std::string title, std::string subtitle) const;

    // Steps (one file per group).
    View welcome() const;
    View signIn() const;
    View calendars() const;
    void calendarsAppeared() const;
    View themes() const;
    View shortcuts() const;
    View shortcutCard(std::string symbol, std::string title, std::string detail, Binding<bool> on) const;
    View tryIt() const;
    View done() const;
    std::string connectedLine() const;
    std::string nextLine() const;

    // The designed themes, then the minimal presets as built in; made once per process.
    static const std::vector<OverlayTheme>& pickable();

    // Provider buttons of the sign-in step, in order; the first is the primary one.
    struct ProviderButton {
        CalendarProvider provider;
        std::string label;
    };
    static std::vector<ProviderButton> providerButtons(bool google, bool microsoft);
    // Whether the client values each browser sign-in needs are there.
    static bool googleConfigured();
    static bool microsoftConfigured();

    // The view with the settings it reads as they are now.
    OnboardingView current() const;
    Settings& store() const;
};

} // namespace ovra
