// A desktop notification reaches the session's notification service (python3-dbusmock's
// notification daemon on a private bus) with what the user reads, and nothing without a bus.
#include "BusTesting.h"

#include "platform/DesktopNotice.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/QtCoreInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::test;

TEST(DesktopNotices, OneNotifyCarriesTheSummaryAndBody)
{
    ensureQtCoreInstance();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // The process id keeps test runs going on at the same time from sharing a log.
    std::string log = folders::temporary() + "/ovra-notices-" + std::to_string(::getpid()) + ".log";
    // The daemon logs the calls it receives along with their arguments, and that log is the test's
    // only view of what arrived. The environment points it at the private bus instead of the
    // user's session.
    ChildProcess mock({.executable = "/usr/bin/python3",
                       .arguments = {"-m", "dbusmock", "--template", "notification_daemon", "-l", log},
                       .environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                       .pipeOutput = true,
                       .errorToOutput = true,
                       .timeLimit = 60s});
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "notices-test");
    ASSERT_TRUE(client.isConnected());
    // Python needs a while to start and claim the service name. A notice shown before that would
    // find nobody to take it.
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!client.interface()->isServiceRegistered("org.freedesktop.Notifications").value() &&
           std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(client.interface()->isServiceRegistered("org.freedesktop.Notifications").value());

    auto notices = makeDesktopNotice(bus.address());
    EXPECT_TRUE(notices->show("Ovra 0.4.0 is available", "Update it with your package manager."));
    std::string calls;
    end = std::chrono::steady_clock::now() + 10s;
    // The log is written by another process, so it's read afresh on each turn until the call shows
    // up. After 10 s the loop gives up, and the expectation below prints what was logged.
    while (calls.find("Notify") == std::string::npos && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        calls = files::read(log).value_or("");
    }
    // Notify takes the application name, the id of a notice to replace, the icon, the summary and
    // the body. An id of 0 means a new notice.
    EXPECT_NE(calls.find("Notify \"Ovra\" 0 \"ovra\" \"Ovra 0.4.0 is available\" \"Update it with your package manager.\""),
              std::string::npos)
        << calls;
    notices.reset();
    // Qt keeps a named connection until it is disconnected by that name.
    QDBusConnection::disconnectFromBus("notices-test");
    files::remove(log);
}

TEST(DesktopNotices, NoBusNoNotice)
{
    ensureQtCoreInstance();
    // There is no socket at this path, so connecting fails, and show has to report that by
    // returning false.
    auto notices = makeDesktopNotice("unix:path=/nonexistent/ovra-no-bus");
    EXPECT_FALSE(notices->show("Ovra 0.4.0 is available", "Update it with your package manager."));
}
