/*
 * Talks to BlueZ over D-Bus to list, connect, pair and discover Bluetooth devices. The first
 * operation that needs the bus opens it, and device operations look up the object path by address
 * in a fresh object list before calling. Signals take another route: the receiver hands them to
 * added and changed, which update a cache of records under a lock and send copies to subscribers.
 * Pairing requests reach an exported agent object, which asks the callback given to setAgent.
 * Errors travel as D-Bus error names, with an empty string for success.
 */
#include "platform/BluetoothBus.h"

#include "platform/BusThread.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QVariantMap>

#include <map>

namespace ovra {

namespace {

const QString bluez = "org.bluez";
const QString deviceInterface = "org.bluez.Device1";
const QString adapterInterface = "org.bluez.Adapter1";
const QString propertiesInterface = "org.freedesktop.DBus.Properties";
const QString objectManager = "org.freedesktop.DBus.ObjectManager";
const QString agentPath = "/com/quillmore/ovra/bluetooth/agent";
// Blocking calls hold the calling thread for up to this long; the two longer limits go to
// asynchronous calls.
constexpr int callLimitMs = 2000;
constexpr int connectLimitMs = 25000; // the caller's 20 s decide
constexpr int pairLimitMs = 60000;

Log log("bluetooth");

using Interfaces = QMap<QString, QVariantMap>;
using Managed = QMap<QDBusObjectPath, Interfaces>;

// An absent key gives nullopt, so merge can tell "not mentioned" from "empty".
std::optional<std::string> text(const QVariantMap& p, const char* key)
{
    auto it = p.find(key);
    if (it == p.end())
        return std::nullopt;
    return it->toString().toStdString();
}

// Overwrites just the fields the map mentions, so it serves full property maps and partial change
// signals alike. A map holding only Connected = true sets connected and leaves the address, names
// and paired flag as they were.
void merge(BluetoothDeviceRecord& r, const QVariantMap& p)
{
    if (auto a = text(p, "Address"))
        r.address = *a;
    if (auto n = text(p, "Name"))
        r.name = n;
    if (auto a = text(p, "Alias"))
        r.alias = a;
    if (p.contains("Class"))
        r.deviceClass = p.value("Class").toUInt();
    if (p.contains("Paired"))
        r.paired = p.value("Paired").toBool();
    if (p.contains("Connected"))
        r.connected = p.value("Connected").toBool();
}

// Must not return an empty string, because callers read that as success.
std::string errorName(const QDBusMessage& m)
{
    std::string name = m.errorName().toStdString();
    return name.empty() ? "org.freedesktop.DBus.Error.Failed" : name;
}

// Receives BlueZ's signals and watches pending calls, on the bus's event thread.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Both have to be set before signals are delivered: the slots call them unchecked, and an
    // empty std::function throws.
    std::function<void(const QDBusMessage&)> onAdded, onChanged;

    // Has to run on the receiver's own thread, since the watcher becomes its child and Qt wants
    // parent and child on the same thread. callDevice posts it there.
    void watch(const QDBusPendingCall& call, BluetoothBus::Reply done)
    {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done] {
            QDBusMessage reply = watcher->reply();
            // The watcher is still emitting its signal here, so it is deleted later from the event
            // loop, not on the spot.
            watcher->deleteLater();
            // An empty string tells the caller that the call succeeded; otherwise it gets the
            // D-Bus error name.
            done(reply.type() == QDBusMessage::ErrorMessage ? errorName(reply) : std::string());
        });
    }

public Q_SLOTS:
    void added(const QDBusMessage& m) { onAdded(m); }
    void changed(const QDBusMessage& m) { onChanged(m); }
};

// Our Agent1: refuses every code; accepts an authorization when the owner says so.
class AgentObject : public QDBusVirtualObject {
public:
    std::function<std::string(const QString& path)> addressOf;
    std::mutex lock;
    BluetoothBus::Agent agent;

    // Describes the interface to callers that introspect it. handleMessage doesn't consult this
    // text, so a change to one needs a matching change to the other.
    QString introspect(const QString&) const override
    {
        return "<interface name=\"org.bluez.Agent1\"><method name=\"Release\"/><method name=\"Cancel\"/>"
               "<method name=\"RequestPinCode\"><arg type=\"o\" direction=\"in\"/><arg type=\"s\" direction=\"out\"/></method>"
               "<method name=\"DisplayPinCode\"><arg type=\"o\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
               "<method name=\"RequestPasskey\"><arg type=\"o\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
               "<method name=\"DisplayPasskey\"><arg type=\"o\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/><arg type=\"q\" direction=\"in\"/></method>"
               "<method name=\"RequestConfirmation\"><arg type=\"o\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/></method>"
               "<method name=\"RequestAuthorization\"><arg type=\"o\" direction=\"in\"/></method>"
               "<method name=\"AuthorizeService\"><arg type=\"o\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
               "</interface>";
    }

