/*
 * Keeps used half-float textures for reuse, so that a render pass needn't allocate new ones each
 * time. `give` puts textures on a free list with the time, and `take` first weeds out the old
 * ones, then looks for an exact size and creates a texture only when there is none. The list is
 * changed under the lock, while GL deletion happens after it is released, so that slow driver
 * calls don't block other threads.
 */
#include "backgrounds/TexturePool.h"

#include "gpu/GpuContext.h"

#include <GLES3/gl3.h>

#include <atomic>
#include <chrono>

namespace ovra {

namespace {

// Seconds. Age is checked only in `take`, so an idle pool keeps its textures until the next call.
constexpr double maxAge = 60;
constexpr std::size_t maxFree = 24;

double steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<double (*)()> clock{steadyNow};

void release(const std::vector<PooledTexture>& textures)
{
    if (textures.empty() || !GpuContext::makeCurrent())
        return;
    for (const PooledTexture& t : textures)
        glDeleteTextures(1, &t.id);
}

} // namespace

TexturePool& TexturePool::shared()
{
    static TexturePool* pool = new TexturePool; // render threads may use it while the process exits
    return *pool;
}

void TexturePool::setClockForTesting(double (*now)())
{
    clock = now ? now : steadyNow;
}

PooledTexture TexturePool::take(int width, int height)
{
    std::vector<PooledTexture> old;
    PooledTexture found;
    {
        std::lock_guard guard(lock_);
        double now = clock.load()();
        std::vector<Entry> kept;
        for (Entry& e : free_) {
            if (now - e.at > maxAge)
                old.push_back(e.texture);
            else
                kept.push_back(e);
        }
        free_.swap(kept);
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            // Only the exact size will do, since the storage is immutable. Erasing the entry makes
            // the caller its sole holder until it is given back.
            if (it->texture.width == width && it->texture.height == height) {
                found = it->texture;
                free_.erase(it);
                break;
            }
        }
    }
    release(old);
    // GL never hands out the name 0, so 0 can stand for "nothing found".
    if (found.id)
        return found;
    if (width <= 0 || height <= 0 || !GpuContext::makeCurrent())
        return {};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &id);
        return {};
    }
    return {id, width, height};
}

void TexturePool::give(const std::vector<PooledTexture>& textures)
{
    std::vector<PooledTexture> dropped;
    {
        std::lock_guard guard(lock_);
        double now = clock.load()();
        for (const PooledTexture& t : textures)
            if (t.id)
                free_.push_back({t, now});
        // New entries go to the back and `take` keeps the order, so the front is the oldest: with
        // 26 free, the first two go.
        while (free_.size() > maxFree) {
            dropped.push_back(free_.front().texture);
            free_.erase(free_.begin());
        }
    }
    release(dropped);
}

void TexturePool::clear()
{
    std::vector<PooledTexture> all;
    {
        std::lock_guard guard(lock_);
        for (const Entry& e : free_)
            all.push_back(e.texture);
        free_.clear();
    }
    release(all);
}

int TexturePool::freeCount()
{
    std::lock_guard guard(lock_);
    return int(free_.size());
}

} // namespace ovra
