/*
 * Reads and commands MPRIS media players over D-Bus. A read or command builds a message, sends it
 * through Bus::call(), which blocks for the reply, and turns a failure into false or an empty
 * result; replies from player names also pass through tell() to the answer observer. Change
 * signals take the other way: ChangeReceiver hears them on the bus thread, stale identities are
 * dropped, and the name is posted to the main loop, where changed_ tells the observers. bus_ stays
 * null when no bus could be opened, so reads and commands test it first. Bus::mutex guards the
 * identities and the observer.
 */
#include "platform/MediaPlayers.h"

#include "platform/BusThread.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace ovra {

namespace {

const char* const objectPath = "/org/mpris/MediaPlayer2";
const char* const rootInterface = "org.mpris.MediaPlayer2";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";
const char* const busService = "org.freedesktop.DBus";
const char* const busPath = "/org/freedesktop/DBus";
constexpr double microseconds = 1e6;

const Log& log()
{
    static const Log instance("music");
    return instance;
}

// A map nested in a reply arrives as a QDBusArgument still to be demarshalled, for which toMap()
// alone would give an empty map.
QVariantMap asMap(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// Takes off one layer of D-Bus variant; a plain or invalid value passes through as it is.
QVariant unwrapped(const QVariant& value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

std::string text(const QVariant& value) { return value.toString().toStdString(); }

// A missing value and an empty string both give nullopt.
std::optional<std::string> optionalText(const QVariant& value)
{
    std::string s = text(value);
    if (s.empty())
        return std::nullopt;
    return s;
}

// Takes a list still to be demarshalled, a single string or a ready string list: "A" and "B" give
// "A, B", and no value gives an empty string.
std::string joined(const QVariant& value)
{
    QStringList list;
    if (value.canConvert<QDBusArgument>())
        list = qdbus_cast<QStringList>(value.value<QDBusArgument>());
    else if (value.metaType().id() == QMetaType::QString)
        list = {value.toString()};
    else
        list = value.toStringList();
    return list.join(", ").toStdString();
}

// Any other text, a missing property's empty one included, counts as Stopped.
MediaPlayers::Status status(const QString& s)
{
    if (s == "Playing")
        return MediaPlayers::Status::Playing;
    if (s == "Paused")
        return MediaPlayers::Status::Paused;
    return MediaPlayers::Status::Stopped;
}

// 2500000 gives 2.5; a negative, non-numeric or non-finite value gives 0.
double seconds(const QVariant& micro)
{
    bool ok = false;
    double v = micro.toDouble(&ok);
    return ok && std::isfinite(v) ? std::max(v, 0.0) / microseconds : 0;
}

// Lives on the bus thread; hears property changes and players coming and going.
class ChangeReceiver : public QObject {
    Q_OBJECT
public:
    explicit ChangeReceiver(std::function<void(std::string)> changed) : changed_(std::move(changed)) {}

public slots:
    // The service of a received signal is its sender's unique name, such as ":1.42", so this path
    // doesn't match the prefix and leaves the cached identities alone.
    void propertiesChanged(const QDBusMessage& message) { changed_(message.service().toStdString()); }
    void nameOwnerChanged(const QString& name, const QString&, const QString&)
    {
        // The bus announces owner changes for all its names, so those that aren't players are
        // dropped here.
        if (name.startsWith(MediaPlayers::prefix))
            changed_(name.toStdString());
    }

private:
    std::function<void(std::string)> changed_;
};

} // namespace

struct MediaPlayers::Bus {
    QDBusConnection* connection = nullptr;  // the thread's
    ChangeReceiver* receiver = nullptr;  // lives on the thread
    int timeout = 2000;
    mutable std::mutex mutex;
    std::map<std::string, std::string> identities;  // by bus name, until its owner changes

    std::function<void(Answer)> answers;  // under `mutex`

    // Only calls addressed to a player's name are told to the observer; questions to the bus
    // itself, such as ListNames, are not.
    QDBusMessage call(QDBusMessage message) const
    {
        QDBusMessage reply = connection->call(message, QDBus::Block, timeout);
        if (message.service().startsWith(MediaPlayers::prefix))
            tell(reply);
        return reply;
    }

    void tell(const QDBusMessage& reply) const
    {
        std::optional<Answer> answer;
        if (reply.type() == QDBusMessage::ReplyMessage)
            answer = Answer::Taken;
        else if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == "org.freedesktop.DBus.Error.AccessDenied")
            answer = Answer::Refused;
        if (!answer)
            return;
        // The observer is copied under the lock and called outside it, so it may itself call
        // setAnswerObserver() without deadlocking on the mutex.
        std::function<void(Answer)> observer;
        {
            std::lock_guard lock(mutex);
            observer = answers;
        }
        if (observer)
            observer(*answer);
    }

    QDBusMessage method(const std::string& name, const char* interface, const char* member) const
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromStdString(name), objectPath, interface, member);
        m.setAutoStartService(false);  // a player that isn't running stays so
        return m;
    }

    bool succeeded(const QDBusMessage& reply) const { return reply.type() == QDBusMessage::ReplyMessage; }

    bool set(const std::string& name, const char* property, const QVariant& value) const
    {
        QDBusMessage m = method(name, propertiesInterface, "Set");
        // Properties.Set takes its value as a variant, so the value is wrapped; a bare one would
        // go out under its own type and not match the signature.
        m << QString(playerInterface) << QString(property) << QVariant::fromValue(QDBusVariant(value));
        return succeeded(call(m));
    }

    // Last, so it goes first: the receiver stops before the members it uses.
    std::unique_ptr<BusThread> thread;
};

