/*
 * Hands closures to Qt's global thread pool and blocks until they are done. The closures capture
 * this stack frame by reference, which holds only because neither function returns before its
 * semaphore has been released for each job. Exceptions cross back as an exception_ptr.
 */
#include "ui/InlineFills.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <mutex>

namespace ovra {

void withFillsInLine(const std::function<void()>& draw)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // A pool thread waiting for another could wait forever once the pool is full.
    if (!pool || pool->contains(QThread::currentThread())) {
        draw();
        return;
    }
    QSemaphore done;
    std::exception_ptr failure;
    pool->start([&] {
        try {
            draw();
        } catch (...) {
            failure = std::current_exception();
        }
        done.release();
    });
    done.acquire();
    if (failure)
        std::rethrow_exception(failure);
}

void runAtOnce(std::span<const std::function<void()>> tasks)
{
    if (tasks.empty())
        return;
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore done;
    std::mutex failing;
    std::exception_ptr failure;
    auto run = [&](const std::function<void()>& task) {
        try {
            task();
        } catch (...) {
            std::lock_guard lock(failing);
            if (!failure)
                failure = std::current_exception();
        }
    };
    int started = 0;
    for (const std::function<void()>& task : tasks.subspan(1)) {
        // A refused task runs here at once, before the next is offered.
        if (pool && pool->tryStart([&run, &done, &task] {
                run(task);
                done.release();
            }))
            ++started;
        else
            run(task);
    }
    run(tasks.front());
    // With nothing started this acquires 0 and returns immediately.
    done.acquire(started);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ovra
