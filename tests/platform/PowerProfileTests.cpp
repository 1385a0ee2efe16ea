// The power profile against power-profiles-daemon's stand-in (python3-dbusmock's template) on a
// private bus that DBUS_SYSTEM_BUS_ADDRESS names: the daemon's profile, and nothing without it.
#include "BusTesting.h"

#include "platform/PowerProfile.h"
#include "platform/QtCoreInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ovra;
using namespace ovra::test;

namespace {

// Serves both as the daemon's bus name and as the interface that owns the ActiveProfile property.
const QString daemonName = "net.hadess.PowerProfiles";

// Sets DBUS_SYSTEM_BUS_ADDRESS for the test and puts back what was there.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string& address)
    {
        // Copied into a string before setenv, which may invalidate the pointer from getenv. An
        // unset variable stays nullopt, so the destructor can tell it from one that was set but
        // empty, and removes it again.
        if (const char* was = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            previous_ = was;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAddress()
    {
        if (previous_)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

private:
    std::optional<std::string> previous_;
};

bool registered(QDBusConnection& client)
{
    auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (client.interface()->isServiceRegistered(daemonName).value())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

} // namespace

TEST(PowerProfileReading, TheDaemonsActiveProfile)
{
    ensureQtCoreInstance();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    SystemBusAddress address(bus.address());
    EXPECT_EQ(PowerProfile::powerSaver(), std::nullopt) << "a bus without the daemon";

    ChildProcess mock({.executable = "/usr/bin/python3",
                       .arguments = {"-m", "dbusmock", "--system", "--template", "power_profiles_daemon"},
                       .environment = {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}},
                       .pipeOutput = true,
                       .errorToOutput = true,
                       .timeLimit = 60s});
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "power-profile-test");
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(registered(client)) << "the power-profiles-daemon stand-in never took its name";

    struct Case {
        const char* profile;
        bool powerSaver;
    };
    // power-saver comes twice with another profile between, so an answer kept from an earlier
    // reading would fail.
    const Case cases[] = {{"balanced", false}, {"power-saver", true}, {"performance", false}, {"power-saver", true}};
    for (const Case& c : cases) {
        QDBusMessage set = QDBusMessage::createMethodCall(daemonName, "/net/hadess/PowerProfiles",
                                                          "org.freedesktop.DBus.Properties", "Set");
        // The standard Set call takes its value as a variant, hence the QDBusVariant around the
        // string.
        set << daemonName << QString("ActiveProfile") << QVariant::fromValue(QDBusVariant(QString(c.profile)));
        ASSERT_EQ(client.call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage) << c.profile;
        // An empty optional equals neither true nor false, so a failed reading can't pass for "not
        // saving power".
        EXPECT_EQ(PowerProfile::powerSaver(), c.powerSaver) << c.profile;
    }
    QDBusConnection::disconnectFromBus("power-profile-test");
}

TEST(PowerProfileReading, NothingWithoutASystemBus)
{
    ensureQtCoreInstance();
    SystemBusAddress address("unix:path=/nonexistent/ovra-no-bus");
    // An unreachable bus gives no answer at all, rather than false.
    EXPECT_EQ(PowerProfile::powerSaver(), std::nullopt);
}
