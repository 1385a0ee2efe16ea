#include "platform/SystemSignals.h"

#include "platform/Log.h"
#include <QDBusConnection>
#include <QObject>

namespace ovra {

Subscription ManualSignal::listen(Handler handler) { return fired_.connect(std::move(handler)); }

void ManualSignal::fire() { fired_.send(); }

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

    Subscription listen(Handler handler) override { return relay_.listen(std::move(handler)); }

private:
    WakeReceiver receiver_;
    ManualSignal relay_;
};

} // namespace

std::unique_ptr<SystemSignal> makeWakeSignal() { return std::make_unique<LogindWakeSignal>(); }

} // namespace ovra

#include "SystemSignals.moc"