MediaPlayers& MediaPlayers::shared()
{
    // Kept to the very end: at exit its queue's loop may be gone, and its bus thread must not be
    // joined from a static destructor.
    static MediaPlayers* players = new MediaPlayers();
    return *players;
}

MediaPlayers::MediaPlayers() : MediaPlayers(Options{}) {}

MediaPlayers::MediaPlayers(Options options)
{
    std::string reason;
    auto thread = BusThread::open("ovra-players", options.busAddress, reason);
    if (!thread) {
        log().info("There's no session bus, so no media players can be read ({}).", reason);
        return;
    }
    auto bus = std::make_unique<Bus>();
    bus->connection = &thread->connection();
    bus->timeout = int(options.timeout.count());
    // Held weakly because a change already posted to the main loop can outlive this object; it
    // then finds no signal and does nothing.
    std::weak_ptr<Signal<const std::string&>> changed = changed_;
    Bus* raw = bus.get();
    bus->receiver = new ChangeReceiver([changed, raw](std::string player) {
        // A new owner of the same name may be another program, so its identity must be asked for
        // again. This comes before the main loop test, so the cache stays right even when nobody
        // can be told.
        if (player.rfind(prefix, 0) == 0) {
            std::lock_guard lock(raw->mutex);
            raw->identities.erase(player);
        }
        if (!MainLoop::hasMain())
            return;
        MainLoop::main().post([changed, player] {
            if (auto signal = changed.lock())
                signal->send(player);
        });
    });
    thread->start(bus->receiver);
    bool ok = thread->listen(QString(), objectPath, propertiesInterface, "PropertiesChanged",
                             SLOT(propertiesChanged(QDBusMessage)));
    // The call stands left of && so that it runs even after an earlier failure. A failed
    // subscription only costs change reports: bus_ is still set below, and reads and commands go
    // on.
    ok = thread->listen(QString(), objectPath, playerInterface, "Seeked", SLOT(propertiesChanged(QDBusMessage))) && ok;
    ok = thread->listen(busService, busPath, busService, "NameOwnerChanged",
                        SLOT(nameOwnerChanged(QString, QString, QString))) && ok;
    if (!ok)
        log().warning("Couldn't follow the media players' changes: {}",
                      thread->connection().lastError().message().toStdString());
    bus->thread = std::move(thread);
    bus_ = std::move(bus);
}

MediaPlayers::~MediaPlayers()
{
    // Comes while bus_ still exists, since the members are destroyed only after this body; without
    // a first use there is no queue.
    if (queue_)
        queue_->drain();
}

bool MediaPlayers::connected() const { return bus_ != nullptr; }