    // Sends the reply itself and returns true to say the message is dealt with; false leaves other
    // interfaces to QtDBus.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override
    {
        if (m.interface() != "org.bluez.Agent1")
            return false;
        // A member left out of this map is rejected, apart from Release and Cancel below.
        // AuthorizeService is such a case, although the introspection text lists it.
        static const std::map<QString, BluetoothAgentRequest> requests = {
            {"RequestPinCode", BluetoothAgentRequest::PinCode},
            {"DisplayPinCode", BluetoothAgentRequest::DisplayPinCode},
            {"RequestPasskey", BluetoothAgentRequest::Passkey},
            {"DisplayPasskey", BluetoothAgentRequest::DisplayPasskey},
            {"RequestConfirmation", BluetoothAgentRequest::Confirmation},
            {"RequestAuthorization", BluetoothAgentRequest::Authorization},
        };
        auto it = requests.find(m.member());
        // Refusal is the starting point: an unknown member, a call without arguments or an unset
        // callback leaves it at false.
        bool accepted = false;
        if (it != requests.end() && !m.arguments().isEmpty()) {
            QString path = qvariant_cast<QDBusObjectPath>(m.arguments().at(0)).path();
            BluetoothBus::Agent answer;
            {
                // The callback is copied under the lock and run after it is released, so a slow
                // answer doesn't block setAgent, and a callback that calls setAgent doesn't
                // deadlock.
                std::lock_guard hold(lock);
                answer = agent;
            }
            // The address is looked up only when a callback is set, as the lookup may need a
            // blocking call.
            accepted = answer && answer(it->second, addressOf(path));
        }
        // These two are notices with nothing to decide, so they are simply acknowledged.
        if (m.member() == "Release" || m.member() == "Cancel")
            accepted = true;
        connection.send(accepted ? m.createReply() : m.createErrorReply("org.bluez.Error.Rejected", "Refused by Ovra"));
        return true;
    }
};

// Keeps no device list for its operations: paths and adapters are asked for anew each time, so
// they follow devices that come and go. The known_ cache serves the signals and the agent's
// address lookup.
class BlueZBus final : public BluetoothBus {
public:
    explicit BlueZBus(std::optional<std::string> address) : address_(std::move(address)) {}
    ~BlueZBus() override
    {
        if (bus_ && agentRegistered_)
            bus_->connection().unregisterObject(agentPath);
    }

    // nullopt means BlueZ couldn't be asked; an empty list means it answered and has no devices.
    std::optional<std::vector<BluetoothDeviceRecord>> devices() override
    {
        auto managed = objects();
        if (!managed)
            return std::nullopt;
        std::vector<BluetoothDeviceRecord> list;
        for (auto it = managed->begin(); it != managed->end(); ++it)
            if (it->contains(deviceInterface)) {
                BluetoothDeviceRecord r;
                merge(r, it->value(deviceInterface));
                list.push_back(std::move(r));
            }
        return list;
    }

    // One powered adapter is enough for On. With two adapters, the first off and the second on,
    // the loop notes Off and then returns On; Missing remains when there is no adapter or no
    // answer.
    BluetoothRadio radio() override
    {
        auto managed = objects();
        if (!managed)
            return BluetoothRadio::Missing;
        BluetoothRadio radio = BluetoothRadio::Missing;
        for (const Interfaces& interfaces : *managed)
            if (interfaces.contains(adapterInterface)) {
                if (interfaces.value(adapterInterface).value("Powered").toBool())
                    return BluetoothRadio::On;
                radio = BluetoothRadio::Off;
            }
        return radio;
    }

