#include "platform/SystemSignals.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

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

// Hears the wall clock being set: a timer on the real-time clock, far in the future, that the kernel
// cancels whenever the clock changes discontinuously (by hand, by NTP stepping it, by a new zone of
// the hardware clock).
class ClockSetWatch {
public:
    explicit ClockSetWatch(std::function<void()> onSet) : onSet_(std::move(onSet))
    {
        fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0 || !arm()) {
            Log("wake").warning("Can't watch the clock; a change of the time waits for the next refresh");
            return;
        }
        watch_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(watch_.get(), &QSocketNotifier::activated, watch_.get(), [this] { readable(); });
    }
    ~ClockSetWatch()
    {
        watch_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClockSetWatch(const ClockSetWatch&) = delete;
    ClockSetWatch& operator=(const ClockSetWatch&) = delete;

private:
    bool arm()
    {
        itimerspec far{};
        far.it_value.tv_sec = 8'000'000'000; // the 23rd century: it never expires
        return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
    }
    void readable()
    {
        std::uint64_t expirations = 0;
        ssize_t n = ::read(fd_, &expirations, sizeof expirations);
        if (n < 0 && errno == ECANCELED) {
            arm();
            onSet_();
        }
    }

    std::function<void()> onSet_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> watch_;
};

class LogindWakeSignal final : public SystemSignal {
public:
    LogindWakeSignal() : clock_([this] { relay_.fire(); })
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
    ManualSignal relay_;
    WakeReceiver receiver_;
    ClockSetWatch clock_;
};

} // namespace

std::unique_ptr<SystemSignal> makeWakeSignal() { return std::make_unique<LogindWakeSignal>(); }

} // namespace ovra

#include "SystemSignals.moc"
