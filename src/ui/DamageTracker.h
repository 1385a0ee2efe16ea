#pragma once

// What each layer drew in the last frame, so the next frame redraws and presents only the pixels
// that changed (internal to the toolkit).

#include "ui/LayerState.h"

#include <QRect>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace ovra {

class Layer;

// One layer's share of a frame: where it landed on the target and everything its pixels depend on.
struct DrawnLayer {
    std::weak_ptr<const Layer> layer; // tells a new layer at a reused address from the old one
    QRect rect; // device pixels, clipped to the target
    QTransform device;
    double opacity = 1;
    int order = 0; // place among its siblings in drawing order
    int blend = 0;
    std::uint64_t contentVersion = 0;
    std::uint64_t maskVersion = 0;
    bool group = false;
    bool alwaysChanged = false; // a mask that animates
    LayerState state; // the content-affecting values it drew with
};

class DamageTracker {
public:
    // Starts a frame on a target of the given pixel size and scale; a new size or scale, or a
    // forced full frame, damages everything.
    void begin(QSize target, double scale, bool full);
    void record(const Layer* layer, DrawnLayer drawn);
    // Ends the frame: the damaged region (device pixels), compared with the previous frame.
    QRegion finish();
    // What the layer drew in the frame just finished, if anything.
    const DrawnLayer* drawn(const Layer* layer) const;
    void reset() { previous_.clear(); size_ = {}; }

private:
    std::unordered_map<const Layer*, DrawnLayer> previous_, current_;
    QSize size_;
    double scale_ = 0;
    bool full_ = true;
};

} // namespace ovra
