#include "ui/SurfacePool.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include <sys/mman.h>

namespace ovra {

namespace {

struct Buffer {
    void* data;
    qsizetype bytes;
};

// Mapped directly rather than taken from the allocator: an unmapped buffer is back with the system
// at once, whichever thread drew into it, instead of waiting in an allocator's cache of that thread.
void* mapPages(qsizetype bytes)
{
    void* data = ::mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
}

void drop(Buffer* b)
{
    ::munmap(b->data, std::size_t(b->bytes));
    delete b;
}

struct Kept {
    std::mutex mutex;
    std::deque<Buffer*> free; // oldest first
    qsizetype bytes = 0;
    qsizetype limit = SurfacePool::keptBytes;
};

// Never destroyed: images may give their buffers back during exit.
Kept& kept()
{
    static Kept* pool = new Kept;
    return *pool;
}

void giveBack(void* info)
{
    auto* buffer = static_cast<Buffer*>(info);
    Kept& pool = kept();
    std::deque<Buffer*> dropped;
    {
        std::lock_guard lock(pool.mutex);
        pool.free.push_back(buffer);
        pool.bytes += buffer->bytes;
        while (pool.bytes > pool.limit && !pool.free.empty()) {
            dropped.push_back(pool.free.front());
            pool.bytes -= pool.free.front()->bytes;
            pool.free.pop_front();
        }
    }
    for (Buffer* b : dropped)
        drop(b);
}

} // namespace

void SurfacePool::releaseKept()
{
    Kept& pool = kept();
    std::deque<Buffer*> dropped;
    {
        std::lock_guard lock(pool.mutex);
        dropped.swap(pool.free);
        pool.bytes = 0;
    }
    for (Buffer* b : dropped)
        drop(b);
}

SurfacePool::KeptForBurst::KeptForBurst(qsizetype bytes)
{
    Kept& pool = kept();
    std::lock_guard lock(pool.mutex);
    pool.limit = bytes;
}

SurfacePool::KeptForBurst::~KeptForBurst()
{
    {
        Kept& pool = kept();
        std::lock_guard lock(pool.mutex);
        pool.limit = keptBytes;
    }
    releaseKept();
}

QImage SurfacePool::take(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    const qsizetype line = qsizetype(width) * 4;
    const qsizetype bytes = line * height;
    if (bytes < smallest)
        return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    Buffer* buffer = nullptr;
    {
        Kept& pool = kept();
        std::lock_guard lock(pool.mutex);
        // The newest that holds it without wasting more than a quarter (a group whose box grows by
        // a few rows each frame reuses one): its pages are the likeliest to be in the cache still.
        auto it = std::find_if(pool.free.rbegin(), pool.free.rend(),
                               [&](Buffer* b) { return b->bytes >= bytes && b->bytes - bytes <= bytes / 4; });
        if (it != pool.free.rend()) {
            buffer = *it;
            pool.bytes -= buffer->bytes;
            pool.free.erase(std::next(it).base());
        }
    }
    if (!buffer) {
        void* data = mapPages(bytes);
        if (!data)
            return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        buffer = new Buffer{data, bytes};
    }
    return QImage(static_cast<uchar*>(buffer->data), width, height, line, QImage::Format_ARGB32_Premultiplied,
                  giveBack, buffer);
}

} // namespace ovra
