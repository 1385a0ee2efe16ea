#pragma once

#include <mutex>
#include <vector>

namespace ovra {

// A half-float (RGBA16F) texture of the share group, as the effect renderer's intermediate passes use.
struct PooledTexture {
    unsigned id = 0;
    int width = 0;
    int height = 0;
};

// The process's free intermediate textures, matched by size: a texture given back is taken again
// instead of allocating; one not taken for 60 s is released at the next take, and at most 24 are
// kept. Any thread with a GPU context.
class TexturePool {
public:
    static TexturePool& shared();

    // A free texture of the size, else a new one; none when it can't be made.
    PooledTexture take(int width, int height);
    void give(const std::vector<PooledTexture>& textures);
    // Releases every free texture (the overlay controller, after the last overlay window).
    void clear();

    int freeCount();
    // The clock the ages are measured on (seconds); tests move it.
    static void setClockForTesting(double (*now)());

private:
    struct Entry {
        PooledTexture texture;
        double at = 0;
    };
    std::mutex lock_;
    std::vector<Entry> free_;
};

} // namespace ovra
