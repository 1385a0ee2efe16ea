/*
 * Runs the click probe, or its widget-fit check, as the arguments choose. The widget-fit check
 * returns early with empty services; any other choice gets a window backend from runOnDisplay(),
 * builds the calendar objects on it and passes the probe pointers to them.
 */
#include "app/ClickProbeMode.h"

#include "app/ToolOnDisplay.h"
#include "calendar/CalendarClient.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "overlay/OverlayHooks.h"
#include "perf/ClickProbe.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "theme-rendering/ThemeRendering.h"

namespace ovra {

int runClickProbeMode(int argc, char** argv, const std::vector<std::string>& arguments)
{
    // The widget-fit check draws nothing and needs no display.
    if (ClickProbe::choose(arguments).variant == ClickProbe::Choice::Variant::WidgetFit)
        return ClickProbe::run(arguments, {});
    // Order matters here: the sign-in takes the accounts and HTTP client, the calendar client
    // takes the sign-in, and the scheduler takes the calendar client.
    return runOnDisplay(argc, argv, "probe", [&](WindowBackend& backend) {
        Settings& settings = Settings::standard();
        CalendarAuth& accounts = CalendarAuth::shared();
        QtHttpClient http;
        GoogleAuth auth(accounts, http, Workspace::standard(), settings);
        CalendarClient calendars(accounts, auth);
        Scheduler scheduler(calendars);
        // No sounds: the probe shows the overlay only to send it clicks.
        OverlayHooks hooks;
        // These pointers lead to locals of this lambda, so they hold only until run() returns.
        ClickProbe::Services services;
        services.backend = &backend;
        services.hooks = &hooks;
        services.providers = &ThemeRendering::providers();
        services.scheduler = &scheduler;
        services.auth = &accounts;
        return ClickProbe::run(arguments, services);
    });
}

} // namespace ovra
