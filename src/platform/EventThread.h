#pragma once

#include <memory>

class QThread;

namespace ovra {

// The process's one thread for events read off the main thread, "Ovra events": the signals the
// private bus connections listen to (BusThread) and the touchpads' input (GestureThread). A Qt
// thread with its own event loop, started by the first user and ended when the last one lets go.
// The last user must not let go on the thread itself.
std::shared_ptr<QThread> sharedEventThread();

} // namespace ovra
