#pragma once

// Pixel buffers of large surfaces kept for reuse once their images go (internal to the toolkit),
// so a surface made every frame (a redrawn layer, a shadow, a blur's result) lands on memory
// already mapped instead of being mapped, faulted in and handed back anew each time.

#include <QImage>

namespace ovra {

class SurfacePool {
public:
    // A premultiplied ARGB image of that size (at least 1×1) whose pixels are not cleared. Large
    // ones reuse a buffer given back by an image of about that size when one is kept. Any thread.
    static QImage take(int width, int height);
    // Frees the buffers kept unused, as once nothing has been drawn for a while (an overlay closed).
    // Any thread.
    static void releaseKept();

    // Buffers of at least this many bytes are kept; below, the allocator already reuses them.
    static constexpr qsizetype smallest = 64 * 1024;
    // At most this many bytes are kept unused (three full-screen surfaces of 1920×1080); past it the
    // oldest buffers are freed. What is kept counts in the overlay's memory while it shows.
    static constexpr qsizetype keptBytes = 24 * 1024 * 1024;

    // While it lives, up to `bytes` are kept unused instead, and all of it is freed when it ends: for
    // a burst of renders that each draw more full-size surfaces than keptBytes holds (a recording).
    // Any thread; one at a time.
    class KeptForBurst {
    public:
        explicit KeptForBurst(qsizetype bytes);
        ~KeptForBurst();
        KeptForBurst(const KeptForBurst&) = delete;
        KeptForBurst& operator=(const KeptForBurst&) = delete;
    };
};

} // namespace ovra
