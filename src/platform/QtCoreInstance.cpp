#include "platform/QtCoreInstance.h"

#include <QCoreApplication>

#include <mutex>

namespace ovra {

void ensureQtCoreInstance()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ovra";
    static char* argv[] = {name, nullptr};
    // Lives for the rest of the process, as an application object does.
    new QCoreApplication(argc, argv);
}

} // namespace ovra
