/*
 * Turns lock signals from D-Bus, or calls made by hand, into one boolean and a change signal. The
 * D-Bus variant installs its handlers, finds the session's object path, subscribes, and only then
 * reads the current state. Later messages pass through the receiver object, a sender check and
 * set(), which drops repeats. If the bus or the session can't be found, construction ends early
 * and the state stays false.
 */
#include "platform/SessionLock.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>

#include <unistd.h>

namespace ovra {

void ManualSessionLock::set(bool locked)
{
    if (locked_ == locked)
        return;
    // Stored before sending, so a handler that asks isLocked() already gets the new value.
    locked_ = locked;
    changed_.send(locked);
}

namespace {

const char* const logind = "org.freedesktop.login1";
const char* const sessionInterface = "org.freedesktop.login1.Session";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";

Log log("session");

class LockReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(const QDBusMessage&)> onLock, onUnlock, onProperties;

public Q_SLOTS:
    void lock(const QDBusMessage& m) { onLock(m); }
    void unlock(const QDBusMessage& m) { onUnlock(m); }
    void properties(const QDBusMessage& m) { onProperties(m); }
};

class LogindSessionLock final : public SessionLock {
public:
    explicit LogindSessionLock(const std::optional<std::string>& address)
        : bus_(address ? QDBusConnection::connectToBus(QString::fromStdString(*address), "ovra-session-lock")
                       : QDBusConnection::systemBus())
    {
        receiver_.onLock = [this](const QDBusMessage& m) {
            if (fromLogind(m))
                set(true);
        };
        receiver_.onUnlock = [this](const QDBusMessage& m) {
            if (fromLogind(m))
                set(false);
        };
        // The arguments are the interface, the changed values and the names of properties changed
        // without a value. LockedHint in the second sets the state directly; its name alone in the
        // third makes readHint() fetch it.
        receiver_.onProperties = [this](const QDBusMessage& m) {
            if (!fromLogind(m) || m.arguments().size() < 2 || m.arguments()[0].toString() != sessionInterface)
                return;
            QVariantMap changed = qdbus_cast<QVariantMap>(m.arguments()[1]);
            if (changed.contains("LockedHint"))
                set(changed.value("LockedHint").toBool());
            else if (m.arguments().size() > 2 && m.arguments()[2].toStringList().contains("LockedHint"))
                readHint();
        };
        if (!bus_.isConnected()) {
            log.warning("No system bus; the screen lock is not followed");
            return;
        }
        path_ = sessionPath();
        if (path_.isEmpty()) {
            log.warning("No logind session; the screen lock is not followed");
            return;
        }
        // Subscribed without a sender filter; every message is checked against logind's owner.
        bus_.connect("", path_, sessionInterface, "Lock", &receiver_, SLOT(lock(QDBusMessage)));
        bus_.connect("", path_, sessionInterface, "Unlock", &receiver_, SLOT(unlock(QDBusMessage)));
        bus_.connect("", path_, propertiesInterface, "PropertiesChanged", &receiver_,
                     SLOT(properties(QDBusMessage)));
        // Read after subscribing: a change between a read and a later subscription would go
        // unnoticed.
        readHint();
    }

    bool isLocked() const override { return locked_; }
    Subscription listen(Handler handler) override { return changed_.connect(std::move(handler)); }

private:
    // Compares the message's sender with the present owner, asked from the bus for each message,
    // so a restarted logind with a new connection name is still recognised.
    bool fromLogind(const QDBusMessage& m) const
    {
        auto owner = bus_.interface() ? bus_.interface()->serviceOwner(logind) : QDBusReply<QString>();
        if (owner.isValid() && !owner.value().isEmpty() && m.service() == owner.value())
            return true;
        log.warning("Ignored a session lock signal from {}, which does not own {}", m.service().toStdString(), logind);
        return false;
    }

    // Tries the session named in the environment, then the one this process belongs to. Each call
    // blocks for at most two seconds, and a failed one counts as an empty path.
    QString sessionPath()
    {
        auto call = [this](const char* method, const QVariantList& args) -> QString {
            QDBusMessage m = QDBusMessage::createMethodCall(logind, "/org/freedesktop/login1",
                                                            "org.freedesktop.login1.Manager", method);
            m.setArguments(args);
            QDBusReply<QDBusObjectPath> reply = bus_.call(m, QDBus::Block, 2000);
            return reply.isValid() ? reply.value().path() : QString();
        };
        QByteArray id = qgetenv("XDG_SESSION_ID");
        QString path = id.isEmpty() ? QString() : call("GetSession", {QString::fromUtf8(id)});
        if (path.isEmpty())
            path = call("GetSessionByPID", {quint32(getpid())});
        return path;
    }

    // A failed or timed-out call leaves the last known state as it was.
    void readHint()
    {
        QDBusMessage m = QDBusMessage::createMethodCall(logind, path_, propertiesInterface, "Get");
        m.setArguments({QString(sessionInterface), QString("LockedHint")});
        QDBusReply<QDBusVariant> reply = bus_.call(m, QDBus::Block, 2000);
        if (reply.isValid())
            set(reply.value().variant().toBool());
    }

    // A Lock signal followed by LockedHint turning true reaches the handlers as one change.
    void set(bool locked)
    {
        if (locked == locked_)
            return;
        locked_ = locked;
        changed_.send(locked);
    }

    QDBusConnection bus_;
    QString path_;
    LockReceiver receiver_;
    bool locked_ = false;
    Signal<bool> changed_;
};

} // namespace

std::unique_ptr<SessionLock> makeLogindSessionLock(std::optional<std::string> busAddress)
{
    return std::make_unique<LogindSessionLock>(busAddress);
}

} // namespace ovra

#include "SessionLock.moc"