void MediaPlayers::setAnswerObserver(std::function<void(Answer)> observer)
{
    // Without a bus no call is made, so there would be nothing to observe and the observer is
    // dropped.
    if (!bus_)
        return;
    std::lock_guard lock(bus_->mutex);
    bus_->answers = std::move(observer);
}

SerialQueue& MediaPlayers::queue()
{
    if (!queue_)
        queue_ = MainLoop::main().makeSerialQueue(queueName);
    return *queue_;
}

// ListNames gives every name on the bus, unique ones included, hence the filter. A failed call
// gives an empty list, just as having no players does.
std::vector<std::string> MediaPlayers::names() const
{
    std::vector<std::string> out;
    if (!bus_)
        return out;
    QDBusMessage reply = bus_->call(QDBusMessage::createMethodCall(busService, busPath, busService, "ListNames"));
    if (!bus_->succeeded(reply) || reply.arguments().isEmpty())
        return out;
    for (const QString& n : reply.arguments().first().toStringList())
        if (n.startsWith(prefix))
            out.push_back(n.toStdString());
    return out;
}

// Asks the bus and not the player, so a player that hangs can't delay the answer. A failed call
// also gives false.
bool MediaPlayers::running(const std::string& name) const
{
    if (!bus_)
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(busService, busPath, busService, "NameHasOwner");
    m << QString::fromStdString(name);
    QDBusMessage reply = bus_->call(m);
    return bus_->succeeded(reply) && !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

// Fetches the player's properties in one GetAll, then the identity, which belongs to the root
// interface, in a second call unless it's cached. An uncached read can thus block for two
// time-outs, 4 s with the default of 2000 ms.
std::optional<MediaPlayers::Reading> MediaPlayers::read(const std::string& name) const
{
    if (!bus_)
        return std::nullopt;
    QDBusMessage m = bus_->method(name, propertiesInterface, "GetAll");
    m << QString(playerInterface);
    QDBusMessage reply = bus_->call(m);
    if (!bus_->succeeded(reply) || reply.arguments().isEmpty())
        return std::nullopt;
    // A property the player leaves out becomes an invalid QVariant, which the conversions below
    // turn into empty text, false or 0.
    QVariantMap p = asMap(reply.arguments().first());
    Reading r;
    r.busName = name;
    r.status = status(unwrapped(p.value("PlaybackStatus")).toString());
    // Metadata is a map inside a variant inside the map, so both it and its entries are unwrapped
    // again.
    QVariantMap meta = asMap(unwrapped(p.value("Metadata")));
    r.title = text(unwrapped(meta.value("xesam:title")));
    r.artist = joined(unwrapped(meta.value("xesam:artist")));
    r.album = text(unwrapped(meta.value("xesam:album")));
    r.artUrl = optionalText(unwrapped(meta.value("mpris:artUrl")));
    r.url = optionalText(unwrapped(meta.value("xesam:url")));
    QVariant track = unwrapped(meta.value("mpris:trackid"));
    // An object path doesn't convert to text by toString(), so it's taken out by its own type; a
    // track id sent as a plain string goes the other way.
    if (track.canConvert<QDBusObjectPath>() && !track.value<QDBusObjectPath>().path().isEmpty())
        r.trackId = track.value<QDBusObjectPath>().path().toStdString();
    else
        r.trackId = optionalText(track);
    r.duration = seconds(unwrapped(meta.value("mpris:length")));
    r.position = seconds(unwrapped(p.value("Position")));
    r.shuffle = unwrapped(p.value("Shuffle")).toBool();
    QVariant loop = unwrapped(p.value("LoopStatus"));
    // Without the property, Reading's default of "None" stands.
    if (loop.isValid())
        r.loopStatus = loop.toString().toStdString();
    bool ok = false;
    double volume = unwrapped(p.value("Volume")).toDouble(&ok);
    // 1.3 becomes 1 and a value that isn't a number becomes 0.
    r.volume = ok && std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0;
    r.canControl = unwrapped(p.value("CanControl")).toBool();
    r.canPlay = unwrapped(p.value("CanPlay")).toBool();
    r.canPause = unwrapped(p.value("CanPause")).toBool();
    r.canGoNext = unwrapped(p.value("CanGoNext")).toBool();
    r.canGoPrevious = unwrapped(p.value("CanGoPrevious")).toBool();
    r.canSeek = unwrapped(p.value("CanSeek")).toBool();

    {
        // The lock ends before the call below: tell() takes the same mutex within call(), so
        // holding it there would deadlock.
        std::lock_guard lock(bus_->mutex);
        auto known = bus_->identities.find(name);
        if (known != bus_->identities.end()) {
            r.identity = known->second;
            return r;
        }
    }
    QDBusMessage get = bus_->method(name, propertiesInterface, "Get");
    get << QString(rootInterface) << QString("Identity");
    QDBusMessage answer = bus_->call(get);
    // Only a successful answer is cached; after a failure the identity stays empty and the next
    // read asks again.
    if (bus_->succeeded(answer) && !answer.arguments().isEmpty()) {
        r.identity = text(unwrapped(answer.arguments().first()));
        std::lock_guard lock(bus_->mutex);
        bus_->identities[name] = r.identity;
    }
    return r;
}

// True means that the player replied without an error, not that playback changed. The same holds
// for the commands below.
bool MediaPlayers::playPause(const std::string& name) const
{
    return bus_ && bus_->succeeded(bus_->call(bus_->method(name, playerInterface, "PlayPause")));
}

bool MediaPlayers::play(const std::string& name) const
{
    return bus_ && bus_->succeeded(bus_->call(bus_->method(name, playerInterface, "Play")));
}

bool MediaPlayers::next(const std::string& name) const
{
    return bus_ && bus_->succeeded(bus_->call(bus_->method(name, playerInterface, "Next")));
}

bool MediaPlayers::previous(const std::string& name) const
{
    return bus_ && bus_->succeeded(bus_->call(bus_->method(name, playerInterface, "Previous")));
}

bool MediaPlayers::setShuffle(const std::string& name, bool on) const
{
    return bus_ && bus_->set(name, "Shuffle", QVariant(on));
}

// The status goes out as given; refusing an unknown one is left to the player.
bool MediaPlayers::setLoopStatus(const std::string& name, const std::string& status) const
{
    return bus_ && bus_->set(name, "LoopStatus", QVariant(QString::fromStdString(status)));
}

// Jumps to a place in the given track, which must be an object path: 12.5 s is sent as 12500000
// and a negative time as 0. The 64-bit integer is the type MPRIS asks for.
bool MediaPlayers::setPosition(const std::string& name, const std::string& trackId, double at) const
{
    if (!bus_ || !std::isfinite(at))
        return false;
    QDBusMessage m = bus_->method(name, playerInterface, "SetPosition");
    m << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(trackId)))
      << qlonglong(std::llround(std::max(at, 0.0) * microseconds));
    return bus_->succeeded(bus_->call(m));
}

