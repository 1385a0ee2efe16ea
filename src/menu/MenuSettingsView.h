#pragma once

#include "calendar/Meeting.h"
#include "platform/Task.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovra {

class CalendarAuth;
class Scheduler;
struct Account;
struct OvraMenuItem;

// The menu's settings page: a header (title, pause, refresh, quit, close), then the invitation to
// connect a calendar, or the options, the embedded sections and the calendar accounts; always the
// update line and the error line. Split by topic over MenuSettings*.cpp.
struct MenuSettingsView {
    CalendarAuth* auth = nullptr;
    Scheduler* scheduler = nullptr;
    OverlayTheme theme;
    std::function<Task<void>(CalendarProvider)> onSignIn;
    std::function<void()> onAppearance;
    std::function<void()> onDismiss; // none: no close button
    // Asks for or drops editing rights of an account (the Google sign-in with the wider scope).
    std::function<Task<void>(bool, Account)> onSetEditing;
    // Ends the run through the shell's normal termination path.
    std::function<void()> onQuit;
    // Whether turning a gesture on can take effect; false puts a sentence in the error line.
    std::function<bool()> keysReadable;
    std::function<bool()> swipesReadable;
    bool launchAtLogin = false;

    View body() const;

    // The page's view state, kept by its node.
    struct State {
        bool launchAtLogin = false;
        std::optional<std::string> error = {};
        std::set<std::string> expanded = {};
        std::optional<std::string> confirmingRemoval = {};
    };

    // The "Pause Ovra" rows' ends: an hour from now, the next meeting's end, the coming midnight.
    static SystemTime pauseForAnHour(SystemTime now);
    static SystemTime pauseUntilTomorrow(SystemTime now);
    // The pause menu's rows, made each time it opens; each one pauses and tells the scheduler's
    // listeners.
    static std::vector<OvraMenuItem> pauseItems(Scheduler* scheduler);

    // Pieces of the page (MenuSettingsView.cpp, MenuSettingsOptions.cpp, MenuSettingsAccounts.cpp).
    View header(bool hasAccounts) const;
    View pauseMenu() const;
    View pausedBanner(SystemTime end) const;
    View options(std::shared_ptr<State> state, std::function<void()> changed) const;
    View signIn(std::shared_ptr<State> state, std::function<void()> changed) const;
    View calendars(std::shared_ptr<State> state, std::function<void()> changed) const;
    View accountGroup(const Account& account, std::shared_ptr<State> state, std::function<void()> changed) const;
    void startSignIn(CalendarProvider provider, std::shared_ptr<State> state, std::function<void()> changed) const;
    void setLaunchAtLogin(bool on, std::shared_ptr<State> state, std::function<void()> changed) const;
};

} // namespace ovra
