/*
 * Carries named notifications between processes as D-Bus signals and passes on those whose sender
 * is judged to run as the same user. post() sends a signal; the first observe() subscribes, and
 * each callback is registered with a local notification center. An incoming signal goes from the
 * receiver on the bus thread through the sender check, is posted to the main loop and reaches the
 * callbacks from there. Without a bus, post() does nothing and observe() returns an empty
 * observer.
 */
#include "platform/DistributedNotifications.h"

#include "platform/BusThread.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include "platform/SameUserSenders.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QObject>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <mutex>
#include <vector>

namespace ovra {

namespace {

const char* const objectPath = "/com/quillmore/ovra";
const char* const interfaceName = "com.quillmore.ovra.Notifications";
const char* const memberName = "Posted";
const char* const signature = "ssb";  // name, object, whether there is an object
const char* const busService = "org.freedesktop.DBus";
const char* const busPath = "/org/freedesktop/DBus";
const char* const noOwnerError = "org.freedesktop.DBus.Error.NameHasNoOwner";
constexpr auto refusalNoteInterval = std::chrono::minutes(1);
// Bounds the memory that a sender can take up while its uid is being looked up.
constexpr size_t maxWaitingPerSender = 64;

const Log& log()
{
    static const Log instance("notifications");
    return instance;
}

void sayNoBusOnce(const std::string& reason)
{
    static std::atomic<bool> said{false};
    // exchange returns the earlier value, so one caller logs even when several threads get here at
    // once.
    if (!said.exchange(true))
        log().info("There's no D-Bus session bus, so notifications between processes are off ({}).", reason);
}

// Round trip to the bus: once it answers, everything sent before on the connection has been handled.
void syncWithBus(const QDBusConnection& connection)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, busService, "GetId");
    // The reply itself doesn't matter and is dropped; the wait ends after 5 seconds at the latest.
    connection.call(call, QDBus::Block, 5000);
}

// The uid the bus daemon runs as.
std::optional<uint32_t> busUid(const QDBusConnection& connection)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, busService, "GetConnectionUnixUser");
    call << QString(busService);
    QDBusReply<uint> reply = connection.call(call, QDBus::Block, 5000);
    if (!reply.isValid())
        return std::nullopt;
    return uint32_t(reply.value());
}

// Lives on the bus thread and receives the signals there.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    // The receiver's own uid is taken once, here, as the one senders are compared with.
    SignalReceiver(QDBusConnection connection, DistributedNotifications::UidLookup lookup,
                   std::function<void(Notification)> deliver)
        : connection_(std::move(connection)), senders_(uint32_t(::getuid())), lookup_(std::move(lookup)),
          deliver_(std::move(deliver))
    {
    }

    // Before any signal is connected, so no slot runs yet.
    void setBusUid(std::optional<uint32_t> uid) { senders_.setBusUid(uid); }

public slots:
    void posted(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        // The signature fixes the argument types, so the conversions below start from two strings
        // and a bool.
        if (arguments.size() != 3 || message.signature() != signature)
            return;
        // For a received signal this is the sender's unique name, filled in by the bus and not by
        // the sender.
        std::string sender = message.service().toStdString();
        Notification notification{arguments[0].toString().toStdString(), std::nullopt};
        // The flag tells an empty object from none: "" with true becomes an empty string, "" with
        // false stays nullopt.
        if (arguments[2].toBool())
            notification.object = arguments[1].toString().toStdString();
        SameUserSenders::Verdict verdict = senders_.judge(sender);
        switch (verdict) {
        case SameUserSenders::Verdict::Accepted: deliver_(std::move(notification)); break;
        case SameUserSenders::Verdict::Refused: refused(sender, 1); break;
        case SameUserSenders::Verdict::AskAndWait:
        case SameUserSenders::Verdict::Waiting: {
            std::vector<Notification>& waiting = waiting_[sender];
            // Beyond the limit, further notifications from this sender are dropped until the
            // lookup is settled.
            if (waiting.size() < maxWaitingPerSender)
                waiting.push_back(std::move(notification));
            // Comes after the queueing, because with a lookup function ask() settles at once and
            // has to find this notification waiting. Settling also erases the map entry, so the
            // reference to it must not be used afterwards. A sender that is already Waiting has
            // its lookup under way and isn't asked about again.
            if (verdict == SameUserSenders::Verdict::AskAndWait)
                ask(sender);
            break;
        }
        }
    }

    // Unique names are learned as they join, before they can post.
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
    {
        // Signals carry unique names, which start with a colon; well-known names changing hands
        // say nothing about a sender.
        if (!name.startsWith(':'))
            return;
        std::string unique = name.toStdString();
        // No old owner means the name has just joined, no new owner that it has left.
        if (oldOwner.isEmpty() && newOwner == name) {
            if (senders_.appeared(unique))
                ask(unique);
        } else if (newOwner.isEmpty()) {
            senders_.left(unique);
        }
    }

