/*
 * Builds a fresh menu each time the delegate's `makeMenu` hook is called. The hook picks a theme,
 * makes a navigation state and fills the root view with callbacks into the delegate. The settings
 * page is built later, by a nested callback, when the root view asks for it.
 */
#include "app/MenuWiring.h"

#include "app/AppDelegate.h"
#include "app/DoubleTapHotkey.h"
#include "calendar/auth/GoogleAuth.h"
#include "menu/LaunchAtLogin.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuSettingsView.h"
#include "platform/MainLoop.h"
#include "platform/OvraClock.h"
#include "ui/WindowBackend.h"

#include <memory>

namespace ovra {

// The hook keeps both pointers after this function returns, so the delegate and `google` have to
// outlive its use. `google` may be null.
void installMenu(AppDelegate& delegate, GoogleAuth* google)
{
    AppDelegate* shell = &delegate;
    delegate.hooks.makeMenu = [shell, google](bool onAppearance) {
        auto nav = std::make_shared<MenuNavigation>(onAppearance, false, false);
        // Chosen once per menu, so the view and the returned Menu carry the same theme.
        OverlayTheme theme = OverlayTheme::forNextOverlay(nullptr, OvraClock::now());
        MenuOverlayView view;
        view.scheduler = &shell->scheduler();
        view.auth = &CalendarAuth::shared();
        view.hasAccess = [shell] { return shell->hotkey().hasAccess(); };
        view.swipesLive = [shell] { return shell->swipesReadable(); };
        if (WindowBackend* backend = shell->windowBackend())
            view.pressedMouseButtons = [backend] { return backend->pressedMouseButtons(); };
        view.baseTheme = theme;
        view.nav = nav;
        view.providers = &shell->overlayProviders();
        view.onPreview = [shell] { shell->testOverlay(); };
        view.onClose = [shell] { shell->closeMenu(); };
        // Runs after `makeMenu` may have returned, so it captures the pointers by value and none
        // of that call's locals.
        view.settings = [shell, google](const OverlayTheme& t, std::function<void()> appearance,
                                        std::function<void()> dismiss) {
            MenuSettingsView page;
            page.auth = &CalendarAuth::shared();
            page.scheduler = &shell->scheduler();
            page.theme = t;
            page.onSignIn = [shell](CalendarProvider provider) { return shell->signIn(provider); };
            page.onAppearance = std::move(appearance);
            page.onDismiss = std::move(dismiss);
            // Without a Google sign-in `onSetEditing` stays unset.
            if (google)
                page.onSetEditing = [google](bool on, Account account) { return google->setEditing(on, account); };
            page.onQuit = [] { MainLoop::main().quit(0); };
            page.keysReadable = [shell] { return shell->hotkey().hasAccess(); };
            page.swipesReadable = [shell] { return shell->swipesReadable(); };
            // Read once as the page is built, while key and swipe access are callbacks the page
            // can ask again.
            page.launchAtLogin = LaunchAtLogin::isEnabled();
            return page.body();
        };
        // The view and the delegate share one `nav` object, so a change made through either is
        // seen by both.
        return AppDelegate::Menu{OverlayContent::menu(view.body()), theme, nav};
    };
}

} // namespace ovra
