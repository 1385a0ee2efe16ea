#pragma once

// The compositor's per-layer caches (internal to the toolkit).

#include "ui/LayerState.h"

#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

struct ContentSlices;

// The parts of a layer's cache for a group (opacity over sublayers, masks, blur, shadows, rounded
// clipping) and a material: most layers are neither, and leave them unmade.
struct GroupCache {
    // The composited subtree (for layers drawn as a group: opacity, masks, blur, shadow).
    QImage group;
    std::uint64_t groupVersion = 0;
    double groupScale = 0;
    QRectF groupRect; // in the layer's coordinates
    // A group reaching far past its target (pages side by side) keeps only what lands on it, and
    // around it what spreads in: that part, in the layer's coordinates, when it was cut.
    std::optional<QRectF> groupWithin;
    QImage shadow; // blurred group alpha in the shadow colour
    QPointF shadowOrigin;
    // A shadow made from the group's alpha is kept at its blur's reduced size too, and enlarged
    // whole into `shadow` only when a frame draws much of it (ReducedShadow's fields).
    QImage shadowReduced;
    int shadowFactor = 1;
    int shadowReducedOrigin = 0;
    QSize shadowSize; // device pixels of the enlarged shadow
    std::uint64_t groupBeneath = 0; // for groups holding a material: what lay beneath when drawn
    QTransform groupDevice;

    // A material's blurred backdrop, reduced by backdropFactor (enlarged it covers backdropRect,
    // in window pixels), and what lay beneath when it was made.
    QImage backdrop;
    int backdropFactor = 1;
    QRect backdropRect;
    std::uint64_t backdropBeneath = 0;
    // Where the backdrop shows (its shape's coverage, its pixel (0, 0) on the drawing target's
    // pixel backdropMaskAt), while the shape and place hold.
    QImage backdropMask;
    QPoint backdropMaskAt;
    QPainterPath backdropShape; // in window pixels

    // The box a group's image and shadow cover (layer coordinates), while its subtree is unchanged
    // and was still when measured.
    QRectF extent;
    std::uint64_t extentVersion = 0;
    double extentScale = 0;
    bool extentMoving = true;

    // While the layer's sublayers slide (its sublayer transform a translation being animated), the
    // image holds the sublayers in their own frame (groupRect is in it), kept while `slidFrom` (what
    // the sublayers were drawn from) holds.
    bool slid = false;
    std::uint64_t slidFrom = 0;
};

struct LayerCache {
    // What the damage tracker's last frame collected beneath the layer (its sublayers' subtrees),
    // and the inputs it was collected with: while they hold and nothing below changed or moved,
    // the next frame carries those records over instead of walking the subtree. A moved subtree's
    // carry reads and writes the fields up to `recorded` of every layer in it: they share one cache
    // line.
    struct alignas(64) Collected {
        std::uint64_t frame = 0; // the tracker frame it belongs to
        int firstSequence = 0, sequences = 0; // the drawing-order places taken below
        QRect covered; // device pixels the layer and its subtree drew into
        std::vector<const Layer*> below; // the layers visited below, in order
        bool recorded = false; // the layer itself left a record (it draws), so a carry has one to take
        std::uint64_t version = 0; // the layer's subtreeVersion
        double opacity = 0;
        QRect clip; // the clip given to its sublayers
        int pad = 0;
        bool moving = true; // something below animated
        QTransform device;
        QTransform sublayers; // where its sublayers' frame lands (device and sublayerTransform)
        // What the layer itself was given, in the frame `placed` (0: none since a move carried
        // it): while those and its subtree hold, the next frame carries its record and the
        // subtree's without recording them again or walking the subtree.
        std::uint64_t placed = 0;
        QRect given;
        int givenPad = 0;
        int order = -1;
        double ownOpacity = 0;
    } collected;

    // How many pictures (contents or groups) the sublayers' subtrees put down and whether they
    // lie apart, while the layer's subtreeVersion is picturesVersion.
    std::uint64_t picturesVersion = 0;
    int picturesBelow = 0;
    bool picturesApart = false;

    // The layer's own contents (background, contents, border) at a device scale.
    QImage contents;
    std::uint64_t contentVersion = 0;
    double contentScale = 0;
    LayerState contentState; // the values the contents were drawn with
    QRectF contentsRect; // where the contents image lies, in the layer's coordinates
    bool hasContents = false;
    // When the contents were last redrawn over a small image of the same size and place: the box
    // of pixels that differ from it (empty: none), and the version and values that image was
    // drawn with, so a frame that showed that image damages only the box.
    std::optional<QRect> contentsChanged;
    std::uint64_t contentsChangedFrom = 0;
    std::optional<LayerState> contentsChangedState;
    // The one pixel the contents are made of, when they are a plain colour. Large plain contents
    // leave `contents` null until something reads their pixels (see contentsSize).
    std::optional<std::uint32_t> solidPixel;
    // Contents that are a plain rounded rectangle, as a smaller picture whose straight middle
    // repeats: `contents` stays null until something reads its pixels.
    std::shared_ptr<const ContentSlices> slices;
    QSize contentsSize; // device pixels of the contents image

    // What only layers drawn as a group or holding a material keep, made when first needed.
    GroupCache& groupParts()
    {
        if (!groupParts_)
            groupParts_ = std::make_unique<GroupCache>();
        return *groupParts_;
    }
    std::unique_ptr<GroupCache> groupParts_;
};

} // namespace ovra
