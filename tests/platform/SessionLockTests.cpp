// The session lock against a logind stand-in (python3-dbusmock's logind template) on a private
// bus used as the system bus: the hint, Lock and Unlock from logind count; the same signals from
// any other member of the bus do not.
#include "BusTesting.h"

#include "platform/QtCoreInstance.h"
#include "platform/SessionLock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace ovra;
using namespace ovra::test;

namespace {

const QString logind = "org.freedesktop.login1";
const QString sessionPath = "/org/freedesktop/login1/session/c7";
const QString sessionInterface = "org.freedesktop.login1.Session";

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds span)
{
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A call into the logind stand-in; true when it answered without an error.
bool call(QDBusConnection& bus, const QString& path, const QString& interface, const QString& method,
          const QVariantList& arguments = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(logind, path, interface, method);
    m.setArguments(arguments);
    return bus.call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

class SessionLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtCoreInstance();
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        ChildProcess::Options o;
        o.executable = "/usr/bin/python3";
        o.arguments = {"-m", "dbusmock", "--system", "--template", "logind"};
        o.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}};
        o.pipeOutput = true;
        o.errorToOutput = true;
        o.timeLimit = 60s;
        mock = std::make_unique<ChildProcess>(o);
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "session-lock-test"));
        ASSERT_TRUE(client->isConnected());
        ASSERT_TRUE(pumpUntil([&] { return client->interface()->isServiceRegistered(logind).value(); }, 20s))
            << "the logind stand-in never took its name";
        ASSERT_TRUE(call(*client, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                         {QString("c7"), QString("seat0"), quint32(getuid()), QString("ada"), true}));
        setenv("XDG_SESSION_ID", "c7", 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_SESSION_ID");
        if (client)
            QDBusConnection::disconnectFromBus("session-lock-test");
    }
    // A signal on the session's path sent by the test's own connection, which is not logind.
    void forge(const QString& interface, const QString& name, const QVariantList& arguments = {})
    {
        QDBusMessage s = QDBusMessage::createSignal(sessionPath, interface, name);
        s.setArguments(arguments);
        client->send(s);
    }

    PrivateBus bus;
    std::unique_ptr<ChildProcess> mock;
    std::unique_ptr<QDBusConnection> client;
};

} // namespace

TEST_F(SessionLockTest, FollowsLogindAndIgnoresEveryoneElse)
{
    ASSERT_TRUE(call(*client, sessionPath, sessionInterface, "SetLockedHint", {true}));
    auto lock = makeLogindSessionLock(bus.address());
    EXPECT_TRUE(lock->isLocked()) << "the hint as it stands at start";
    std::vector<bool> heard;
    Subscription listening = lock->listen([&](bool locked) { heard.push_back(locked); });

    struct Step {
        const char* what;
        std::function<void()> act;
        bool locked;
        bool fromLogind;
    };
    const Step steps[] = {
        {"LockedHint off", [&] { call(*client, sessionPath, sessionInterface, "SetLockedHint", {false}); }, false, true},
        {"Lock", [&] { call(*client, sessionPath, sessionInterface, "Lock"); }, true, true},
        {"Unlock", [&] { call(*client, sessionPath, sessionInterface, "Unlock"); }, false, true},
        {"a forged Lock", [&] { forge(sessionInterface, "Lock"); }, false, false},
        {"a forged LockedHint",
         [&] {
             forge("org.freedesktop.DBus.Properties", "PropertiesChanged",
                   {sessionInterface, QVariantMap{{"LockedHint", true}}, QStringList()});
         },
         false, false},
        {"LockedHint on", [&] { call(*client, sessionPath, sessionInterface, "SetLockedHint", {true}); }, true, true},
        {"a forged Unlock", [&] { forge(sessionInterface, "Unlock"); }, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::size_t before = heard.size();
        step.act();
        if (step.fromLogind) {
            EXPECT_TRUE(pumpUntil([&] { return lock->isLocked() == step.locked; }));
            ASSERT_EQ(heard.size(), before + 1);
            EXPECT_EQ(heard.back(), step.locked);
        } else {
            pumpFor(300ms);
            EXPECT_EQ(lock->isLocked(), step.locked) << "a signal from outside logind changes nothing";
            EXPECT_EQ(heard.size(), before);
        }
    }
}