private:
    void ask(const std::string& name)
    {
        // A given lookup function replaces the question to the bus and is answered within this
        // call.
        if (lookup_) {
            settle(name, senders_.answered(name, lookup_(name)));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, busService, "GetConnectionUnixUser");
        call << QString::fromStdString(name);
        // Asynchronous, so the bus thread goes on taking signals meanwhile. The watcher is a child
        // of the receiver and is the receiver's to delete if no answer comes first.
        auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* done) {
            QDBusPendingReply<uint> reply = *done;
            if (reply.isValid())
                settle(name, senders_.answered(name, reply.value()));
            else if (reply.error().name() == noOwnerError)
                settle(name, senders_.departed(name));
            else
                settle(name, senders_.answered(name, std::nullopt));
            // Not deleted directly, since this runs inside the watcher's own signal.
            done->deleteLater();
        });
    }

    void settle(const std::string& name, SameUserSenders::Verdict verdict)
    {
        auto it = waiting_.find(name);
        // Usual for a name looked up as it joined, before it has posted anything.
        if (it == waiting_.end())
            return;
        // Taken out of the map first, so the entry is gone whichever way the verdict falls;
        // accepted notifications then go out in the order they came.
        std::vector<Notification> waiting = std::move(it->second);
        waiting_.erase(it);
        if (verdict != SameUserSenders::Verdict::Accepted) {
            refused(name, waiting.size());
            return;
        }
        for (auto& notification : waiting)
            deliver_(std::move(notification));
    }

    // Noted at most once a minute, however many senders a flood brings.
    void refused(const std::string& sender, size_t count)
    {
        refusedSinceNote_ += count;
        // The steady clock isn't moved by changes to the system time. The first refusal is logged
        // at once; if 3 and 4 more follow within the minute they are just added up, and one after
        // it logs 8.
        auto now = std::chrono::steady_clock::now();
        if (lastNote_ && now - *lastNote_ < refusalNoteInterval)
            return;
        log().warning("Ignoring notifications from {}, which isn't known to run as this user ({} since the last note).",
                      sender, refusedSinceNote_);
        lastNote_ = now;
        refusedSinceNote_ = 0;
    }

    QDBusConnection connection_;
    SameUserSenders senders_;
    DistributedNotifications::UidLookup lookup_;
    std::function<void(Notification)> deliver_;
    // Keyed by unique name; an entry exists from a sender's first undecided notification until
    // settle().
    std::map<std::string, std::vector<Notification>> waiting_;
    std::optional<std::chrono::steady_clock::time_point> lastNote_;
    size_t refusedSinceNote_ = 0;
};

} // namespace

// What exists while there is a bus. The two pointers don't own: the connection belongs to the
// thread, and both are valid as long as it lives. The mutex guards subscribed.
struct DistributedNotifications::Bus {
    QDBusConnection* connection = nullptr;  // the thread's
    SignalReceiver* receiver = nullptr;  // lives on the thread
    bool subscribed = false;
    std::mutex mutex;
    // Last, so it goes first: the receiver stops before the members it uses.
    std::unique_ptr<BusThread> thread;
};

DistributedNotifications& DistributedNotifications::shared()
{
    static DistributedNotifications notifications;
    return notifications;
}

DistributedNotifications::DistributedNotifications() : DistributedNotifications(Options{}) {}

DistributedNotifications::DistributedNotifications(Options options)
{
    std::string reason;
    auto thread = BusThread::open("ovra-notifications", options.busAddress, reason);
    if (!thread) {
        sayNoBusOnce(reason);
        return;
    }
    auto bus = std::make_unique<Bus>();
    bus->connection = &thread->connection();
    // Weak, because a notification can still be on its way when this object is destroyed.
    std::weak_ptr<NotificationCenter> local = local_;
    bus->receiver = new SignalReceiver(thread->connection(), std::move(options.uidLookup), [local](Notification notification) {
        // With no main loop there is nowhere to run the callbacks, so the notification is dropped.
        if (!MainLoop::hasMain())
            return;
        // Moves from the bus thread to the main one. The center is locked inside the task, as it
        // may go away before the task runs.
        MainLoop::main().post([local, notification] {
            if (auto center = local.lock())
                center->post(notification.name, notification.object);
        });
    });
    thread->start(bus->receiver);
    bus->thread = std::move(thread);
    // Set last; an empty bus_ is what the other methods take as not connected.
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
    // The arguments must match the "ssb" that posted() checks. D-Bus has no null, so a missing
    // object travels as an empty string with false behind it.
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, interfaceName, memberName);
    signal << QString::fromStdString(name) << QString::fromStdString(object.value_or(std::string()))
           << object.has_value();
    if (!bus_->connection->send(signal)) {
        log().warning("Couldn't post the notification {}: {}", name,
                      bus_->connection->lastError().message().toStdString());
        return;
    }
    // Waits for the bus, so that a program which ends right after posting doesn't take an unsent
    // signal with it.
    syncWithBus(*bus_->connection);
}

NotificationObserver DistributedNotifications::observe(std::string name, Callback callback)
{
    if (!bus_) {
        sayNoBusOnce("not connected");
        return NotificationObserver();
    }
    {
        // Held through the whole set-up, so threads observing at the same time subscribe once and
        // the later ones wait until it is done.
        std::lock_guard lock(bus_->mutex);
        if (!bus_->subscribed) {
            // Has to come before both listen() calls: once they are connected, slots may run on
            // the bus thread and use the senders.
            bus_->receiver->setBusUid(busUid(*bus_->connection));
            // Joining names first, so that a sender is seen joining before it can post.
            if (!bus_->thread->listen(busService, busPath, busService, "NameOwnerChanged",
                                      SLOT(nameOwnerChanged(QString, QString, QString))))
                log().warning("Couldn't follow who joins the bus; senders are looked up as their notifications arrive.");
            // On failure this stays false, and the next observe() tries again.
            bus_->subscribed = bus_->thread->listen(QString(), objectPath, interfaceName, memberName,
                                                    SLOT(posted(QDBusMessage)), QStringList(), signature);
            if (!bus_->subscribed)
                log().warning("Couldn't observe notifications: {}",
                              bus_->connection->lastError().message().toStdString());
            // After this round trip the bus has handled the subscriptions, so a notification
            // posted once observe() has returned isn't missed.
            syncWithBus(*bus_->connection);
        }
    }
    // Registered even if subscribing failed; a later successful attempt then serves this callback
    // too.
    return local_->observe(std::move(name), std::move(callback));
}

} // namespace ovra

#include "DistributedNotifications.moc"
