#include "app/MenuBarApplication.h"

#include "app/SingleInstance.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "themes/BundledFonts.h"
#include "platform/QtMainLoop.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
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

// A later start: the running instance gets the links and files; this process ends.
int handOver(const SingleInstance& instance, const std::vector<std::string>& commandLine)
{
    auto arguments = SingleInstance::forwardable(commandLine);
    if (arguments.empty()) {
        std::fputs("Ovra is already running.\n", stdout);
        return 0;
    }
    switch (instance.forward(arguments)) {
    case SingleInstance::Forwarded::Accepted:
        return 0;
    case SingleInstance::Forwarded::NoInstance:
        std::fputs("Ovra: another Ovra holds the instance lock but doesn't answer.\n", stderr);
        return 1;
    case SingleInstance::Forwarded::Refused:
        std::fprintf(stderr, "Ovra: the running Ovra didn't take the %zu items (at most %zu, each under %zu KiB).\n",
                     arguments.size(), SingleInstance::maxArguments, SingleInstance::maxLineBytes / 1024);
        return 1;
    }
    return 1;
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
    std::unique_ptr<SingleInstance> instance;
    try {
        instance = std::make_unique<SingleInstance>(folders::temporary());
        if (!instance->claim())
            return handOver(*instance, std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ovra: couldn't make sure it runs only once: %s\n", e.what());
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

    instance->listen(loop, [](std::vector<std::string> arguments) {
        for (auto& argument : arguments)
            Log("app").info("A later start handed over {}", argument);
    });
    Log("app").info("Ovra is running; the application delegate isn't part of this build yet, so the event loop is idle.");
    int status = loop.run();
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace ovra
