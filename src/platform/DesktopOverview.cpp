/*
 * Keeps one flag in step with a property of the desktop's shell. The constructor opens a bus
 * thread, puts a ShellReader on it, subscribes to changes and then queues a first read. Both the
 * read and the change signals go through boolFrom and the deliver callback into the shared atomic,
 * which isOpen() reads without touching the bus.
 */
#include "platform/DesktopOverview.h"

#include "platform/BusThread.h"
#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace ovra {

namespace {

const char* const shellService = "org.gnome.Shell";
const char* const shellPath = "/org/gnome/Shell";
const char* const shellInterface = "org.gnome.Shell";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";
const char* const overviewProperty = "OverviewActive";
constexpr int callTimeoutMs = 5000;

std::optional<bool> boolFrom(QVariant value)
{
    // The reply to Get wraps the value in a D-Bus variant, while a value from the change map can
    // come already unwrapped; the loop copes with both.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    // Checks the type because toBool would also turn numbers and strings into an answer.
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

// Lives on the bus thread: reads the property and follows its changes.
class ShellReader : public QObject {
    Q_OBJECT
public:
    ShellReader(QDBusConnection connection, std::function<void(bool)> deliver)
        : connection_(std::move(connection)), deliver_(std::move(deliver))
    {
    }

    void readNow()
    {
        QDBusMessage message = QDBusMessage::createMethodCall(shellService, shellPath, propertiesInterface, "Get");
        message << QString(shellInterface) << QString(overviewProperty);
        // Blocks the bus thread, not the caller of isOpen(), for at most callTimeoutMs.
        QDBusMessage reply = connection_.call(message, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
            Log("swipe").debug("No overview state from the desktop's shell ({})", reply.errorMessage().toStdString());
            // The flag keeps its value, so a desktop without this property stays at closed.
            return;
        }
        if (auto open = boolFrom(reply.arguments().at(0)))
            deliver_(*open);
    }

public slots:
    void propertiesChanged(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        // The signal is shared by all interfaces at the path, and its first argument says whose
        // properties changed.
        if (arguments.size() < 2 || arguments[0].toString() != shellInterface)
            return;
        QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
        if (auto it = changed.find(overviewProperty); it != changed.end())
            if (auto open = boolFrom(*it))
                deliver_(*open);
    }

private:
    QDBusConnection connection_;
    std::function<void(bool)> deliver_;
};

} // namespace

// Atomic because the bus thread writes it while other threads read it.
struct DesktopOverview::State {
    std::atomic<bool> open{false};
};

struct DesktopOverview::Bus {
    std::unique_ptr<BusThread> thread;
};

DesktopOverview::DesktopOverview(Options options) : state_(std::make_shared<State>())
{
    std::string reason;
    auto thread = BusThread::open("ovra-overview", options.busAddress, reason);
    // Without a bus, bus_ stays empty and isOpen() keeps answering false.
    if (!thread)
        return;
    // Weak, so a value delivered while the object is going away finds no state and is dropped.
    std::weak_ptr<State> weak = state_;
    auto* reader = new ShellReader(thread->connection(), [weak](bool open) {
        if (auto state = weak.lock())
            state->open = open;
    });
    thread->start(reader);
    // Follow changes before the first read, so none falls between the two.
    thread->listen(shellService, shellPath, propertiesInterface, "PropertiesChanged", SLOT(propertiesChanged(QDBusMessage)));
    // Queued to the reader's thread, so the constructor doesn't wait for the shell; until the
    // reply arrives the overview counts as closed.
    QMetaObject::invokeMethod(reader, [reader] { reader->readNow(); });
    bus_ = std::make_unique<Bus>();
    // The thread must be kept here, or it would end with the constructor.
    bus_->thread = std::move(thread);
}

// Defaulted here because deleting Bus needs its full definition. bus_ is declared after state_ and
// so is destroyed before it.
DesktopOverview::~DesktopOverview() = default;

bool DesktopOverview::isOpen() const { return state_->open; }

} // namespace ovra

#include "DesktopOverview.moc"
