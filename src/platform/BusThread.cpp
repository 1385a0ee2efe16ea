/*
 * Opens private Qt D-Bus connections and has their signals delivered to a receiver object on the
 * shared event thread. Both ways of opening go through connect(), which yields an object only for
 * a connection that is up. start() has to come before listen(), which connects signals to the
 * receiver stored there. Accepted matches are remembered so that the destructor can undo them
 * before the receiver, the thread and the connection go, in that order.
 */
#include "platform/BusThread.h"

#include "platform/EventThread.h"
#include "platform/QtCoreInstance.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <vector>

namespace ovra {

struct BusThread::State {
    struct Match {
        QString service, path, interface, member;
        QStringList arguments;
        QString signature;
        // Kept as a bare pointer until the destructor disconnects, so the string must live that
        // long, as a SLOT() literal does.
        const char* slot;
    };

    // A share in the event thread; its use count tells the destructor whether others still need
    // the thread.
    std::shared_ptr<QThread> thread;
    QString connectionName;
    std::optional<QDBusConnection> connection;
    QObject* receiver = nullptr;
    std::vector<Match> matches;
};

BusThread::BusThread(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<BusThread> BusThread::open(const char* name, const std::optional<std::string>& address,
                                           std::string& reason)
{
    return connect(name, address, false, reason);
}

std::unique_ptr<BusThread> BusThread::openSystem(const char* name, std::string& reason)
{
    return connect(name, std::nullopt, true, reason);
}

std::unique_ptr<BusThread> BusThread::connect(const char* name, const std::optional<std::string>& address, bool system,
                                              std::string& reason)
{
    ensureQtCoreInstance();
    static std::atomic<int> count{0};
    // Qt keeps connections by name for the whole process, and a name already in use would give
    // back the existing connection. The count keeps them apart: two openings as "x" may become
    // "x-1" and "x-2".
    QString connectionName = QString("%1-%2").arg(name).arg(++count);
    QDBusConnection connection = address
                                     ? QDBusConnection::connectToBus(QString::fromStdString(*address), connectionName)
                                     : QDBusConnection::connectToBus(
                                           system ? QDBusConnection::SystemBus : QDBusConnection::SessionBus, connectionName);
    if (!connection.isConnected()) {
        reason = connection.lastError().message().toStdString();
        if (reason.empty())
            reason = "no address";
        // A failed attempt stays registered under its name too, so it is taken out here.
        QDBusConnection::disconnectFromBus(connectionName);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->connectionName = connectionName;
    state->connection = connection;
    return std::unique_ptr<BusThread>(new BusThread(std::move(state)));
}

BusThread::~BusThread()
{
    State& s = *state_;
    if (QObject* receiver = s.receiver) {
        for (const State::Match& m : s.matches)
            s.connection->disconnect(m.service, m.path, m.interface, m.member, m.arguments, m.signature, receiver,
                                     m.slot);
        // Waiting for the deletion ensures that no slot is still running when the connection
        // closes. The destructor therefore mustn't run on the event thread, which would wait for
        // itself forever.
        if (s.thread.use_count() > 1) {
            // Others still use the event thread: the receiver goes there.
            QMetaObject::invokeMethod(receiver, [receiver] { delete receiver; }, Qt::BlockingQueuedConnection);
        } else {
            // The last user stops the thread and deletes the receiver from here: a deletion asked of
            // the thread doesn't run once the application object has gone, as it has when a shared
            // instance ends at exit.
            s.thread.reset();
            delete receiver;
        }
    }
    s.thread.reset();
    // Our reference goes first, since Qt closes a connection only once no QDBusConnection object
    // refers to it.
    s.connection.reset();
    QDBusConnection::disconnectFromBus(s.connectionName);
}

QDBusConnection& BusThread::connection() { return *state_->connection; }

void BusThread::start(QObject* receiver)
{
    state_->receiver = receiver;
    state_->thread = sharedEventThread();
    // Qt lets an object be pushed only from the thread it lives on, and only without a parent, so
    // call this where the receiver was made.
    receiver->moveToThread(state_->thread.get());
}

bool BusThread::listen(const QString& service, const QString& path, const QString& interface, const QString& member,
                       const char* slot)
{
    return listen(service, path, interface, member, slot, QStringList(), QString());
}

bool BusThread::listen(const QString& service, const QString& path, const QString& interface, const QString& member,
                       const char* slot, const QStringList& arguments, const QString& signature)
{
    State& s = *state_;
    if (!s.connection->connect(service, path, interface, member, arguments, signature, s.receiver, slot))
        return false;
    s.matches.push_back({service, path, interface, member, arguments, signature, slot});
    return true;
}

} // namespace ovra
