// The desktop's overview state from a shell on a private bus: its OverviewActive property, read at
// the start and followed through PropertiesChanged; no shell means closed.
#include "BusTesting.h"
#include "platform/DesktopOverview.h"
#include "platform/QtCoreInstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::PrivateBus;

namespace {

const char* const shellPath = "/org/gnome/Shell";

// The shell, reduced to its one property, on its own connection and thread.
class FakeShell : public QDBusVirtualObject {
public:
    FakeShell(const std::string& address, QVariant overview) : overview_(std::move(overview))
    {
        // Qt shares connections by name, so each shell needs a name of its own or a second one
        // would get the first one's connection.
        static std::atomic<int> count{0};
        name_ = QString("fake-shell-%1").arg(++count);
        connection_.emplace(QDBusConnection::connectToBus(QString::fromStdString(address), name_));
        // Calls to the object are handled on its own thread, so it can answer while the test
        // thread sleeps.
        moveToThread(&thread_);
        thread_.start();
        // The object goes up before the service name is claimed, so a client that sees the name on
        // the bus can already read the property.
        connection_->registerVirtualObject(shellPath, this);
        registered_ = connection_->registerService("org.gnome.Shell");
    }
    ~FakeShell() override
    {
        // The object is withdrawn first, then its thread is stopped and waited for, since a
        // QThread must not be destroyed while running. Closing the connection last also gives up
        // the service name, which lets the next shell claim it.
        connection_->unregisterObject(shellPath);
        thread_.quit();
        thread_.wait();
        connection_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }
    bool registered() const { return registered_; }

    // Only the signal carries the new state. The stored value stays as it was, so a client that
    // answered the signal by reading the property again would get the starting value.
    void change(const QString& interface, bool open)
    {
        QDBusMessage signal = QDBusMessage::createSignal(shellPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The signal holds the interface name, a map of changed properties and a list of
        // invalidated ones, which is empty here as the new value is sent along.
        QVariantMap changed{{"OverviewActive", QVariant(open)}};
        signal << interface << changed << QStringList{};
        connection_->send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    // Answers just a Get of the one property and sends an error for other calls, so a wrong
    // request fails at once instead of timing out. Returning true tells Qt that a reply has been
    // dealt with.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get" ||
            arguments.size() != 2 || arguments[0].toString() != "org.gnome.Shell" ||
            arguments[1].toString() != "OverviewActive") {
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
            return true;
        }
        // Get is declared to return a variant, hence the extra wrapping around the value.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(overview_))));
        return true;
    }

private:
    QVariant overview_;
    QString name_;
    std::optional<QDBusConnection> connection_;
    QThread thread_;
    bool registered_ = false;
};

// Polls in real time: the bus thread sets the state directly.
bool eventually(const std::function<bool()>& done)
{
    // Gives up after about 400 * 5 ms, or 2 s, and then asks one last time.
    for (int i = 0; i < 400 && !done(); ++i)
        std::this_thread::sleep_for(5ms);
    return done();
}

} // namespace

TEST(DesktopOverviewTest, ReadsTheShellsStateAndFollowsItsChanges)
{
    ensureQtCoreInstance();
    PrivateBus bus;
    {
        DesktopOverview none({bus.address()});
        // A state that should stay closed offers nothing to wait for, so the pause gives a wrong
        // change time to arrive.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(none.isOpen()) << "no shell on the bus";
    }
    {
        // QVariant turns the text "yes" into true when asked for a boolean, so the value's type
        // has to be checked before it is converted.
        FakeShell shell(bus.address(), QVariant(QString("yes")));
        ASSERT_TRUE(shell.registered());
        DesktopOverview odd({bus.address()});
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(odd.isOpen()) << "not a boolean";
    }
    // The shell is up and already open before the client exists, and no signal is sent, so this
    // state can only come from the first read.
    FakeShell shell(bus.address(), QVariant(true));
    ASSERT_TRUE(shell.registered());
    DesktopOverview overview({bus.address()});
    EXPECT_TRUE(eventually([&] { return overview.isOpen(); })) << "open at the start";
    shell.change("org.gnome.Shell", false);
    EXPECT_TRUE(eventually([&] { return !overview.isOpen(); })) << "closed";
    // The property has the right name but belongs to another interface, so the interface in the
    // signal has to be compared as well.
    shell.change("org.gnome.Shell.Extensions", true);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(overview.isOpen()) << "another interface's property";
    shell.change("org.gnome.Shell", true);
    EXPECT_TRUE(eventually([&] { return overview.isOpen(); })) << "open again";
}
