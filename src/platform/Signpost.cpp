/*
 * Writes named begin and end events to a trace file while tracing is on, and returns after one
 * atomic check while it is off. begin() hands out an id that end() writes again, which pairs the
 * two events. The flag is read without a lock, but the file pointer is used only under the mutex.
 */
#include "platform/Signpost.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ovra::Signpost {

namespace {

std::atomic<bool> enabled{false};
std::atomic<uint64_t> nextId{1};
std::mutex fileMutex;
std::FILE* traceFile = nullptr;

struct EnvironmentStart {
    EnvironmentStart()
    {
        if (const char* path = std::getenv("OVRA_TRACE"); path && *path)
            traceTo(path);
    }
};
// Stands below the flag, mutex and file its constructor uses, since objects in one source file are
// initialized in order.
EnvironmentStart environmentStart;

void write(const char* phase, const char* name, uint64_t id)
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(fileMutex);
    // Tracing may have stopped between the caller's check and this lock.
    if (!traceFile)
        return;
    std::fprintf(traceFile,
                 "{\"name\":\"%s\",\"cat\":\"PointsOfInterest\",\"ph\":\"%s\",\"id\":%llu,\"ts\":%lld,"
                 "\"pid\":%d,\"tid\":%zu},\n",
                 name, phase, (unsigned long long)id, (long long)us, int(::getpid()),
                 std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000);
    std::fflush(traceFile);
}

} // namespace

bool tracing() { return enabled.load(std::memory_order_relaxed); }

void traceTo(const char* path)
{
    std::lock_guard lock(fileMutex);
    if (traceFile) {
        std::fclose(traceFile);
        traceFile = nullptr;
    }
    if (path && *path) {
        traceFile = std::fopen(path, "w");
        if (traceFile)
            std::fputs("[\n", traceFile);
    }
    enabled = traceFile != nullptr;
}

State begin(const char* name)
{
    if (!tracing())
        return {};
    State state{nextId++};
    write("b", name, state.id);
    return state;
}

void end(const char* name, State state)
{
    // An id of 0 marks an interval begun while tracing was off, so its end is left out too.
    if (tracing() && state.id)
        write("e", name, state.id);
}

} // namespace ovra::Signpost
