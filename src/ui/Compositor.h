#pragma once

#include "ui/Image.h"
#include "ui/Layer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;

namespace ovra {

class DamageTracker;
class FrameClock;

// Draws a layer tree with QPainter (raster). Each layer's contents are drawn once into a cache and
// drawn again only when they change; layers drawn as a group (opacity over sublayers, masks, blur,
// shadows, rounded clipping) keep the composited group too, so a frame where only positions,
// transforms and opacities change re-composites cached pixels. Main thread only.
class Compositor : public LayerHost {
public:
    explicit Compositor(FrameClock* clock = nullptr);
    ~Compositor() override;

    void setRoot(LayerRef root);
    const LayerRef& root() const { return root_; }

    // Draws the tree at a media time into `target` (device pixels = points × scale), writing every
    // pixel: nothing it held shows through, so it needs no clearing first (makeUnclearedSurface).
    // Ended animations are retired; while any still runs, the next frame is requested.
    void render(QImage& target, double scale, double mediaTime);
    // Draws only what changed since the last frame drawn into `target`, which must still hold that
    // frame, and returns the damaged device pixels. The first frame, and one at a new size or
    // scale, is whole; so is the next after a `render`.
    std::vector<Rect> renderDamaged(QImage& target, double scale, double mediaTime);
    // The same into a new image of `size` points.
    Image renderImage(Size size, double scale, double mediaTime);

    // Draws any tree (hosted elsewhere or not) without attaching to it: off-screen renders, captures.
    static Image renderTree(const LayerRef& tree, Size size, double scale, double mediaTime);
    // The same, written as a PNG file (the same tree and time give the same bytes).
    static bool writePng(const LayerRef& tree, Size size, double scale, double mediaTime, const std::string& path);
    // Leaf contents drawn by recent frames are kept (a bounded number of bytes) and taken by layers
    // drawn alike later, in any compositor on the main thread; this lets them go.
    static void forgetRecentContents();

    bool needsFrame() const { return needsFrame_; }
    void layerTreeNeedsFrame() override;

    struct Counters {
        std::uint64_t frames = 0;
        std::uint64_t contentsDrawn = 0; // layer contents (re)drawn into their caches
        std::uint64_t groupsDrawn = 0; // groups composited afresh
        std::uint64_t blurs = 0;
        std::uint64_t backdrops = 0; // material backdrops blurred afresh (counted in blurs too)
        std::uint64_t damagedPixels = 0; // device pixels redrawn by renderDamaged
    };
    const Counters& counters() const { return counters_; }

private:
    struct Impl;
    // Asks the clock for the next frame at the rate the running animations need.
    void animationNeedsFrame();
    void draw(QImage& target, Layer& root, double scale, double mediaTime);
    LayerRef root_;
    FrameClock* clock_;
    std::unique_ptr<DamageTracker> damage_;
    bool needsFrame_ = true;
    bool rendering_ = false;
    Counters counters_;
};

} // namespace ovra