    // Tries the adapters in turn and stops at the first that accepts, returning an empty string.
    // If all refuse, the last one's error is returned.
    std::string powerOn() override
    {
        auto managed = objects();
        if (!managed)
            return "org.freedesktop.DBus.Error.ServiceUnknown";
        // Stays the answer when the object list holds no adapter.
        std::string error = "org.bluez.Error.NotAvailable";
        for (auto it = managed->begin(); it != managed->end(); ++it) {
            if (!it->contains(adapterInterface))
                continue;
            QDBusMessage m = QDBusMessage::createMethodCall(bluez, it.key().path(), propertiesInterface, "Set");
            // Properties.Set takes its value as a D-Bus variant, so the bool is wrapped; a bare
            // bool would give the message the wrong signature.
            m.setArguments({adapterInterface, QString("Powered"), QVariant::fromValue(QDBusVariant(true))});
            QDBusMessage reply = bus()->connection().call(m, QDBus::Block, callLimitMs);
            if (reply.type() != QDBusMessage::ErrorMessage)
                return {};
            error = errorName(reply);
        }
        return error;
    }

    bool connect(const std::string& address, Reply done, std::string& refused) override
    {
        return callDevice(address, "Connect", connectLimitMs, std::move(done), refused);
    }

    // True means the request was sent, not that the device has disconnected: the reply isn't
    // watched. False means the address has no known device.
    bool disconnect(const std::string& address) override
    {
        std::optional<QString> path = pathOf(address);
        if (!path)
            return false;
        QDBusMessage m = QDBusMessage::createMethodCall(bluez, *path, deviceInterface, "Disconnect");
        bus()->connection().asyncCall(m, connectLimitMs);
        return true;
    }

    bool pair(const std::string& address, Reply done, std::string& refused) override
    {
        return callDevice(address, "Pair", pairLimitMs, std::move(done), refused);
    }

    void cancelPairing(const std::string& address) override
    {
        if (std::optional<QString> path = pathOf(address))
            bus()->connection().asyncCall(QDBusMessage::createMethodCall(bluez, *path, deviceInterface, "CancelPairing"),
                                          callLimitMs);
    }

    // Succeeds as soon as one adapter starts, leaving the rest alone; otherwise it returns the
    // last adapter's error.
    std::string startDiscovery() override
    {
        std::vector<QString> adapters = adapterPaths();
        if (adapters.empty())
            return "org.bluez.Error.NotReady";
        std::string error;
        for (const QString& path : adapters) {
            QDBusMessage filter = QDBusMessage::createMethodCall(bluez, path, adapterInterface, "SetDiscoveryFilter");
            // Limits the search to classic Bluetooth, leaving out Low Energy. The filter's reply
            // is ignored, so an adapter that refuses it is still asked to start discovery.
            filter.setArguments({QVariantMap{{"Transport", QString("bredr")}}});
            bus()->connection().call(filter, QDBus::Block, callLimitMs);
            QDBusMessage reply = bus()->connection().call(
                QDBusMessage::createMethodCall(bluez, path, adapterInterface, "StartDiscovery"), QDBus::Block, callLimitMs);
            if (reply.type() != QDBusMessage::ErrorMessage)
                return {};
            error = errorName(reply);
        }
        return error;
    }

    // Asks all adapters, because startDiscovery doesn't record which one accepted. Errors from
    // those that weren't searching are ignored.
    void stopDiscovery() override
    {
        for (const QString& path : adapterPaths())
            bus()->connection().call(QDBusMessage::createMethodCall(bluez, path, adapterInterface, "StopDiscovery"),
                                     QDBus::Block, callLimitMs);
    }

    // Fills the cache with the devices BlueZ already has before subscribing. Change signals carry
    // only the changed properties and changed() drops unknown paths, so without this an older
    // device's changes would go unreported. The devices found here aren't themselves sent to the
    // subscriber.
    Subscription watchDevices(std::function<void(const BluetoothDeviceRecord&)> seen) override
    {
        // Without a bus the subscription is still valid, but no signal will feed it.
        if (!bus())
            return seen_.connect(std::move(seen));
        if (auto managed = objects()) {
            std::lock_guard hold(lock_);
            for (auto it = managed->begin(); it != managed->end(); ++it)
                if (it->contains(deviceInterface))
                    merge(known_[it.key().path()], it->value(deviceInterface));
        }
        return seen_.connect(std::move(seen));
    }

