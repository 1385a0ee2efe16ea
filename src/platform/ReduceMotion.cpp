/*
 * Tracks whether animations should be reduced, from the desktop's enable-animations setting as the
 * settings portal reports it. A reader on a bus thread asks for the value once and then follows
 * change signals. It posts results to the main loop, where the state is updated and observers are
 * told of real changes. The value starts as false and stays so without a session bus or a usable
 * answer.
 */
#include "platform/ReduceMotion.h"

#include "platform/BusThread.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <atomic>

namespace ovra {

namespace {

const char* const portalService = "org.freedesktop.portal.Desktop";
const char* const portalPath = "/org/freedesktop/portal/desktop";
const char* const settingsInterface = "org.freedesktop.portal.Settings";
const char* const gnomeInterface = "org.gnome.desktop.interface";
const char* const animationsKey = "enable-animations";
constexpr int callTimeoutMs = 5000;

const Log& log()
{
    static const Log instance("motion");
    return instance;
}

// Portals of version 1 answer Read with the value wrapped in a second variant.
QVariant unwrapped(QVariant value)
{
    // A loop, so a value comes out plain whether it was wrapped once, twice or not at all.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// Whether motion is to be reduced, from a value of enable-animations; none for a value of another type.
std::optional<bool> reduceFrom(const QVariant& value)
{
    QVariant plain = unwrapped(value);
    if (plain.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    // The setting says that animations are on, the result that they are to be reduced: true gives
    // false.
    return !plain.toBool();
}

// Lives on the bus thread: reads the setting and follows its changes.
class PortalReader : public QObject {
    Q_OBJECT
public:
    PortalReader(QDBusConnection connection, std::function<void(bool)> deliver)
        : connection_(std::move(connection)), deliver_(std::move(deliver))
    {
    }

    // Blocks the bus thread for up to callTimeoutMs for each call, which is why it isn't run on
    // the main thread.
    void readNow()
    {
        QDBusMessage reply = call("ReadOne");
        // Older portals don't have ReadOne. Just that error leads to Read; another one, such as a
        // missing portal, goes on to the check below.
        if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod))
            reply = call("Read");
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
            log().debug("No reduce-motion choice from the settings portal ({}); animations stay on.",
                        reply.errorMessage().toStdString());
            return;
        }
        if (auto reduce = reduceFrom(reply.arguments().at(0)))
            deliver_(*reduce);
    }

public slots:
    void settingChanged(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        // The signal carries namespace, key and value and is sent for other settings too, so
        // anything but this one key is passed over.
        if (arguments.size() != 3 || arguments[0].toString() != gnomeInterface || arguments[1].toString() != animationsKey)
            return;
        if (auto reduce = reduceFrom(arguments[2]))
            deliver_(*reduce);
    }

private:
    QDBusMessage call(const char* method)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        message << QString(gnomeInterface) << QString(animationsKey);
        return connection_.call(message, QDBus::Block, callTimeoutMs);
    }

    QDBusConnection connection_;
    std::function<void(bool)> deliver_;
};

} // namespace

// Main-thread side: the value and who listens for it.
struct ReduceMotion::State {
    // Atomic, so isOn() can read it without a lock.
    std::atomic<bool> reduce{false};
    Signal<bool> changed;

    void set(bool value)
    {
        // exchange returns the old value, so observers hear of differences alone: a first answer
        // of false matches the starting value and calls nobody.
        if (reduce.exchange(value) != value)
            changed(value);
    }
};

struct ReduceMotion::Bus {
    std::unique_ptr<BusThread> thread;
    PortalReader* reader = nullptr;  // lives on the thread
};

ReduceMotion& ReduceMotion::shared()
{
    static ReduceMotion instance;
    return instance;
}

ReduceMotion::ReduceMotion() : ReduceMotion(Options{}) {}

ReduceMotion::ReduceMotion(Options options) : state_(std::make_shared<State>())
{
    std::string reason;
    auto thread = BusThread::open("ovra-motion", options.busAddress, reason);
    if (!thread) {
        // The object stays usable without a bus: isOn() gives false, and observers can still be
        // connected.
        log().info("There's no D-Bus session bus, so animations stay on ({}).", reason);
        return;
    }
    auto bus = std::make_unique<Bus>();
    std::weak_ptr<State> weak = state_;
    // The callback runs on the bus thread. It holds the state weakly and checks it in the posted
    // part, because the owner may be gone by then, and it drops the value when there is no main
    // loop to post to.
    bus->reader = new PortalReader(thread->connection(), [weak](bool reduce) {
        if (!MainLoop::hasMain())
            return;
        MainLoop::main().post([weak, reduce] {
            if (auto state = weak.lock())
                state->set(reduce);
        });
    });
    thread->start(bus->reader);
    // Follow changes before the first read, so none falls between the two.
    thread->listen(portalService, portalPath, settingsInterface, "SettingChanged", SLOT(settingChanged(QDBusMessage)));
    // Runs on the reader's thread, so constructing this object doesn't wait for the portal's
    // answer.
    QMetaObject::invokeMethod(bus->reader, [reader = bus->reader] { reader->readNow(); });
    bus->thread = std::move(thread);
    bus_ = std::move(bus);
}

ReduceMotion::~ReduceMotion() = default;

bool ReduceMotion::isOn() const { return state_->reduce; }

Subscription ReduceMotion::observe(std::function<void(bool)> observer)
{
    return state_->changed.connect(std::move(observer));
}

} // namespace ovra

#include "ReduceMotion.moc"
