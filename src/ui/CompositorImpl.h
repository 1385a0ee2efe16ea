#pragma once

// The compositor's drawing of one frame, shared by its files (internal to the toolkit): the walk
// and its pending fills (Compositor.cpp), leaf contents and their cache (CompositorContents.cpp),
// damage and what carries over from the last frame (CompositorDamage.cpp), material backdrops
// (CompositorBackdrops.cpp), 1:1 blits and producer frames (CompositorBlits.cpp), group shadows
// (CompositorShadows.cpp) and groups (CompositorGroups.cpp).

#include "ui/Compositor.h"
#include "ui/Blur.h"
#include "ui/ContentSlices.h"
#include "ui/DamageTracker.h"
#include "ui/LayerCache.h"
#include "ui/LayerPlacement.h"
#include "ui/Path.h"
#include "ui/PixelArea.h"
#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"
#include "ui/Transform3D.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace ovra {


// Groups larger than this many pixels a side are clipped (a runaway subtree must not exhaust memory).
inline constexpr int maxGroupSide = 8192;

// Visits the sublayers in drawing order (by zPosition, ties in order: Layer::sublayersInDrawingOrder)
// without sorting a copy of them when they are in that order already, as most are.
template <class Visit>
void forSublayersInDrawingOrder(const Layer& l, const Visit& visit)
{
    const std::vector<LayerRef>& sublayers = l.sublayers();
    auto lower = [](const LayerRef& a, const LayerRef& b) { return a->zPosition() < b->zPosition(); };
    if (!std::is_sorted(sublayers.begin(), sublayers.end(), lower)) {
        for (Layer* sub : l.sublayersInDrawingOrder())
            visit(*sub);
        return;
    }
    for (const LayerRef& sub : sublayers)
        visit(*sub);
}

inline QRectF boundsRect(const LayerState& s) { return {s.bounds.x, s.bounds.y, s.bounds.width, s.bounds.height}; }

inline QPainterPath roundedBounds(const Layer& l, const LayerState& s)
{
    return Path::roundedRect(Rect{s.bounds.x, s.bounds.y, s.bounds.width, s.bounds.height}, s.cornerRadius,
                             l.cornerCurve() == CornerCurve::Continuous)
        .qt();
}

inline bool sameContentState(const LayerState& a, const LayerState& b)
{
    return a.bounds.width == b.bounds.width && a.bounds.height == b.bounds.height && a.cornerRadius == b.cornerRadius &&
           a.borderWidth == b.borderWidth && a.borderColor == b.borderColor && a.backgroundColor == b.backgroundColor &&
           a.extra == b.extra;
}

// Whether every pixel is opaque.
bool isOpaque(const QImage& image);

