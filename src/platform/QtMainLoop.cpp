#include "platform/QtMainLoop.h"

#include "platform/LoopQueues.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <glib.h>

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

} // namespace

namespace {

// The loop whose passes GLib's poll reports, and the poll it wraps.
QtMainLoop* polledLoop = nullptr;
GPollFunc originalPoll = nullptr;

} // namespace

// The dispatcher's connections that report the passes, or the wrapped poll of GLib's context.
struct QtMainLoop::Passes {
    QMetaObject::Connection awake, aboutToBlock;
    GMainContext* context = nullptr;
    ~Passes()
    {
        QObject::disconnect(awake);
        QObject::disconnect(aboutToBlock);
        if (context) {
            g_main_context_set_poll_func(context, originalPoll);
            polledLoop = nullptr;
        }
    }
};

QtMainLoop::QtMainLoop() : posts_(std::make_unique<QObject>()) { bindToCurrentThread(); }

QtMainLoop::~QtMainLoop()
{
    endLoopQueues(*this);
    passes_.reset();
    posts_.reset();
    if (MainLoop::hasMain() && &MainLoop::main() == this)
        MainLoop::setMain(nullptr);
}

void QtMainLoop::post(std::function<void()> callback)
{
    context(); // the same error as the timers' without an application
    QMetaObject::invokeMethod(posts_.get(), std::move(callback), Qt::QueuedConnection);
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
    return makeThreadQueue(std::move(name));
}

SystemTime QtMainLoop::now() const { return std::chrono::system_clock::now(); }

int QtMainLoop::run() { return QCoreApplication::exec(); }

void QtMainLoop::quit(int code) { QCoreApplication::exit(code); }

void QtMainLoop::runFor(Duration duration)
{
    QEventLoop nested;
    QTimer::singleShot(milliseconds(duration), Qt::PreciseTimer, &nested, &QEventLoop::quit);
    nested.exec();
}

void QtMainLoop::passesObserved()
{
    if (passes_)
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance(context()->thread());
    if (!dispatcher)
        return;
    passes_ = std::make_unique<Passes>();
    // GLib's dispatcher (Qt's default here) says "about to block" before an iteration that both
    // waits and then runs the timers and sockets, and "awake" only for iterations that don't wait:
    // its signals leave the work out. The wait itself is the context's poll, so a pass ends when
    // the poll begins and begins when it returns, as the run loop's after-waiting and
    // before-waiting activities are.
    if (dispatcher->inherits("QEventDispatcherGlib") && !polledLoop) {
        passes_->context = g_main_context_default();
        polledLoop = this;
        originalPoll = g_main_context_get_poll_func(passes_->context);
        g_main_context_set_poll_func(passes_->context, [](GPollFD* fds, guint count, gint timeout) -> gint {
            QtMainLoop* loop = polledLoop;
            if (loop)
                loop->passEnded();
            gint result = originalPoll(fds, count, timeout);
            if (loop)
                loop->passBegan();
            return result;
        });
        return;
    }
    // Direct: the dispatcher's signals come on this thread, in the middle of its pass.
    passes_->awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] { passBegan(); },
                                      Qt::DirectConnection);
    passes_->aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                                             [this] { passEnded(); }, Qt::DirectConnection);
}

} // namespace ovra
