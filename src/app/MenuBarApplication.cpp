#include "app/MenuBarApplication.h"

#include "platform/Log.h"
#include "themes/BundledFonts.h"
#include "platform/QtMainLoop.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int runMenuBarApplication(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("Ovra: there is no display to show the tray icon and the overlays on. Start it in a "
                   "desktop session, or with scripts/run, which starts a virtual display.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    app.setApplicationName("Ovra");
    app.setOrganizationDomain("quillmore.com");
    app.setQuitOnLastWindowClosed(false);  // a tray application has no main window

    BundledFonts::registerFonts();

    QtMainLoop loop;
    MainLoop::setMain(&loop);

    // SIGINT and SIGTERM end the loop normally, so exit handlers run.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    FdWatch signalWatch = loop.watchReadable(signalPipe[0], [&loop] {
        char c;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        loop.quit(0);
    });

    Log("app").info("Ovra is running; the application delegate isn't part of this build yet, so the event loop is idle.");
    int status = loop.run();
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace ovra
