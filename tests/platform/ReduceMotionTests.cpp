#include "BusTesting.h"
#include "platform/QtCoreInstance.h"
#include "platform/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::PrivateBus;
using ovra::test::waitFor;

namespace {

const char* const settingsInterface = "org.freedesktop.portal.Settings";
const char* const portalPath = "/org/freedesktop/portal/desktop";

// What the fake portal holds for org.gnome.desktop.interface enable-animations.
struct PortalSetup {
    int version = 2;               // 1 offers only Read, which wraps the value in a second variant
    std::optional<QVariant> value; // none: the key isn't there
};

// The desktop's settings portal, reduced to the one key, on its own connection and thread.
class FakePortal : public QDBusVirtualObject {
public:
    FakePortal(std::string address, PortalSetup setup) : setup_(std::move(setup))
    {
        static std::atomic<int> count{0};
        name_ = QString("fake-portal-%1").arg(++count);
        connection_.emplace(QDBusConnection::connectToBus(QString::fromStdString(address), name_));
        moveToThread(&thread_);
        thread_.start();
        connection_->registerVirtualObject(portalPath, this);
        registered_ = connection_->registerService("org.freedesktop.portal.Desktop");
    }
    ~FakePortal() override
    {
        connection_->unregisterObject(portalPath);
        thread_.quit();
        thread_.wait();
        connection_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }
    bool registered() const { return registered_; }
    int reads() const { return reads_; }

    void change(const QString& space, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, "SettingChanged");
        signal << space << key << QVariant::fromValue(QDBusVariant(value));
        connection_->send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != settingsInterface)
            return false;
        const QList<QVariant> arguments = message.arguments();
        bool ours = arguments.size() == 2 && arguments[0].toString() == "org.gnome.desktop.interface" &&
                    arguments[1].toString() == "enable-animations";
        bool readOne = message.member() == "ReadOne" && setup_.version >= 2;
        if (!readOne && message.member() != "Read") {
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
            return true;
        }
        ++reads_;
        if (!ours || !setup_.value) {
            connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found"));
            return true;
        }
        QVariant value = QVariant::fromValue(QDBusVariant(*setup_.value));
        if (!readOne)
            value = QVariant::fromValue(QDBusVariant(value));
        connection.send(message.createReply(value));
        return true;
    }

private:
    PortalSetup setup_;
    QString name_;
    std::optional<QDBusConnection> connection_;
    QThread thread_;
    bool registered_ = false;
    std::atomic<int> reads_{0};
};

class ReduceMotionTest : public ::testing::Test {
protected:
    ReduceMotionTest() { ensureQtCoreInstance(); MainLoop::setMain(&loop); }
    ~ReduceMotionTest() override { MainLoop::setMain(nullptr); }

    // Gives a reading that came back time to reach the loop.
    void settle(const FakePortal* portal)
    {
        if (portal) {
            EXPECT_TRUE(waitFor(loop, [&] { return portal->reads() > 0; })) << "the portal was never asked";
        }
        std::this_thread::sleep_for(100ms);
        loop.runUntilIdle();
    }

    PrivateBus bus;
    VirtualLoop loop;
};

TEST_F(ReduceMotionTest, ReadsGnomesAnimationsChoiceThroughThePortal)
{
    struct Case {
        std::string name;
        std::optional<PortalSetup> portal;  // none: no portal on the bus
        bool reduce;
    };
    for (const Case& c : std::vector<Case>{
             {"no portal", std::nullopt, false},
             {"animations off", PortalSetup{2, QVariant(false)}, true},
             {"animations on", PortalSetup{2, QVariant(true)}, false},
             {"animations off, older portal", PortalSetup{1, QVariant(false)}, true},
             {"no such key", PortalSetup{2, std::nullopt}, false},
             {"not a boolean", PortalSetup{2, QVariant(QString("false"))}, false},
         }) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakePortal> portal;
        if (c.portal) {
            portal = std::make_unique<FakePortal>(bus.address(), *c.portal);
            ASSERT_TRUE(portal->registered());
        }
        ReduceMotion motion({bus.address()});
        if (c.reduce) {
            EXPECT_TRUE(waitFor(loop, [&] { return motion.isOn(); }));
        }
        settle(portal.get());
        EXPECT_EQ(motion.isOn(), c.reduce);
    }
}

TEST_F(ReduceMotionTest, FollowsChangesAndSaysSo)
{
    FakePortal portal(bus.address(), {2, QVariant(true)});
    ASSERT_TRUE(portal.registered());
    ReduceMotion motion({bus.address()});
    std::vector<bool> seen;
    Subscription listening = motion.observe([&](bool reduce) {
        EXPECT_EQ(reduce, motion.isOn());
        seen.push_back(reduce);
    });
    settle(&portal);
    ASSERT_FALSE(motion.isOn());

    portal.change("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(waitFor(loop, [&] { return motion.isOn(); }));
    // Other keys, and the same value again, change nothing.
    portal.change("org.gnome.desktop.interface", "color-scheme", QString("prefer-dark"));
    portal.change("org.gnome.desktop.a11y", "enable-animations", true);
    portal.change("org.gnome.desktop.interface", "enable-animations", false);
    portal.change("org.gnome.desktop.interface", "enable-animations", true);
    ASSERT_TRUE(waitFor(loop, [&] { return !motion.isOn(); }));
    settle(nullptr);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    listening.disconnect();
    portal.change("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(waitFor(loop, [&] { return motion.isOn(); }));
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