// Folds a value into a running signature: eight bytes at a time (multiplied and folded back, so
// every bit reaches every other), or FNV-1a over the bytes of a value of another size.
template <class T>
void mix(std::uint64_t& h, const T& v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (sizeof v % 8 == 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
        for (size_t i = 0; i < sizeof v; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            h = (h ^ word) * 0x9e3779b97f4a7c15ull;
            h ^= h >> 32;
        }
    } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
        for (size_t i = 0; i < sizeof v; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
}

// Whether the layer's cached contents are those drawn at `scale` from state `s`.
inline bool cachedFor(const Layer& l, const LayerState& s, double scale)
{
    const LayerCache& cache = l.cache();
    return cache.hasContents && cache.contentVersion == l.contentVersion() && cache.contentScale == scale &&
           sameContentState(cache.contentState, s);
}

// Whether `other`'s cached contents are what `l` would draw at `scale` from state `s`.
inline bool twinOf(const Layer& other, const Layer& l, const LayerState& s, double scale)
{
    return &other != &l && cachedFor(other, s, scale) && l.drawsAlike(other);
}

struct Compositor::Impl {
    Compositor& c;
    double scale;
    double time;
    // The window's own pixels, which materials read; the map from the pixels being drawn (the
    // window's or a group's) to the window's; a signature of everything drawn into the window so
    // far, which tells a material whether what lies beneath it changed.
    QImage* window = nullptr;
    QTransform toWindow;
    std::uint64_t beneath = 1469598103934665603ull;
    int groupDepth = 0;
    // While drawing a damaged frame: the region to draw, and what each layer covered.
    const QRegion* damage = nullptr;
    const DamageTracker* drawn = nullptr;
    int sequence = 0; // layers recorded so far, in drawing order
    bool partialFrame = false;
    // While collecting: the target's size, how many groups enclose the layer, how many of them
    // were drawn afresh and compared with their last image, and the scroll the layer moves with.
    QSize targetSize;
    int collectGroups = 0;
    int comparedGroups = 0;
    int scroll = -1;
    bool shifts = false; // whether the target's pixels may be shifted (four bytes each)
    std::vector<LayerCache::Collected*> movedMemos; // scratch of carryMoved
    // The current painter's clip in its device pixels, while it is made of whole pixels (QPainter
    // clips to the aligned rectangle of a rectangle it is given under a scale): `clipped` false
    // means the whole device. Otherwise `clipExact` is false and QPainter draws.
    struct Clip {
        bool clipped = false;
        bool exact = true;
        QRegion pixels;
    };
    Clip clip;
    // Window pixels still to be filled with one value: the frame's clear, or a layer of one plain
    // colour. They are written only when something must read or draw past them; cached pixels
    // drawn over them are blended onto the value instead (blendImageOnto), so a full-screen colour
    // under a full-screen canvas costs one pass, and what an opaque copy covers is written once.
    struct Fill {
        PixelArea area;
        std::uint32_t pixel = 0;
        QImage* target = nullptr;
    };
    Fill pending;
    // The same for the group image being drawn: it starts as a pending clear.
    Fill groupPending;

    // Writes a pending fill, but for `covered` (pixels about to be written whole).
    static void flush(Fill& fill, const QRegion& covered = {});
    void flushPending(const QRegion& covered = {}) { flush(pending, covered); }

    // The fill pending on those pixels, if any.
    Fill* fillFor(const QPaintDevice* device);

    // Writes what is pending on those pixels before something draws into them that reads them.
    void flushFor(const QPaintDevice* device, const QRegion& covered = {});

    // Writes what is pending on those pixels within `touched` (device pixels), before something
    // that reads them draws there; the rest stays pending.
    void flushWithin(const QPaintDevice* device, const QRect& touched);

    // The window pixels a producer frame drawn at the top level copies whole: opaque, at full
    // opacity and in normal blending.
    QRegion opaqueCover(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity);

    // Whether the layer's contents were drawn as one opaque colour filling whole device pixels,
    // drawn at the top level where the window's pixels become the pending fill instead of a copy.
    bool fillsSolid(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device, double opacity);
    void clipTo(const QRectF& rect, const QTransform& device);

    struct Node {
        Layer* layer;
        LayerState state;
    };

    bool hasVisibleContent(const Layer& l, const LayerState& s) const;
    bool needsGroup(const Layer& l, const LayerState& s) const;

    // Whether an opacity over the layer's subtree may fade each picture it puts down (a layer's
    // contents or a group) as it is drawn, as a group image of them faded would look: a single
    // picture, or pictures of the sublayers that lie apart, in normal blending and over no
    // material.
    bool fadesAsOne(const Layer& l, const LayerState& s) const;

    // Appends the boxes (in the faded layer's coordinates) of the pictures the subtree puts down;
    // false when it holds what can't be faded picture by picture (an animation, a material,
    // another blending, a shadow, a perspective) or too many. A group inside counts as a picture
    // reaching everywhere (its blur and clip aren't measured).
    bool pictureBoxes(const Layer& l, const QTransform& toFaded, const Transform3D& parentFrame,
                      std::vector<QRectF>& boxes) const;

    // Whether no two boxes come within two points of each other (antialiased and rounded edges
    // reach a pixel past them).
    static bool apart(const std::vector<QRectF>& boxes);
    void retire(Layer& l);

    // The layer's values on screen at the frame's time: its model itself while nothing animates it
    // (its extras are not copied), else `animated`, made to hold them.
    const LayerState& presented(const Layer& l, std::optional<LayerState>& animated) const;

    // A layer as the walks of the tree (collecting, finding missing contents, drawing) take it:
    // its values on screen, its opacity with its superlayers' and its map to device pixels.
    struct Visit {
        std::optional<LayerState> animated; // holds the values while something animates them
        const LayerState* state = nullptr;
        double opacity = 0;
        QTransform device;
    };

    // Fills `v` for the layer; false when it shows nothing (hidden, faded out or flattened).
    bool visit(const Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame,
               Visit& v) const;

    // A layer's contents image, where it lies in the layer (before the bounds' origin), its size in
    // device pixels (a large plain image is left null) and its one pixel when it is a plain colour.
    struct Drawn {
        QImage image;
        QRectF rect;
        QSize size;
        std::optional<std::uint32_t> solidPixel;
        std::shared_ptr<const ContentSlices> slices; // then the image is left null
    };

    bool contentsValid(const Layer& l, const LayerState& s) const { return cachedFor(l, s, scale); }

    // The layer's own contents, from the cache when still valid.
    const QImage* contents(const Layer& l, const LayerState& s);

    // The same for a layer known to show something of its own (hasVisibleContent).
    const QImage* visibleContents(const Layer& l, const LayerState& s);

    // Contents out of date that the frame will draw, found before it is drawn.
    struct Missing {
        const Layer* layer;
        LayerState state;
        std::size_t key;
        std::size_t signature = 0; // the layer's drawingSignature
    };

    // Walks the tree as draw() will, collecting the layers whose contents are out of date, may
    // be drawn on any thread and land within `clip` (device pixels). Inside groups the window's
    // clip still rules: what a group holds beyond it is left to the frame itself.
    void findMissing(const Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame,
                     const QRect& clip, std::vector<Missing>& out);

    // Draws the contents a whole frame will need and that are out of date before drawing it, several
    // at once on Qt's pool (where the raster engine fills in line); each layer drawn alike to an
    // earlier one takes its pixels as the frame goes, as it would.
    void drawMissing(const Layer& root, const QTransform& toDevice, const QRect& area);

    // Keeps freshly drawn contents (or a twin's: one drawn this frame, or a recent frame's) in the
    // layer's cache.
    void keepContents(const Layer& l, const LayerState& s, std::size_t key, std::size_t signature, Drawn drawn, bool twin,
                      bool recentTwin);

    // Layers whose contents this frame drew, by contentKey: a layer drawn alike at the same
    // state takes their pixels (a column of equal cards, chips of one label).
    std::unordered_multimap<std::size_t, const Layer*> drawnThisFrame;

    // A signature of what a layer's contents are drawn from: its own drawing (`signature`, its
    // drawingSignature, taken once by the caller: a text's hashes the text) and the state (what
    // sameContentState compares).
    std::size_t contentKey(const LayerState& s, std::size_t signature) const { return contentKey(s) * 1099511628211ull ^ signature; }
    std::size_t contentKey(const LayerState& s) const;

    // A layer drawn this frame whose contents are what this one's would be.
    const Layer* drawnTwin(const Layer& l, const LayerState& s, std::size_t key) const;
    Drawn drawOwnContents(const Layer& l, const LayerState& s);

    // Paints the layer's background, contents and border into `image`, whose pixel (0, 0) lies at
    // (x0, y0) of the layer's coordinates.
    void paintContents(QImage& image, const Layer& l, const LayerState& s, double x0, double y0) const;

    // Contents that are a plain rounded rectangle, painted around a box shortened to the corners
    // (plus a pixel of straight side each way), when that saves painting: the pixels of a straight
    // middle are one column (row) repeated. An image of w × h pixels whose (0, 0) lies at (x0, y0).
    std::optional<ContentSlices> slicedContents(const Layer& l, const LayerState& s, const Layer::PlainOutline& outline,
                                                double x0, double y0, int w, int h) const;

    // The pixel plain contents (Layer::plainColor) are made of, when they fill whole device pixels.
    std::optional<std::uint32_t> plainPixel(const Layer& l, const LayerState& s, int w, int h) const;

    // An image of one pixel value; opaque large ones blit without blending.
    static QImage plainSurface(int w, int h, std::uint32_t pixel);

    // The layer's contents image, plain contents filled on first read.
    static const QImage& contentsPixels(const Layer& l);

    // Draws contents kept as slices straight into the painter's pixels when they land 1:1 there,
    // onto a pending fill where one lies; false when they must be drawn as an image.
    bool blitSlices(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device);

    // Draws a picture of `size` landing 1:1 with its top-left at `at` in `pixels`, within the clip:
    // `onto(region, below)` where it lies on a pending fill of `below` (then no longer pending),
    // `over(region)` where it lies on pixels as they stand.
    template <class Onto, class Over>
    void drawOneToOne(QImage& pixels, QPoint at, QSize size, const Onto& onto, const Over& over);

    // Where the layer's contents image lies, in the layer's coordinates.
    static QRectF contentsRect(const Layer& l, const LayerState& s);

    // The box the subtree covers, in the layer's coordinates.
    QRectF subtreeBox(const Layer& l, const LayerState& s, int depth = 0);

    // How far a change inside a group spreads in its group image (blur, and a shadow cast by it).
    static double groupSpread(const Layer& l, const LayerState& s);

    // The box a group's image and shadow cover, in the layer's coordinates.
    QRectF groupExtent(const Layer& l, const LayerState& s);

    // The device pixels of a layer's own contents that differ from those the last frame showed,
    // when they were redrawn over that very image (a countdown's text whose last digit changed);
    // none when not compared. Only for layers whose contents image is all they draw.
    std::optional<QRect> changedContents(const Layer& l, const LayerState& s, const QTransform& device,
                                         const DamageTracker& out);

    // The move between two placements that differ only by whole device pixels.
    static std::optional<QPoint> wholeMove(const QTransform& from, const QTransform& to);

    // The pixels a rectangle covers when its edges lie on whole pixels.
    static std::optional<QRect> wholePixels(const QRectF& r);

    // The device pixels a layer of one plain colour fills with it (its contents landing 1:1).
    QRect uniformArea(const Layer& l, const LayerState& s, const QTransform& device);

    // Takes the records of the layer's subtree, unchanged but moved whole, into this frame.
    void carryMoved(Layer& l, const ClipMove& move, DamageTracker& out, const QRect& mine);

    // Takes the records of the layers below a carried one into this frame, `shift` places on.
    static void carryBelow(const LayerCache::Collected& memo, int shift, DamageTracker& out);

    // Takes the layer's record and its subtree's into this frame unchanged when the layer is
    // given what it was given last frame and lands where it landed, and nothing in its subtree
    // changed or animates; false when it must be collected.
    bool carriedWhole(const Layer& l, LayerCache::Collected& memo, const LayerState& s, const QTransform& device,
                      double opacity, const QRect& clip, int pad, int order, DamageTracker& out,
                      std::vector<const Layer*>& below, QRect& covered);

    // Records where each layer lands and what it draws with, mirroring draw(). Changes inside a
    // group damage only their own area, widened by what the group spreads (blur, shadow). A
    // layer's sublayers whose subtrees neither changed nor animate, collected last frame with the
    // same place, opacity, clip and spread, keep last frame's records without being walked.
    // Appends the layers visited to `below` and what they drew into to `covered`; returns whether
    // the layer or anything beneath it animates.
    bool collect(Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame,
                 const QRect& clip, int pad, int order, DamageTracker& out, std::vector<const Layer*>& below,
                 QRect& covered);

    // Whether a group drawn onto the window lands wholly outside it (a page slid away): nothing of
    // it, a material inside included, needs drawing.
    bool offTarget(const QPainter& p, const Layer& l, const LayerState& s, const QTransform& device);

    // Whether pixels of that box (device pixels) would all fall outside the current clip: a card
    // a scroll view holds below what it shows draws nothing.
    bool clippedAway(const QRectF& box) const;

    // Where the layer's own contents reach (its coordinates), without drawing them.
    QRectF contentsReach(const Layer& l, const LayerState& s) const;

    // Whether a layer's pixels lie outside the damaged region of this frame (nothing to draw).
    bool outsideDamage(const Layer& l) const;
    void draw(QPainter& p, Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame);

    // The window pixels a material blurs: what lies beneath its bounds (the blur extends their
    // edges). Reading past them would tie every glass panel to its neighbours: a clock ticking
    // beside a card would blur the card afresh and redraw all around it.
    QRect backdropArea(const Layer&, const LayerState& s, const QTransform& layerToWindow) const;

    // Whether this frame draws only its damage over the last one (outside it the window's pixels
    // are the last frame's), also while a group inside it is drawn whole.
    bool partial() const { return partialFrame; }

    // Whether the blurred backdrop kept for the layer still shows what lies beneath it. Within a
    // partial frame the damage tracker knows (it damaged what a stale backdrop reads, so those
    // pixels are fresh); a whole frame compares the signature of everything drawn before.
    bool backdropValid(const Layer& l, const QRect& area) const;

    // Whether a material in the subtree needs its backdrop blurred afresh in this partial frame.
    bool backdropChangedWithin(const Layer& l) const;

    // What the window shows beneath the layer, blurred and tinted, within its backdrop shape.
    void drawBackdrop(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device, double opacity);

    // A producer frame with nothing else in the layer's contents skips the contents cache.
    static bool framedStraight(const Layer& l, const LayerState& s);

    // Draws a producer frame onto the target as it stands: copied at 1:1, else one bilinear
    // resample, written straight into the target's pixels when it is ours and the layer is only
    // scaled and moved; through QPainter otherwise.
    void drawFrameContents(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity);

    // Where an image of that size drawn into `target` (layer coordinates) lands 1:1 on whole
    // device pixels: its top-left pixel. A pure move by a fraction of a pixel (a page sliding, a
    // card easing in) lands on the nearest whole pixel: resampling would blur the picture while it
    // moves and cost many times the copy. Halves round up on both sides of zero, so pictures moved
    // together by whole pixels land the same pixels apart (a scroll shifts what they drew).
    static std::optional<QPoint> landsOneToOne(QSize size, const QRectF& target, const QTransform& device);

    // The painter's pixels when the compositor's own loops may draw into them (premultiplied,
    // source-over, a clip made of whole pixels).
    QImage* blendTarget(QPainter& p) const;

    // Draws cached pixels into a target rectangle; when they land 1:1 they are copied without
    // resampling, by the compositor's own loops when the painter allows.
    void blit(QPainter& p, const QImage& image, const QRectF& target, const QTransform& device);
    static ReducedShadow reducedShadowOf(const GroupCache& cache);

    // The group's shadow at full size, enlarged from the reduced one when first needed.
    static const QImage& wholeShadow(GroupCache& cache);
    void drawShadow(QPainter& p, GroupCache& cache, const QTransform& device);

    // The pixels of an enlarged shadow that read the reduced pixels `changed`: bilinear, each
    // reads the two nearest along each axis, and those past the ends the edge pixels.
    static QRect enlargedArea(const QRect& changed, const GroupCache& cache);

    // What of a group can show on a target of that size, widened by what spreads into it.
    std::optional<QRectF> groupWithinTarget(const Layer& l, const LayerState& s, const QTransform& device, QSize target) const;

    // Whether anything drawn into the layer's group image animates at the frame's time (it is drawn
    // afresh each frame); an animation waiting for its begin time changes nothing yet.
    bool animatesInside(const Layer& l) const;

    // Whether the group image kept for the layer still holds its subtree (materials aside).
    bool groupImageValid(const Layer& l, const std::optional<QRectF>& within) const;

    // The box of the pixels in which two images of one size differ (empty when none do).
    static QRect differingPixels(const QImage& a, const QImage& b);

    // While collecting: a group whose subtree changed (and that reads nothing beneath it) is drawn
    // now instead of when the frame draws, and compared with the image it had, so that only the
    // pixels that changed are damaged (a ring whose end moves a little redraws the end, not the
    // ring and all beneath it). The device pixels that changed; none when not compared.
    std::optional<QRect> drawAndCompare(Layer& l, const LayerState& s, const QTransform& device);

    // Whether the layer is a group only for its opacity (and a square clip) and, but for a sublayer
    // transform that is an animated translation, nothing of it or beneath it changes as it draws:
    // then its group image holds the sublayers in their own frame, placed where the translation puts
    // them (a page sliding as it fades), and is kept while they stay as they were.
    bool slidesSublayers(const Layer& l, const LayerState& s, const QTransform& device) const;

    // A signature of what the sublayers of a sliding group are drawn from.
    std::uint64_t slidFrom(const Layer& l) const;

    // Draws a group that slidesSublayers from its kept image, drawing the image first when needed.
    void drawSlidGroup(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity);

    // Renders the layer and its subtree into its group image (cached while the subtree is unchanged).
    void drawGroup(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity);
    void renderGroup(Layer& l, const LayerState& s, GroupCache& cache, const QTransform& device,
                     const std::optional<QRectF>& within);
    void renderGroupImage(Layer& l, const LayerState& s, GroupCache& cache, const QTransform& device,
                          const std::optional<QRectF>& within);
};

} // namespace ovra