// Moves relative to the current position, so the sign is kept: -5 s is sent as -5000000.
bool MediaPlayers::seek(const std::string& name, double offset) const
{
    if (!bus_ || !std::isfinite(offset))
        return false;
    QDBusMessage m = bus_->method(name, playerInterface, "Seek");
    m << qlonglong(std::llround(offset * microseconds));
    return bus_->succeeded(bus_->call(m));
}

bool MediaPlayers::setVolume(const std::string& name, double level) const
{
    // clamp() would let a NaN through, so it's turned away here.
    if (!bus_ || !std::isfinite(level))
        return false;
    return bus_->set(name, "Volume", QVariant(std::clamp(level, 0.0, 1.0)));
}

bool MediaPlayers::openUri(const std::string& name, const std::string& uri) const
{
    if (!bus_)
        return false;
    QDBusMessage m = bus_->method(name, playerInterface, "OpenUri");
    m << QString::fromStdString(uri);
    return bus_->succeeded(bus_->call(m));
}

// Connecting works without a bus too, but the observer then hears nothing, as only the bus
// receiver's callback sends changed_.
Subscription MediaPlayers::observe(std::function<void(const std::string& name)> observer)
{
    return changed_->connect(std::move(observer));
}

} // namespace ovra

#include "MediaPlayers.moc"