    // A non-empty callback registers the agent with BlueZ and an empty one withdraws it. Replacing
    // one callback with another just swaps the stored function, with no call to BlueZ.
    bool setAgent(Agent agent) override
    {
        BusThread* b = bus();
        if (!b)
            return false;
        // Read before the move below, after which the parameter's state can't be relied on.
        bool wanted = bool(agent);
        {
            // Stored before registration, so a request that arrives right after it finds the
            // callback in place.
            std::lock_guard hold(agent_->lock);
            agent_->agent = std::move(agent);
        }
        QDBusConnection& c = b->connection();
        if (wanted && !agentRegistered_) {
            // The object is exported before BlueZ hears of its path, so it can already answer when
            // the first request comes.
            if (!c.registerVirtualObject(agentPath, agent_))
                return false;
            QDBusMessage m = QDBusMessage::createMethodCall(bluez, "/org/bluez", "org.bluez.AgentManager1", "RegisterAgent");
            // This capability declares that codes can be both shown and entered, so BlueZ may send
            // different kinds of request; handleMessage decides on each.
            m.setArguments({QVariant::fromValue(QDBusObjectPath(agentPath)), QString("KeyboardDisplay")});
            QDBusMessage reply = c.call(m, QDBus::Block, callLimitMs);
            if (reply.type() == QDBusMessage::ErrorMessage) {
                log.warning("Couldn't register the pairing agent: {}", reply.errorName().toStdString());
                // Undoes the export, so that a later setAgent can start over from the same state.
                c.unregisterObject(agentPath);
                return false;
            }
            // Set only once both the export and BlueZ's registration have succeeded.
            agentRegistered_ = true;
        } else if (!wanted && agentRegistered_) {
            QDBusMessage m = QDBusMessage::createMethodCall(bluez, "/org/bluez", "org.bluez.AgentManager1", "UnregisterAgent");
            m.setArguments({QVariant::fromValue(QDBusObjectPath(agentPath))});
            // The reply is ignored, since the local object is withdrawn either way.
            c.call(m, QDBus::Block, callLimitMs);
            c.unregisterObject(agentPath);
            agentRegistered_ = false;
        }
        return true;
    }

private:
    // Opened on first use, on the caller's thread (the Bluetooth queue).
    BusThread* bus()
    {
        std::lock_guard hold(open_);
        if (bus_ || tried_)
            return bus_.get();
        // Set before the attempt, so a failed open isn't repeated: later calls get null at once
        // and the warning is logged a single time.
        tried_ = true;
        std::string reason;
        // A given address selects that bus; without one the system bus is used.
        bus_ = address_ ? BusThread::open("ovra-bluetooth", address_, reason) : BusThread::openSystem("ovra-bluetooth", reason);
        if (!bus_) {
            log.warning("No system bus for Bluetooth: {}", reason);
            return nullptr;
        }
        receiver_ = new Receiver;
        // The handlers are in place before start and listen, because a signal may arrive as soon
        // as those have run.
        receiver_->onAdded = [this](const QDBusMessage& m) { added(m); };
        receiver_->onChanged = [this](const QDBusMessage& m) { changed(m); };
        agent_ = new AgentObject;
        // Qt wants parent and child on the same thread, so this is done before the receiver is
        // handed to the bus thread. The agent is then deleted along with it.
        agent_->setParent(receiver_);
        agent_->addressOf = [this](const QString& path) { return addressOf(path); };
        bus_->start(receiver_);
        bus_->listen(bluez, "/", objectManager, "InterfacesAdded", SLOT(added(QDBusMessage)));
        // Each device emits this signal from its own object path, hence the empty path here;
        // changed() takes the path from the message.
        bus_->listen(bluez, "", propertiesInterface, "PropertiesChanged", SLOT(changed(QDBusMessage)),
                     {deviceInterface}, "sa{sv}as");
        return bus_.get();
    }

