#include "ui/InlineFills.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <exception>

namespace ovra {

void withFillsInLine(const std::function<void()>& draw)
{
    QThreadPool* pool = QThreadPool::globalInstance();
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

} // namespace ovra
