/*
 * Sends desktop notifications as D-Bus method calls. The object made by the factory just keeps the
 * address; the first show() opens a connection under a fixed name, later ones fetch it by that
 * name, and the destructor closes it.
 */
#include "platform/DesktopNotice.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace ovra {

namespace {

const char* connectionName = "ovra-notices";

class BusNotice final : public DesktopNotice {
public:
    explicit BusNotice(std::optional<std::string> address) : address_(std::move(address)) {}
    ~BusNotice() override
    {
        if (connected_)
            QDBusConnection::disconnectFromBus(connectionName);
    }

    bool show(const std::string& summary, const std::string& body) override
    {
        QDBusConnection bus = connection();
        if (!bus.isConnected()) {
            Log("notices").warning("There's no session bus to show \"{}\" on.", summary);
            return false;
        }
        // The C++ types of the arguments form the call's signature, so 0u must stay unsigned and
        // the empty list and map must keep their types. A replaced id of 0 asks for a new
        // notification.
        QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                             "org.freedesktop.Notifications", "Notify");
        // app name, replaced id, icon, summary, body, actions, hints, time-out (the server's own)
        notify << QString("Ovra") << 0u << QString("ovra") << QString::fromStdString(summary)
               << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
        // Queues the call without waiting for a reply, so true means handed over, not shown.
        return bus.send(notify);
    }

private:
    QDBusConnection connection()
    {
        // Set before the attempt, so the flag records that the name has been used, not that a bus
        // was reached; show() checks isConnected() for that.
        if (!connected_) {
            connected_ = true;
            if (address_)
                return QDBusConnection::connectToBus(QString::fromStdString(*address_), connectionName);
            return QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        }
        return QDBusConnection(connectionName);
    }

    std::optional<std::string> address_;
    bool connected_ = false;
};

} // namespace

std::unique_ptr<DesktopNotice> makeDesktopNotice(std::optional<std::string> busAddress)
{
    return std::make_unique<BusNotice>(std::move(busAddress));
}

} // namespace ovra
