/*
 * Asks the power profile daemon over D-Bus for its active profile and compares the answer with
 * "power-saver". Each call opens its own bus connection and closes it on return; a missing bus, an
 * error, a timeout or an unexpected reply gives an empty result rather than false.
 */
#include "platform/PowerProfile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atomic>

namespace ovra {

namespace {

const char* const daemonService = "net.hadess.PowerProfiles";
const char* const daemonPath = "/net/hadess/PowerProfiles";
constexpr int callTimeoutMs = 1000;

// A private connection per reading: the shared system bus connection is the process's first
// address for good, and a private one may be used from any thread.
class Connection {
public:
    // The atomic counter gives each connection a distinct name, as Qt would hand back an existing
    // connection for a repeated one. `name_` must stay declared before `connection_`, which is
    // built from it.
    Connection() : name_(QStringLiteral("ovra-power-profile-%1").arg(next++)),
                   connection_(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_))
    {
    }
    ~Connection() { QDBusConnection::disconnectFromBus(name_); }
    QDBusConnection& get() { return connection_; }

private:
    static inline std::atomic<int> next{0};
    QString name_;
    QDBusConnection connection_;
};

} // namespace

std::optional<bool> PowerProfile::powerSaver()
{
    Connection bus;
    if (!bus.get().isConnected())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(daemonService, daemonPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString(daemonService) << QString("ActiveProfile");
    QDBusMessage reply = bus.get().call(get, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    QVariant value = reply.arguments().at(0);
    // Properties.Get returns its value wrapped in a variant, so the string has to be unwrapped
    // before its type is checked.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value.toString() == "power-saver";
}

} // namespace ovra
