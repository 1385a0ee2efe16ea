#include "platform/GestureThread.h"

#include "platform/EventThread.h"
#include "platform/Log.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace ovra {

namespace {
Log log("gestures");
}

struct GestureThread::Loop {
    int epoll = -1;
    int wake = -1;
    // The event thread, which the loop shares with the bus connections' receivers: the epoll
    // descriptor is one more descriptor its event loop watches.
    std::shared_ptr<QThread> thread;
    QObject* context = nullptr;  // lives on the thread
    std::thread::id id;          // the thread's, set before shared() returns

    std::mutex lock; // guards jobs, sources and nextID
    std::deque<std::function<void()>> jobs;
    std::map<int, std::shared_ptr<std::function<void()>>> sources;
    std::map<int, int> fds; // source id → descriptor
    int nextID = 1;
    // Held while a source's callback runs, so a removal from another thread waits for it.
    std::mutex dispatching;

    // Runs on the thread when the epoll descriptor is readable.
    void dispatch()
    {
        epoll_event events[16];
        int n = epoll_wait(epoll, events, 16, 0);
        if (n < 0) {
            if (errno != EINTR)
                log.error("the gesture loop can't wait: epoll_wait failed ({})", errno);
            return;
        }
        for (int i = 0; i < n; ++i) {
            int id = int(events[i].data.u32);
            if (id == 0) {
                std::uint64_t count;
                (void)::read(wake, &count, sizeof count);
                runJobs();
                continue;
            }
            std::lock_guard<std::mutex> busy(dispatching);
            std::shared_ptr<std::function<void()>> callback;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (auto it = sources.find(id); it != sources.end())
                    callback = it->second;
            }
            if (callback)
                (*callback)();
        }
    }

    void runJobs()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

GestureThread& GestureThread::shared()
{
    // Made once even when first asked for from several threads; the others wait for it here.
    static GestureThread* thread = new GestureThread();
    return *thread;
}

GestureThread::GestureThread() : loop_(std::make_unique<Loop>())
{
    loop_->epoll = epoll_create1(EPOLL_CLOEXEC);
    loop_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u32 = 0;
    if (loop_->epoll < 0 || loop_->wake < 0 || epoll_ctl(loop_->epoll, EPOLL_CTL_ADD, loop_->wake, &wakeEvent) != 0)
        log.error("the gesture loop can't be made ({})", errno);
    Loop* loop = loop_.get();
    loop->thread = sharedEventThread();
    loop->context = new QObject;
    loop->context->moveToThread(loop->thread.get());
    auto watch = [loop] {
        loop->id = std::this_thread::get_id();
        auto* notifier = new QSocketNotifier(loop->epoll, QSocketNotifier::Read, loop->context);
        QObject::connect(notifier, &QSocketNotifier::activated, loop->context, [loop] { loop->dispatch(); });
    };
    // Waits until the thread watches, so the id is known; never made on the thread itself, whose
    // users start it from elsewhere.
    QMetaObject::invokeMethod(loop->context, watch, Qt::BlockingQueuedConnection);
}

// The shared thread lives until the process ends; it is never destroyed.
GestureThread::~GestureThread() = default;

void GestureThread::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> hold(loop_->lock);
        loop_->jobs.push_back(std::move(job));
    }
    std::uint64_t one = 1;
    (void)::write(loop_->wake, &one, sizeof one);
}

int GestureThread::addSource(int fd, std::function<void()> readable)
{
    int id;
    {
        std::lock_guard<std::mutex> hold(loop_->lock);
        id = loop_->nextID++;
        loop_->sources[id] = std::make_shared<std::function<void()>>(std::move(readable));
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = std::uint32_t(id);
    if (epoll_ctl(loop_->epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        log.warning("a gesture source was refused ({})", errno);
        std::lock_guard<std::mutex> hold(loop_->lock);
        loop_->sources.erase(id);
        return 0;
    }
    std::lock_guard<std::mutex> hold(loop_->lock);
    loop_->fds[id] = fd;
    return id;
}

void GestureThread::removeSource(int id)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(loop_->lock);
        loop_->sources.erase(id);
        if (auto it = loop_->fds.find(id); it != loop_->fds.end()) {
            fd = it->second;
            loop_->fds.erase(it);
        }
    }
    if (fd >= 0)
        epoll_ctl(loop_->epoll, EPOLL_CTL_DEL, fd, nullptr);
    // A callback already running on the thread finishes before this returns.
    if (!isCurrent()) {
        std::lock_guard<std::mutex> wait(loop_->dispatching);
    }
}

bool GestureThread::isCurrent() const { return std::this_thread::get_id() == loop_->id; }

std::thread::id GestureThread::id() const { return loop_->id; }

} // namespace ovra
