#include "platform/DistributedNotifications.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/QtCoreInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <set>

namespace ovra {

namespace {

const char* const objectPath = "/com/quillmore/ovra";
const char* const interfaceName = "com.quillmore.ovra.Notifications";
const char* const memberName = "Posted";
const char* const signature = "ssb";  // name, object, whether there is an object
constexpr auto lingerAfterPosting = std::chrono::seconds(1);

const Log& log()
{
    static const Log instance("notifications");
    return instance;
}

void sayNoBusOnce(const std::string& reason)
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        log().info("There's no D-Bus session bus, so notifications between processes are off ({}).", reason);
}

// Round trip to the bus: once it answers, everything sent before on the connection has been handled.
void syncWithBus(const QDBusConnection& connection)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetId");
    connection.call(call, QDBus::Block, 5000);
}

// Lives on the bus thread and receives the signals there.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    SignalReceiver(SameUserSenders senders, std::function<void(Notification)> deliver)
        : senders_(std::move(senders)), deliver_(std::move(deliver))
    {
    }

public slots:
    void posted(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 3 || message.signature() != signature)
            return;
        std::string sender = message.service().toStdString();
        if (!senders_.accepts(sender)) {
            if (warned_.insert(sender).second)
                log().warning("Ignoring notifications from {}, which isn't known to run as this user.", sender);
            return;
        }
        Notification notification{arguments[0].toString().toStdString(), std::nullopt};
        if (arguments[2].toBool())
            notification.object = arguments[1].toString().toStdString();
        deliver_(std::move(notification));
    }

private:
    SameUserSenders senders_;
    std::set<std::string> warned_;
    std::function<void(Notification)> deliver_;
};

} // namespace

struct DistributedNotifications::Bus {
    QThread thread;
    QString connectionName;
    std::optional<QDBusConnection> connection;
    SignalReceiver* receiver = nullptr;  // lives on the thread
    bool subscribed = false;
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> lastPost;

    ~Bus()
    {
        // Observers learn a sender's user from the bus, which can only tell while the sender is
        // connected: a process that posts and quits at once stays on the bus a moment longer.
        std::optional<std::chrono::steady_clock::time_point> posted;
        {
            std::lock_guard lock(mutex);
            posted = lastPost;
        }
        if (posted)
            std::this_thread::sleep_until(*posted + lingerAfterPosting);
        if (receiver) {
            connection->disconnect(QString(), objectPath, interfaceName, memberName, receiver,
                                   SLOT(posted(QDBusMessage)));
            QMetaObject::invokeMethod(receiver, [this] { delete receiver; }, Qt::BlockingQueuedConnection);
        }
        thread.quit();
        thread.wait();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }
};

DistributedNotifications& DistributedNotifications::shared()
{
    static DistributedNotifications notifications;
    return notifications;
}

DistributedNotifications::DistributedNotifications() : DistributedNotifications(Options{}) {}

DistributedNotifications::DistributedNotifications(Options options)
{
    ensureQtCoreInstance();
    static std::atomic<int> count{0};
    QString name = QString("ovra-notifications-%1").arg(++count);
    QDBusConnection connection =
        options.busAddress ? QDBusConnection::connectToBus(QString::fromStdString(*options.busAddress), name)
                           : QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!connection.isConnected()) {
        std::string reason = connection.lastError().message().toStdString();
        QDBusConnection::disconnectFromBus(name);
        sayNoBusOnce(reason.empty() ? "no address" : reason);
        return;
    }
    auto bus = std::make_unique<Bus>();
    bus->connectionName = name;
    bus->connection = connection;
    SameUserSenders::UidLookup lookup = options.uidLookup;
    if (!lookup)
        lookup = [connection](const std::string& sender) -> std::optional<uint32_t> {
            QDBusReply<uint> reply = connection.interface()->serviceUid(QString::fromStdString(sender));
            if (!reply.isValid())
                return std::nullopt;
            return reply.value();
        };
    std::weak_ptr<NotificationCenter> local = local_;
    bus->thread.setObjectName("ovra-dbus");
    bus->receiver = new SignalReceiver(SameUserSenders(uint32_t(::getuid()), std::move(lookup)),
                                       [local](Notification notification) {
                                           if (!MainLoop::hasMain())
                                               return;
                                           MainLoop::main().post([local, notification] {
                                               if (auto center = local.lock())
                                                   center->post(notification.name, notification.object);
                                           });
                                       });
    bus->receiver->moveToThread(&bus->thread);
    bus->thread.start();
    bus_ = std::move(bus);
}

DistributedNotifications::~DistributedNotifications() = default;

bool DistributedNotifications::connected() const { return bus_ != nullptr; }

void DistributedNotifications::post(const std::string& name, std::optional<std::string> object)
{
    if (!bus_) {
        sayNoBusOnce("not connected");
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, interfaceName, memberName);
    signal << QString::fromStdString(name) << QString::fromStdString(object.value_or(std::string()))
           << object.has_value();
    if (!bus_->connection->send(signal)) {
        log().warning("Couldn't post the notification {}: {}", name,
                      bus_->connection->lastError().message().toStdString());
        return;
    }
    syncWithBus(*bus_->connection);
    std::lock_guard lock(bus_->mutex);
    bus_->lastPost = std::chrono::steady_clock::now();
}

NotificationObserver DistributedNotifications::observe(std::string name, Callback callback)
{
    if (!bus_) {
        sayNoBusOnce("not connected");
        return NotificationObserver();
    }
    {
        std::lock_guard lock(bus_->mutex);
        if (!bus_->subscribed) {
            bus_->subscribed = bus_->connection->connect(QString(), objectPath, interfaceName, memberName,
                                                         QStringList(), signature, bus_->receiver,
                                                         SLOT(posted(QDBusMessage)));
            if (!bus_->subscribed)
                log().warning("Couldn't observe notifications: {}",
                              bus_->connection->lastError().message().toStdString());
            syncWithBus(*bus_->connection);
        }
    }
    return local_->observe(std::move(name), std::move(callback));
}

} // namespace ovra

#include "DistributedNotifications.moc"
