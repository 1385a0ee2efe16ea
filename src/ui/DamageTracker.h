#pragma once

// What each layer drew in the last frame, so the next frame redraws and presents only the pixels
// that changed (internal to the toolkit).

#include "ui/LayerState.h"

#include <QRect>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace ovra {

class Layer;

// One layer's share of a frame: where it landed on the target and everything its pixels depend on.
struct DrawnLayer {
    std::weak_ptr<const Layer> layer; // tells a new layer at a reused address from the old one
    QRect rect; // device pixels, clipped to the target
    QTransform device;
    double opacity = 1;
    int order = 0; // place among its siblings in drawing order
    int sequence = 0; // place in the whole frame's drawing order
    QRect reads; // a material's: the window pixels its backdrop blurs (empty for other layers)
    int blend = 0;
    std::uint64_t contentVersion = 0;
    std::uint64_t maskVersion = 0;
    bool group = false;
    bool alwaysChanged = false; // a mask that animates
    bool carried = false; // taken over unchanged from the last frame
    // A group drawn afresh while collecting and compared with its last image: only these device
    // pixels of it changed (empty: none), as long as it lies where it lay.
    std::optional<QRect> changedPart;
    bool insideCompared = false; // inside such a group: its changes are in the group's

    LayerState state; // the content-affecting values it drew with
};

class DamageTracker {
public:
    // Starts a frame on a target of the given pixel size and scale; a new size or scale, or a
    // forced full frame, damages everything.
    void begin(QSize target, double scale, bool full);
    void record(const Layer* layer, DrawnLayer drawn);
    // Takes the layer's record of the last frame into this one, its drawing-order place moved by
    // `shift` (a subtree that did not change since); false when the last frame holds none.
    bool carry(const Layer* layer, int shift);
    // This frame's number (unique across trackers), and the last frame's (0 when it was reset).
    std::uint64_t frame() const { return frame_; }
    std::uint64_t previousFrame() const { return previousFrame_; }
    // Ends the frame: the damaged region (device pixels), compared with the previous frame. A
    // material whose backdrop must be blurred afresh (it changed, or something drawn before it
    // changed within what it reads) damages all it reads, so those pixels are drawn anew beneath it.
    QRegion finish();
    // Whether the frame just finished damages everything.
    bool whole() const { return whole_; }
    // Whether the material's backdrop must be blurred afresh in the frame just finished.
    bool backdropChanged(const Layer* layer) const { return stale_.count(layer) != 0; }
    // What the layer drew in the frame just finished, if anything.
    const DrawnLayer* drawn(const Layer* layer) const;
    void reset()
    {
        previous_.clear();
        stale_.clear();
        size_ = {};
        previousFrame_ = 0;
    }

private:
    std::unordered_map<const Layer*, DrawnLayer> previous_, current_;
    std::unordered_set<const Layer*> stale_;
    QSize size_;
    double scale_ = 0;
    std::uint64_t frame_ = 0, previousFrame_ = 0;
    bool full_ = true;
    bool whole_ = true;
};

} // namespace ovra
