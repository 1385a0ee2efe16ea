#include "app/ClickProbeMode.h"

#include "app/LiveInputReadings.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "calendar/CalendarClient.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "kit/PopupCenter.h"
#include "overlay/OverlayHooks.h"
#include "perf/ClickProbe.h"
#include "platform/QtHttpClient.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/BundledFonts.h"
#include "ui/WindowBackend.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace ovra {

int runClickProbeMode(int argc, char** argv, const std::vector<std::string>& arguments)
{
    // The widget-fit check draws nothing and needs no display.
    if (ClickProbe::choose(arguments).variant == ClickProbe::Choice::Variant::WidgetFit)
        return ClickProbe::run(arguments, {});
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("Ovra: there is no display to probe on. Run it in a desktop session or under Xvfb.\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    app.setApplicationName("Ovra");
    app.setQuitOnLastWindowClosed(false);
    BundledFonts::registerFonts();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    int status = 1;
    {
        auto backend = makeX11WindowBackend();
        installThemeBackground(backend.get());
        installLiveInputReadings();
        Settings& settings = Settings::standard();
        CalendarAuth& accounts = CalendarAuth::shared();
        QtHttpClient http;
        GoogleAuth auth(accounts, http, Workspace::standard(), settings);
        CalendarClient calendars(accounts, auth);
        Scheduler scheduler(calendars);
        // No sounds: the probe shows the overlay only to send it clicks.
        OverlayHooks hooks;
        ClickProbe::Services services;
        services.backend = backend.get();
        services.hooks = &hooks;
        services.providers = &ThemeRendering::providers();
        services.scheduler = &scheduler;
        services.auth = &accounts;
        status = ClickProbe::run(arguments, services);
        // The editor's popovers own windows of this backend and of Qt: they go before either,
        // not with the static center at exit.
        PopupCenter::shared().close(0, false);
        PopupCenter::shared().releaseIdle();
        installThemeBackground(nullptr);
    }
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace ovra
