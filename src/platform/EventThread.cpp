/*
 * Hands out one running Qt thread through a weak reference, so the users alone keep it alive.
 */
#include "platform/EventThread.h"

#include "platform/QtCoreInstance.h"

#include <QThread>

#include <mutex>

namespace ovra {

std::shared_ptr<QThread> sharedEventThread()
{
    static std::mutex mutex;
    static std::weak_ptr<QThread> current;
    std::lock_guard lock(mutex);
    if (auto running = current.lock())
        return running;
    ensureQtCoreInstance();
    auto* thread = new QThread;
    thread->setObjectName("Ovra events");  // the system's name for the thread, too
    thread->start();
    std::shared_ptr<QThread> shared(thread, [](QThread* t) {
        // quit() only asks the event loop to end; deleting a QThread still running is fatal.
        t->quit();
        t->wait();
        delete t;
    });
    current = shared;
    return shared;
}

} // namespace ovra
