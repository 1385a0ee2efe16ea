#pragma once

// What a menu draws from in the menu tests and benchmarks: a scheduler over no calendars and the
// sign-in over an in-memory keyring, as a fresh install has them.

#include "calendar/CalendarSource.h"
#include "platform/SecretStore.h"

#include <memory>

namespace ovra {

class CalendarAuth;
class Scheduler;
class TokenStore;
class MenuNavigation;
struct MenuOverlayView;
struct OverlayTheme;

namespace testing {

struct MenuServices {
    MenuServices();
    ~MenuServices();

    // Makes the scheduler and the sign-in; the main loop and the settings must be set first.
    void start();
    // Drops them, sign-in first.
    void stop();

    // The menu over these services, with the settings page and nothing else wired.
    MenuOverlayView menu(const OverlayTheme& theme, std::shared_ptr<MenuNavigation> nav) const;

    NoCalendars source;
    MemorySecretStore secrets;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> auth;
};

} // namespace testing
} // namespace ovra
