#include "platform/QtMainLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ovra {

namespace {

QObject* context()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        throw std::logic_error("the Qt main loop needs a QCoreApplication");
    return app;
}

int milliseconds(Duration d)
{
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return int(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max()));
}

class ThreadQueue final : public SerialQueue {
public:
    explicit ThreadQueue(std::string name) : name_(std::move(name)), thread_([this] { loop(); }) {}
    ~ThreadQueue() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void async(std::function<void()> job) override
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    void drain() override
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                if (stopping_)
                    return;
                continue;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

QtMainLoop::QtMainLoop() { bindToCurrentThread(); }

QtMainLoop::~QtMainLoop()
{
    if (MainLoop::hasMain() && &MainLoop::main() == this)
        MainLoop::setMain(nullptr);
}

void QtMainLoop::post(std::function<void()> callback)
{
    QMetaObject::invokeMethod(context(), std::move(callback), Qt::QueuedConnection);
}

Timer QtMainLoop::after(Duration delay, std::function<void()> callback)
{
    auto state = makeTimerState();
    auto* timer = new QTimer(context());
    timer->setSingleShot(true);
    timer->setTimerType(delay < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, callback = std::move(callback)] {
        timer->deleteLater();
        if (timerCancelled(state))
            return;
        finishTimer(state);
        callback();
    });
    timer->start(milliseconds(delay));
    return Timer(state);
}

Timer QtMainLoop::every(Duration interval, std::function<void()> callback)
{
    auto state = makeTimerState();
    auto* timer = new QTimer(context());
    timer->setTimerType(interval < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, callback = std::move(callback)] {
        if (timerCancelled(state)) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        callback();
    });
    timer->start(std::max(1, milliseconds(interval)));
    return Timer(state);
}

FdWatch QtMainLoop::watchReadable(int fd, std::function<void()> callback)
{
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback = std::move(callback)] { callback(); });
    QPointer<QSocketNotifier> guard(notifier);
    return FdWatch(makeWatchState([guard] {
        if (guard) {
            guard->setEnabled(false);
            guard->deleteLater();
        }
    }));
}

std::unique_ptr<SerialQueue> QtMainLoop::makeSerialQueue(std::string name)
{
    return std::make_unique<ThreadQueue>(std::move(name));
}

SystemTime QtMainLoop::now() const { return std::chrono::system_clock::now(); }

int QtMainLoop::run() { return QCoreApplication::exec(); }

void QtMainLoop::quit(int code) { QCoreApplication::exit(code); }

} // namespace ovra