    // Makes a blocking round trip on each call and returns a snapshot: object path to interface
    // name to properties. No bus, an error, a timeout or an empty reply gives nullopt.
    std::optional<Managed> objects()
    {
        BusThread* b = bus();
        if (!b)
            return std::nullopt;
        QDBusMessage reply = b->connection().call(
            QDBusMessage::createMethodCall(bluez, "/", objectManager, "GetManagedObjects"), QDBus::Block, callLimitMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        Managed managed;
        reply.arguments().at(0).value<QDBusArgument>() >> managed;
        return managed;
    }

    // Compares without regard to case, so "aa:bb:cc:00:11:22" finds "AA:BB:CC:00:11:22". If
    // several adapters know the same address, the first path in the map's order is taken.
    std::optional<QString> pathOf(const std::string& address)
    {
        auto managed = objects();
        if (!managed)
            return std::nullopt;
        QString wanted = QString::fromStdString(address);
        for (auto it = managed->begin(); it != managed->end(); ++it)
            if (it->contains(deviceInterface) &&
                it->value(deviceInterface).value("Address").toString().compare(wanted, Qt::CaseInsensitive) == 0)
                return it.key().path();
        return std::nullopt;
    }

    // An empty result covers both no adapters and no answer from BlueZ.
    std::vector<QString> adapterPaths()
    {
        std::vector<QString> paths;
        if (auto managed = objects())
            for (auto it = managed->begin(); it != managed->end(); ++it)
                if (it->contains(adapterInterface))
                    paths.push_back(it.key().path());
        return paths;
    }

    // Has three outcomes: false when the address has no known device, true with `refused` filled
    // when the call failed at once, and true with `done` called later. In the first two, `done` is
    // never called.
    bool callDevice(const std::string& address, const char* method, int limitMs, Reply done, std::string& refused)
    {
        std::optional<QString> path = pathOf(address);
        if (!path)
            return false;
        QDBusPendingCall call =
            bus()->connection().asyncCall(QDBusMessage::createMethodCall(bluez, *path, deviceInterface, method), limitMs);
        if (call.isFinished() && call.isError()) {
            refused = errorName(call.reply());
            return true;
        }
        Receiver* r = receiver_;
        // Moves the watching to the receiver's thread, where the event loop delivers the reply.
        // The lambda holds its own copy of the pending call, so the call outlives this method.
        QMetaObject::invokeMethod(r, [r, call, done = std::move(done)] { r->watch(call, done); });
        return true;
    }

    // Answers from the cache where it can and otherwise asks BlueZ with a blocking call. An empty
    // string means the address couldn't be found out.
    std::string addressOf(const QString& path)
    {
        {
            // Held for the cache lookup alone; keeping it through the D-Bus call would stall
            // others that need the cache for up to two seconds.
            std::lock_guard hold(lock_);
            if (auto it = known_.find(path); it != known_.end() && !it->second.address.empty())
                return it->second.address;
        }
        QDBusMessage m = QDBusMessage::createMethodCall(bluez, path, propertiesInterface, "Get");
        m.setArguments({deviceInterface, QString("Address")});
        QDBusMessage reply = bus_->connection().call(m, QDBus::Block, callLimitMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString().toStdString();
    }

    // Objects without the device interface, such as adapters, are skipped. A path seen before is
    // merged into its existing record.
    void added(const QDBusMessage& m)
    {
        if (m.arguments().size() < 2)
            return;
        QString path = qvariant_cast<QDBusObjectPath>(m.arguments().at(0)).path();
        Interfaces interfaces;
        m.arguments().at(1).value<QDBusArgument>() >> interfaces;
        if (!interfaces.contains(deviceInterface))
            return;
        BluetoothDeviceRecord r;
        {
            std::lock_guard hold(lock_);
            merge(known_[path], interfaces.value(deviceInterface));
            r = known_[path];
        }
        // Sends a copy after releasing the lock, so a subscriber may call back into this class
        // without deadlocking on lock_.
        seen_.send(r);
    }

    void changed(const QDBusMessage& m)
    {
        if (m.arguments().size() < 2 || m.arguments().at(0).toString() != deviceInterface)
            return;
        QVariantMap changed = qdbus_cast<QVariantMap>(m.arguments().at(1));
        BluetoothDeviceRecord r;
        {
            std::lock_guard hold(lock_);
            auto it = known_.find(m.path());
            // The signal holds just the changes, so for an unknown path there would be no address
            // to report.
            if (it == known_.end())
                return;
            merge(it->second, changed);
            r = it->second;
        }
        // Announces a device once, however many of these keys changed. A change to Connected alone
        // updates the cache without an announcement. RSSI isn't stored by merge, but a new reading
        // still counts as a sighting.
        for (const char* key : {"RSSI", "Name", "Alias", "Class", "Paired"})
            if (changed.contains(key)) {
                seen_.send(r);
                return;
            }
    }

    std::optional<std::string> address_;
    // Guards the opening of the bus, so two first calls can't both open it; lock_ separately
    // guards known_.
    std::mutex open_;
    bool tried_ = false;
    std::unique_ptr<BusThread> bus_;
    Receiver* receiver_ = nullptr; // owned by the bus thread
    AgentObject* agent_ = nullptr; // the receiver's child
    bool agentRegistered_ = false;
    std::mutex lock_;
    std::map<QString, BluetoothDeviceRecord> known_; // by object path, for the signals
    Signal<const BluetoothDeviceRecord&> seen_;
};

} // namespace

// Opens nothing yet, so an unreachable bus shows up in the results of later calls, not here.
std::unique_ptr<BluetoothBus> makeBlueZBus(std::optional<std::string> address)
{
    return std::make_unique<BlueZBus>(std::move(address));
}

} // namespace ovra

#include "BlueZBus.moc"
