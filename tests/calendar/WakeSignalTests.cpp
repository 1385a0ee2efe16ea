// logind's PrepareForSleep on a private bus that stands in for the system bus.
#include "platform/ChildProcess.h"
#include "platform/SystemSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ovra;

// The test plays both logind and a stranger on its own bus, and counts how often the wake signal
// calls its listener.
TEST(WakeSignal, FiresWhenLogindReportsTheResume)
{
    ChildProcess bus({"/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}, {}, false, true, false,
                      std::chrono::milliseconds(60000)});
    // The daemon prints its address to standard output, so the first line is the address to
    // connect to.
    auto address = bus.readLine();
    ASSERT_TRUE(address && !address->empty());
    // Has to be set before the wake signal is made, or that would connect to the machine's real
    // system bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);

    // QCoreApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "calendar_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    auto wake = makeWakeSignal();
    int wakes = 0;
    Subscription listening = wake->listen([&] { ++wakes; });

    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromStdString(*address), "fake-logind");
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    auto emitSleep = [&](bool goingToSleep) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                         "PrepareForSleep");
        signal << goingToSleep;
        logind.send(signal);
    };
    // Signals arrive through the event loop, so it is run for a fixed time. Waiting for a count
    // instead couldn't show that a signal was ignored.
    auto pump = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    pump(300);  // lets the receiver learn who owns logind's name
    // Going to sleep is not a wake-up; waking is, once.
    emitSleep(true);
    pump(200);
    EXPECT_EQ(wakes, 0);
    emitSleep(false);
    pump(300);
    EXPECT_EQ(wakes, 1);

    // A sender that doesn't own logind's name is ignored.
    QDBusConnection stranger = QDBusConnection::connectToBus(QString::fromStdString(*address), "stranger");
    int before = wakes;
    QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep");
    // The same value that counted as a wake-up above, so only the sender differs.
    forged << false;
    stranger.send(forged);
    pump(300);
    EXPECT_EQ(wakes, before);
    // The listener and both connections go before the bus they use is ended.
    wake.reset();
    QDBusConnection::disconnectFromBus("fake-logind");
    QDBusConnection::disconnectFromBus("stranger");
    bus.kill(15);
}
