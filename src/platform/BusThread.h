#pragma once

#include <QtCore/qcontainerfwd.h>

#include <memory>
#include <optional>
#include <string>

class QDBusConnection;
class QObject;

namespace ovra {

// A private connection to the session bus (the system bus, or the bus at an address) whose signals are received off
// the main thread, on the process's event thread (sharedEventThread). The receiver lives on that
// thread; going away disconnects what it listens to, deletes it there, lets go of the thread and
// only then closes the connection.
class BusThread {
public:
    // Null when there is no bus; `reason` then says why. `name`, with a count, names the connection.
    static std::unique_ptr<BusThread> open(const char* name, const std::optional<std::string>& address,
                                           std::string& reason);
    // The same on the system bus.
    static std::unique_ptr<BusThread> openSystem(const char* name, std::string& reason);
    ~BusThread();
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    QDBusConnection& connection();

    // Moves `receiver` onto the event thread; it is deleted there, or here once the thread has stopped.
    void start(QObject* receiver);
    // Connects a bus signal to a slot of the receiver; false when the bus refused. The second form
    // also matches the signal's arguments and signature.
    bool listen(const QString& service, const QString& path, const QString& interface, const QString& member,
                const char* slot);
    bool listen(const QString& service, const QString& path, const QString& interface, const QString& member,
                const char* slot, const QStringList& arguments, const QString& signature);

private:
    struct State;
    static std::unique_ptr<BusThread> connect(const char* name, const std::optional<std::string>& address, bool system,
                                              std::string& reason);
    explicit BusThread(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ovra
