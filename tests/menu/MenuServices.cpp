/*
 * Builds the scheduler and the calendar sign-in in start(), drops them in stop(), and between the
 * two hands out menu views that borrow them through raw pointers.
 */
#include "menu/MenuServices.h"

#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuSettingsView.h"
#include "overlay/OverlayProviders.h"
#include "platform/Settings.h"
#include "ui/views/View.h"

namespace ovra::testing {

MenuServices::MenuServices() = default;
MenuServices::~MenuServices() { stop(); }

void MenuServices::start()
{
    scheduler = std::make_unique<Scheduler>(source);
    tokens = std::make_unique<TokenStore>(secrets, "/nonexistent");
    auth = std::make_unique<CalendarAuth>(*tokens, secrets, Settings::standard());
}

void MenuServices::stop()
{
    // CalendarAuth was given a reference to the token store, so it has to go before the store
    // does.
    auth.reset();
    tokens.reset();
    scheduler.reset();
}

MenuOverlayView MenuServices::menu(const OverlayTheme& theme, std::shared_ptr<MenuNavigation> nav) const
{
    MenuOverlayView view;
    view.scheduler = scheduler.get();
    view.auth = auth.get();
    view.baseTheme = theme;
    view.nav = std::move(nav);
    view.providers = &OverlayProviders::stills();
    // The settings closure captures the two bare pointers, not this object. A view made before
    // start() holds nulls, and one kept past stop() holds pointers to destroyed services.
    Scheduler* s = scheduler.get();
    CalendarAuth* a = auth.get();
    view.settings = [s, a](const OverlayTheme& t, std::function<void()> appearance, std::function<void()> dismiss) {
        MenuSettingsView page;
        page.auth = a;
        page.scheduler = s;
        page.theme = t;
        page.onAppearance = appearance;
        page.onDismiss = dismiss;
        return page.body();
    };
    return view;
}

} // namespace ovra::testing
