#include "ui/Blur.h"
#include "ui/QtBridge.h"
#include "ui/SurfacePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using namespace ovra;

// A surface on a buffer given back by an image of the same size starts transparent, and a blur
// whose buffers held other pixels gives the same result as on fresh memory.
TEST(SurfacePool, ReusedBuffersHoldNothingOfTheirLastImage)
{
    // Small surfaces are cleared in the cache, large ones past it.
    for (QSize size : {QSize(300, 200), QSize(1201, 803)}) {
        const uchar* bits = nullptr;
        {
            QImage dirty = SurfacePool::take(size.width(), size.height());
            std::memset(dirty.bits(), 0xab, std::size_t(dirty.sizeInBytes()));
            bits = dirty.constBits();
        }
        QImage clean = makeSurface(size.width(), size.height());
        EXPECT_EQ(clean.constBits(), bits) << "the buffer is reused";
        for (int y = 0; y < clean.height(); ++y)
            for (int x = 0; x < clean.width(); ++x)
                ASSERT_EQ(clean.pixel(x, y), 0u) << x << "," << y;
    }

    QImage source = makeSurface(400, 300);
    {
        QPainter p(&source);
        p.fillRect(100, 80, 150, 90, QColor(200, 40, 90, 180));
    }
    QImage first = gaussianBlur(source, 12).copy();
    for (int i = 0; i < 3; ++i) {
        QImage garbage = SurfacePool::take(source.width(), source.height());
        std::memset(garbage.bits(), 0x5c, std::size_t(garbage.sizeInBytes()));
    }
    EXPECT_TRUE(gaussianBlur(source, 12) == first);
}

// A burst keeps every buffer of a frame that draws more full-size surfaces than the pool keeps at
// other times.
TEST(SurfacePool, ABurstKeepsAFramesSurfacesAndFreesThemAfter)
{
    constexpr int surfaces = 6; // 55 MB at 1920 × 1200, more than the pool keeps outside a burst
    auto frame = [] {
        std::vector<QImage> drawn;
        for (int i = 0; i < surfaces; ++i)
            drawn.push_back(SurfacePool::take(1920, 1200));
        std::set<const uchar*> bits;
        for (const QImage& image : drawn)
            bits.insert(image.constBits());
        return bits;
    };
    auto reused = [](const std::set<const uchar*>& before, const std::set<const uchar*>& after) {
        int n = 0;
        for (const uchar* b : after)
            n += int(before.count(b));
        return n;
    };
    SurfacePool::releaseKept();
    SurfacePool::KeptForBurst burst(qsizetype(surfaces) * 1920 * 1200 * 4);
    std::set<const uchar*> first = frame();
    EXPECT_EQ(reused(first, frame()), surfaces) << "every surface of the frame before is reused";
}
