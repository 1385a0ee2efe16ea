#include "app/PerfMode.h"

#include "app/LiveInputReadings.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "perf/PerfSuite.h"
#include "platform/PowerProfile.h"
#include "platform/QtMainLoop.h"
#include "platform/SystemCounters.h"
#include "themes/BundledFonts.h"
#include "ui/WindowBackend.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace ovra {

int runPerfMode(int argc, char** argv, const std::vector<std::string>& options)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("Ovra: there is no display to measure on. Run it in a desktop session or under Xvfb.\n", stderr);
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
        // The programs compile on their own threads while the first scenes are set up.
        ShaderPipelines::warmUp();
        installThemeBackground(backend.get());
        installLiveInputReadings();
        SystemCounters counters;
        PerfSuite::Services services;
        services.backend = backend.get();
        services.counters = &counters;
        services.powerSaver = PowerProfile::powerSaver();
        status = PerfSuite::run(options, services);
        installThemeBackground(nullptr);
    }
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace ovra
