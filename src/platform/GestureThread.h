#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace ovra {

// Where trackpad gesture sources run: an epoll loop on the process's event thread
// (sharedEventThread) that calls back when a source's file descriptor is readable and runs jobs
// posted from any thread. Started on first use and kept until the process ends.
class GestureThread {
public:
    // The running loop; the first call (from any number of threads at once, never from the event
    // thread itself) starts it and waits until the thread watches it.
    static GestureThread& shared();

    // Runs the job soon on the thread. Safe from any thread.
    void post(std::function<void()> job);
    // Calls `readable` on the thread whenever `fd` can be read (level-triggered) until the source
    // is removed. The descriptor stays the caller's. Returns the source's id (0 when epoll refused
    // the descriptor). Safe from any thread.
    int addSource(int fd, std::function<void()> readable);
    // Once this returns the callback no longer runs (from the thread itself, a callback may
    // remove its own source). Safe from any thread.
    void removeSource(int id);

    bool isCurrent() const;
    std::thread::id id() const;

    ~GestureThread();
    GestureThread(const GestureThread&) = delete;
    GestureThread& operator=(const GestureThread&) = delete;

    struct Loop;

private:
    GestureThread();
    std::unique_ptr<Loop> loop_;
};

} // namespace ovra
