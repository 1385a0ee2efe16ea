#include "platform/SystemSignals.h"

#include "platform/Log.h"
#include <QDBusConnection>
#include <QObject>

namespace ovra {

int ManualSignal::listen(Handler handler)
{
    int id = next_++;
    handlers_[id] = std::move(handler);
    return id;
}

void ManualSignal::unlisten(int id) { handlers_.erase(id); }

void ManualSignal::fire()
{
    auto copy = handlers_;
    for (auto& [id, handler] : copy)
        if (handler)
            handler();
}

namespace {

// Receives logind's PrepareForSleep signal; calls onWake when the argument is false (resumed).
class WakeReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void()> onWake;

public slots:
    void prepareForSleep(bool goingToSleep)
    {
        if (!goingToSleep && onWake)
            onWake();
    }
};

class LogindWakeSignal final : public SystemSignal {
public:
    LogindWakeSignal()
    {
        receiver_.onWake = [this] { relay_.fire(); };
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected() ||
            !bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         "PrepareForSleep", &receiver_, SLOT(prepareForSleep(bool))))
            Log("wake").warning("No logind on the system bus; wake-ups won't start a refresh");
    }

    int listen(Handler handler) override { return relay_.listen(std::move(handler)); }
    void unlisten(int id) override { relay_.unlisten(id); }

private:
    WakeReceiver receiver_;
    ManualSignal relay_;
};

} // namespace

std::unique_ptr<SystemSignal> makeWakeSignal() { return std::make_unique<LogindWakeSignal>(); }

} // namespace ovra

#include "SystemSignals.moc"
