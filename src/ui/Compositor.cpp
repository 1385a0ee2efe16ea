#include "ui/Compositor.h"

#include "ui/Blur.h"
#include "ui/ColorFilter.h"
#include "ui/Canvas.h"
#include "ui/ContentSlices.h"
#include "ui/InlineFills.h"
#include "ui/LayerPlacement.h"
#include "ui/PixelArea.h"
#include "ui/DamageTracker.h"
#include "ui/FrameClock.h"
#include "ui/LayerCache.h"
#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"
#include "ui/Resampler.h"

#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <variant>

namespace ovra {

namespace {

// Groups larger than this many pixels a side are clipped (a runaway subtree must not exhaust memory).
constexpr int maxGroupSide = 8192;

// A fade over more pictures than this is drawn as a group.
constexpr std::size_t maxFadedPictures = 16;

// Fewer contents out of date than this in a frame are drawn one after another as it is drawn.
constexpr std::size_t minimumParallelContents = 6;

// Redrawn contents up to this size are compared with what they replace (a countdown's text), so a
// frame damages only the pixels that differ; larger ones (a canvas redrawn every frame, changing
// all over) would cost the comparison and save nothing.
constexpr std::int64_t comparedContentsPixels = 256 * 256;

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

QRectF boundsRect(const LayerState& s) { return {s.bounds.x, s.bounds.y, s.bounds.width, s.bounds.height}; }

QPainterPath roundedBounds(const Layer& l, const LayerState& s)
{
    return Path::roundedRect(Rect{s.bounds.x, s.bounds.y, s.bounds.width, s.bounds.height}, s.cornerRadius,
                             l.cornerCurve() == CornerCurve::Continuous)
        .qt();
}

bool sameContentState(const LayerState& a, const LayerState& b)
{
    return a.bounds.width == b.bounds.width && a.bounds.height == b.bounds.height && a.cornerRadius == b.cornerRadius &&
           a.borderWidth == b.borderWidth && a.borderColor == b.borderColor && a.backgroundColor == b.backgroundColor &&
           a.extra == b.extra;
}

// The one pixel value an image is made of, if it is (RGB32 read as opaque). A few pixels spread
// over it are looked at first, so most pictures are told apart without reading them through.
std::optional<std::uint32_t> uniformPixel(const QImage& image)
{
    const int w = image.width(), h = image.height();
    if (image.isNull())
        return {};
    const auto* first = reinterpret_cast<const std::uint32_t*>(image.constScanLine(0));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine((h - 1) * i / 4));
            if (line[(w - 1) * j / 4] != first[0])
                return {};
        }
    for (int x = 1; x < w; ++x)
        if (first[x] != first[0])
            return {};
    for (int y = 1; y < h; ++y)
        if (std::memcmp(image.constScanLine(y), first, std::size_t(w) * 4) != 0)
            return {};
    return image.format() == QImage::Format_RGB32 ? first[0] | 0xff000000u : first[0];
}

bool isOpaque(const QImage& image)
{
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        // The alphas of a row and-ed together (a loop the compiler vectorises), checked once a row.
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::uint32_t all = 0xffffffffu;
        for (int x = 0; x < w; ++x)
            all &= line[x];
        if ((all >> 24) != 0xff)
            return false;
    }
    return true;
}

// Moves the pixels of `area` that stay in it by `by`; returns the pixels written. Row by row, in the
// order that reads a row before it is written, on this thread: for a scroll view's area (a
// megapixel or so) waking the pool's threads costs more than sharing the copy saves.
QRect shiftPixels(QImage& target, const QRect& area, QPoint by)
{
    QRect to = area & area.translated(by) & target.rect();
    if (to.isEmpty())
        return {};
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const std::size_t bytes = std::size_t(to.width()) * 4;
    auto row = [&](int y, int x) { return bits + y * stride + x * 4; };
    const int dy = by.y(), sourceLeft = to.left() - by.x();
    if (dy > 0)
        for (int y = to.bottom(); y >= to.top(); --y)
            std::memcpy(row(y, to.left()), row(y - dy, sourceLeft), bytes);
    else if (dy < 0)
        for (int y = to.top(); y <= to.bottom(); ++y)
            std::memcpy(row(y, to.left()), row(y - dy, sourceLeft), bytes);
    else // within each row
        for (int y = to.top(); y <= to.bottom(); ++y)
            std::memmove(row(y, to.left()), row(y, sourceLeft), bytes);
    return to;
}

} // namespace

namespace {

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

bool holdsBackdrop(const Layer& l)
{
    if (l.backdrop())
        return true;
    for (auto& s : l.sublayers())
        if (holdsBackdrop(*s))
            return true;
    return false;
}

// Saturates, then lays the tint over, premultiplied pixels.
void saturateAndTint(QImage& image, const Material& m)
{
    const int sat = int(std::lround(m.saturation * 256));
    const int ta = int(std::lround(m.tint.alpha * 255));
    const int tr = int(std::lround(m.tint.red * ta)), tg = int(std::lround(m.tint.green * ta)),
              tb = int(std::lround(m.tint.blue * ta));
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            std::uint32_t px = line[x];
            int a = int(px >> 24), r = int((px >> 16) & 0xff), g = int((px >> 8) & 0xff), b = int(px & 0xff);
            int luma = (54 * r + 183 * g + 19 * b) >> 8;
            r = std::clamp(luma + (((r - luma) * sat) >> 8), 0, a);
            g = std::clamp(luma + (((g - luma) * sat) >> 8), 0, a);
            b = std::clamp(luma + (((b - luma) * sat) >> 8), 0, a);
            int keep = 255 - ta;
            a = ta + (a * keep + 127) / 255;
            r = tr + (r * keep + 127) / 255;
            g = tg + (g * keep + 127) / 255;
            b = tb + (b * keep + 127) / 255;
            line[x] = std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
        }
    }
}

} // namespace

namespace {

// Whether the layer's cached contents are those drawn at `scale` from state `s`.
bool cachedFor(const Layer& l, const LayerState& s, double scale)
{
    const LayerCache& cache = l.cache();
    return cache.hasContents && cache.contentVersion == l.contentVersion() && cache.contentScale == scale &&
           sameContentState(cache.contentState, s);
}

// Whether `other`'s cached contents are what `l` would draw at `scale` from state `s`.
bool twinOf(const Layer& other, const Layer& l, const LayerState& s, double scale)
{
    return &other != &l && cachedFor(other, s, scale) && l.drawsAlike(other);
}

// Leaf layers whose contents recent frames drew (any compositor on the main thread): a layer
// shown again alike (a view tree built afresh, a window opened again, a row scrolled back into
// view) takes their pixels. Only layers with a drawing signature (text, plain shape layers) are
// kept: theirs are drawn again most often (labels, chips, ticks of rows built anew), and keeping few
// layers alive keeps the heap from fragmenting around them. Kept
// first in, first out, within a count and a number of pixel bytes.
class RecentContents {
public:
    const Layer* twin(const Layer& l, const LayerState& s, std::size_t key, double scale) const
    {
        if (!onGuiThread())
            return nullptr;
        auto [first, last] = byKey_.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (twinOf(*it->second, l, s, scale))
                return it->second;
        return nullptr;
    }

    // `signature` is the layer's drawingSignature.
    void keep(const Layer& l, std::size_t key, std::size_t signature)
    {
        if (!l.sublayers().empty() || l.hasAnimations() || signature == 0 || !onGuiThread())
            return;
        const qsizetype bytes = l.cache().contents.sizeInBytes();
        if (bytes > maxBytes / 8)
            return;
        kept_.push_back({key, const_cast<Layer&>(l).shared_from_this(), bytes});
        byKey_.emplace(key, kept_.back().layer.get());
        bytes_ += bytes;
        while (kept_.size() > maxCount || bytes_ > maxBytes) {
            Entry& oldest = kept_.front();
            auto [first, last] = byKey_.equal_range(oldest.key);
            for (auto it = first; it != last; ++it)
                if (it->second == oldest.layer.get()) {
                    byKey_.erase(it);
                    break;
                }
            bytes_ -= oldest.bytes;
            kept_.pop_front();
        }
    }

    void clear()
    {
        kept_.clear();
        byKey_.clear();
        bytes_ = 0;
    }

    // Lets go of layers that animate: one taken out of its tree while it animates must go with
    // it, so its transaction's completion comes when it would.
    void dropAnimating()
    {
        if (!onGuiThread() || std::none_of(kept_.begin(), kept_.end(), [](const Entry& e) { return e.layer->hasAnimations(); }))
            return;
        std::erase_if(kept_, [this](const Entry& e) {
            if (!e.layer->hasAnimations())
                return false;
            bytes_ -= e.bytes;
            return true;
        });
        byKey_.clear();
        for (const Entry& e : kept_)
            byKey_.emplace(e.key, e.layer.get());
    }

private:
    static constexpr size_t maxCount = 2048;
    static constexpr qsizetype maxBytes = 32 * 1024 * 1024;
    struct Entry {
        std::size_t key;
        LayerRef layer;
        qsizetype bytes;
    };
    std::deque<Entry> kept_;
    std::unordered_multimap<std::size_t, const Layer*> byKey_;
    qsizetype bytes_ = 0;
};

// Never destroyed: the layers it keeps may outlive the application's objects at exit.
RecentContents& recentlyDrawn()
{
    static RecentContents* recent = new RecentContents;
    return *recent;
}

} // namespace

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
    static void flush(Fill& fill, const QRegion& covered = {})
    {
        if (fill.area.isEmpty())
            return;
        const QRegion area = fill.area.region();
        fillPixels(*fill.target, covered.isEmpty() ? area : area - covered, fill.pixel);
        fill.area = PixelArea();
    }
    void flushPending(const QRegion& covered = {}) { flush(pending, covered); }

    // The fill pending on those pixels, if any.
    Fill* fillFor(const QPaintDevice* device)
    {
        if (!device)
            return nullptr;
        for (Fill* fill : {&pending, &groupPending})
            if (fill->target && static_cast<const QPaintDevice*>(fill->target) == device && !fill->area.isEmpty())
                return fill;
        return nullptr;
    }

    // Writes what is pending on those pixels before something draws into them that reads them.
    void flushFor(const QPaintDevice* device, const QRegion& covered = {})
    {
        if (Fill* fill = fillFor(device))
            flush(*fill, covered);
    }

    // Writes what is pending on those pixels within `touched` (device pixels), before something
    // that reads them draws there; the rest stays pending.
    void flushWithin(const QPaintDevice* device, const QRect& touched)
    {
        Fill* fill = fillFor(device);
        if (!fill)
            return;
        QRegion within = fill->area.takeWithin(touched);
        if (!within.isEmpty())
            fillPixels(*fill->target, within, fill->pixel);
    }

    // The window pixels a producer frame drawn at the top level copies whole: opaque, at full
    // opacity and in normal blending.
    QRegion opaqueCover(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity)
    {
        if (p.device() != window || !clip.exact || opacity < 1 || l.backdrop() || l.blendMode() != BlendMode::Normal ||
            device.type() > QTransform::TxScale)
            return {};
        const Image& frame = *l.contents();
        if (!frame.isOpaque() || frame.qt().isNull())
            return {};
        Rect box{0, 0, s.bounds.width, s.bounds.height};
        QRectF place = toQRect(placeContent(frame.size(), box, l.contentsGravity())).translated(s.bounds.x, s.bounds.y);
        QRectF within = device.mapRect(place) & device.mapRect(boundsRect(s));
        // Only whole pixels inside both.
        QRect covered(QPoint(int(std::ceil(within.left())), int(std::ceil(within.top()))),
                      QPoint(int(std::floor(within.right())) - 1, int(std::floor(within.bottom())) - 1));
        if (covered.isEmpty())
            return {};
        return clip.clipped ? clip.pixels & covered : QRegion(covered);
    }

    // Whether the layer's contents were drawn as one opaque colour filling whole device pixels,
    // drawn at the top level where the window's pixels become the pending fill instead of a copy.
    bool fillsSolid(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device, double opacity)
    {
        const std::optional<std::uint32_t>& pixel = l.cache().solidPixel;
        if (!pixel || opacity < 1 || (*pixel >> 24) != 0xff || p.device() != window || blendTarget(p) != window)
            return false;
        const QSize size = l.cache().contentsSize;
        std::optional<QPoint> at = landsOneToOne(size, contentsRect(l, s), device);
        if (!at)
            return false;
        QRegion area = (clip.clipped ? clip.pixels : QRegion(window->rect())) & QRect(*at, size);
        flushPending(area);
        pending = {PixelArea(area), *pixel, window};
        return true;
    }

    void clipTo(const QRectF& rect, const QTransform& device)
    {
        if (device.type() > QTransform::TxScale) {
            clip.exact = false;
            return;
        }
        QRect r = device.mapRect(rect).toAlignedRect();
        clip.pixels = clip.clipped ? clip.pixels & r : QRegion(r);
        clip.clipped = true;
    }

    struct Node {
        Layer* layer;
        LayerState state;
    };

    bool hasVisibleContent(const Layer& l, const LayerState& s) const
    {
        if (l.backdrop() && !l.hasOwnContents(s) && s.backgroundColor.isClear() && s.borderWidth <= 0)
            return false; // the material alone: nothing to cache
        return l.hasOwnContents(s) || !s.backgroundColor.isClear() || (s.borderWidth > 0 && !s.borderColor.isClear());
    }

    bool needsGroup(const Layer& l, const LayerState& s) const
    {
        bool subs = !l.sublayers().empty();
        return l.mask() || s.blurRadius > 0 || s.shadowOpacity > 0 || (s.opacity < 1 && subs && !fadesAsOne(l, s)) ||
               s.brightness != 0 || s.saturation != 1 ||
               (l.masksToBounds() && s.cornerRadius > 0) || (l.blendMode() != BlendMode::Normal && subs);
    }

    // Whether an opacity over the layer's subtree may fade each picture it puts down (a layer's
    // contents or a group) as it is drawn, as a group image of them faded would look: a single
    // picture, or pictures of the sublayers that lie apart, in normal blending and over no
    // material.
    bool fadesAsOne(const Layer& l, const LayerState& s) const
    {
        LayerCache& cache = l.cache();
        if (cache.picturesVersion != l.subtreeVersion()) {
            std::vector<QRectF> boxes;
            const Transform3D frame = sublayerFrame(l.model());
            bool known = true;
            for (const LayerRef& sub : l.sublayers())
                if (!(known = pictureBoxes(*sub, QTransform(), frame, boxes)))
                    break;
            cache.picturesBelow = known ? int(boxes.size()) : int(maxFadedPictures) + 1;
            cache.picturesApart = known && l.animatesOnlyPlacement() && apart(boxes);
            cache.picturesVersion = l.subtreeVersion();
        }
        if (hasVisibleContent(l, s) || l.backdrop())
            return cache.picturesBelow == 0;
        return cache.picturesBelow <= 1 || cache.picturesApart;
    }

    // Appends the boxes (in the faded layer's coordinates) of the pictures the subtree puts down;
    // false when it holds what can't be faded picture by picture (an animation, a material,
    // another blending, a shadow, a perspective) or too many. A group inside counts as a picture
    // reaching everywhere (its blur and clip aren't measured).
    bool pictureBoxes(const Layer& l, const QTransform& toFaded, const Transform3D& parentFrame,
                      std::vector<QRectF>& boxes) const
    {
        if (l.isHidden())
            return true;
        if (l.hasAnimations() || l.backdrop() || l.blendMode() != BlendMode::Normal || boxes.size() >= maxFadedPictures)
            return false;
        const LayerState& s = l.model();
        QTransform device = layerToDevice(s, parentFrame, toFaded);
        if (device.type() == QTransform::TxProject)
            return false;
        if (needsGroup(l, s)) {
            if (s.shadowOpacity > 0 && !s.shadowColor.isClear())
                return false; // the shadow is a picture beneath the group's
            boxes.push_back(QRectF(-1e9, -1e9, 2e9, 2e9));
            return true;
        }
        if (hasVisibleContent(l, s))
            boxes.push_back(device.mapRect(contentsReach(l, s)));
        const Transform3D frame = sublayerFrame(s);
        for (const LayerRef& sub : l.sublayers())
            if (!pictureBoxes(*sub, device, frame, boxes))
                return false;
        return true;
    }

    // Whether no two boxes come within two points of each other (antialiased and rounded edges
    // reach a pixel past them).
    static bool apart(const std::vector<QRectF>& boxes)
    {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            QRectF near = boxes[i].adjusted(-2, -2, 2, 2);
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (near.intersects(boxes[j]))
                    return false;
        }
        return true;
    }

    void retire(Layer& l)
    {
        if (!l.subtreeAnimating())
            return;
        l.retireAnimations(time);
        if (l.mask())
            retire(*l.mask());
        for (auto& s : l.sublayers())
            retire(*s);
    }

    // The layer's values on screen at the frame's time: its model itself while nothing animates it
    // (its extras are not copied), else `animated`, made to hold them.
    const LayerState& presented(const Layer& l, std::optional<LayerState>& animated) const
    {
        if (!l.hasAnimations())
            return l.model();
        return animated.emplace(l.presentation(time));
    }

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
               Visit& v) const
    {
        if (l.isHidden())
            return false;
        v.state = &presented(l, v.animated);
        v.opacity = parentOpacity * v.state->opacity;
        if (v.opacity <= 0.0005)
            return false;
        v.device = layerToDevice(*v.state, parentFrame, toDevice);
        return v.device.isInvertible();
    }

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
    const QImage* contents(const Layer& l, const LayerState& s)
    {
        return hasVisibleContent(l, s) ? visibleContents(l, s) : nullptr;
    }

    // The same for a layer known to show something of its own (hasVisibleContent).
    const QImage* visibleContents(const Layer& l, const LayerState& s)
    {
        if (s.bounds.isEmpty())
            return nullptr;
        if (contentsValid(l, s))
            return &l.cache().contents;
        const std::size_t signature = l.drawingSignature();
        const std::size_t key = contentKey(s, signature);
        const Layer* twin = drawnTwin(l, s, key);
        bool recentTwin = false;
        if (!twin && signature != 0 && (twin = recentlyDrawn().twin(l, s, key, scale)))
            recentTwin = true;
        Drawn drawn = twin ? Drawn{twin->cache().contents, twin->cache().contentsRect, twin->cache().contentsSize,
                                   twin->cache().solidPixel, twin->cache().slices}
                           : drawOwnContents(l, s);
        keepContents(l, s, key, signature, std::move(drawn), twin != nullptr, recentTwin);
        return &l.cache().contents;
    }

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
                     const QRect& clip, std::vector<Missing>& out)
    {
        Visit v;
        if (!visit(l, toDevice, parentOpacity, parentFrame, v))
            return;
        const LayerState& s = *v.state;
        const double opacity = v.opacity;
        const QTransform& device = v.device;
        bool flat = device.type() <= QTransform::TxScale;
        if (hasVisibleContent(l, s) && !s.bounds.isEmpty() && !framedStraight(l, s) && l.drawsOnAnyThread() &&
            !contentsValid(l, s) && (!flat || device.mapRect(contentsReach(l, s)).toAlignedRect().intersects(clip)))
            out.push_back({&l, s, 0});
        if (l.sublayers().empty())
            return;
        QRect inner = l.masksToBounds() && flat ? clip & device.mapRect(boundsRect(s)).toAlignedRect().adjusted(-1, -1, 1, 1) : clip;
        if (inner.isEmpty())
            return;
        Transform3D frame = sublayerFrame(s);
        forSublayersInDrawingOrder(l, [&](const Layer& sub) { findMissing(sub, device, opacity, frame, inner, out); });
    }

    // Draws the contents a whole frame will need and that are out of date before drawing it, several
    // at once on Qt's pool (where the raster engine fills in line); each layer drawn alike to an
    // earlier one takes its pixels as the frame goes, as it would.
    void drawMissing(const Layer& root, const QTransform& toDevice, const QRect& area)
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        if (!pool || pool->maxThreadCount() < 2)
            return;
        std::vector<Missing> found;
        findMissing(root, toDevice, 1, {}, area, found);
        std::vector<Missing> jobs;
        jobs.reserve(found.size());
        for (Missing& m : found) {
            m.signature = m.layer->drawingSignature();
            m.key = contentKey(m.state, m.signature);
            // A recent frame's pixels serve it when the frame comes to it.
            if (m.signature != 0 && recentlyDrawn().twin(*m.layer, m.state, m.key, scale))
                continue;
            bool twin = std::any_of(jobs.begin(), jobs.end(), [&](const Missing& j) {
                return j.key == m.key && sameContentState(j.state, m.state) && m.layer->drawsAlike(*j.layer);
            });
            if (!twin)
                jobs.push_back(std::move(m));
        }
        if (jobs.size() < minimumParallelContents)
            return;
        // The largest first, so that no helper is left with a long one at the end.
        auto size = [](const Missing& m) { return m.state.bounds.width * m.state.bounds.height; };
        std::stable_sort(jobs.begin(), jobs.end(), [&](const Missing& a, const Missing& b) { return size(a) > size(b); });
        // Each worker takes jobs while any are left.
        std::vector<Drawn> drawn(jobs.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();)
                drawn[i] = drawOwnContents(*jobs[i].layer, jobs[i].state);
        };
        std::vector<std::function<void()>> workers(std::min<std::size_t>(std::size_t(pool->maxThreadCount()), jobs.size() / 2), work);
        runAtOnce(workers);
        for (std::size_t i = 0; i < jobs.size(); ++i)
            keepContents(*jobs[i].layer, jobs[i].state, jobs[i].key, jobs[i].signature, std::move(drawn[i]), false, false);
    }

    // Keeps freshly drawn contents (or a twin's: one drawn this frame, or a recent frame's) in the
    // layer's cache.
    void keepContents(const Layer& l, const LayerState& s, std::size_t key, std::size_t signature, Drawn drawn, bool twin,
                      bool recentTwin)
    {
        LayerCache& cache = l.cache();
        cache.contentsChanged.reset();
        cache.contentsChangedState.reset();
        const QSize& size = drawn.size;
        if (cache.hasContents && cache.contentScale == scale && cache.contentsRect == drawn.rect &&
            cache.contentsSize == size && std::int64_t(size.width()) * size.height() <= comparedContentsPixels) {
            // Redrawn over contents of the same size and place: compared pixel by pixel.
            if (drawn.image.isNull() && drawn.slices)
                drawn.image = expandedSlices(*drawn.slices);
            if (cache.contents.size() == drawn.image.size()) {
                cache.contentsChanged = differingPixels(contentsPixels(l), drawn.image);
                cache.contentsChangedFrom = cache.contentVersion;
                cache.contentsChangedState = std::move(cache.contentState);
            }
        }
        cache.contents = std::move(drawn.image);
        cache.solidPixel = drawn.solidPixel;
        cache.slices = std::move(drawn.slices);
        cache.contentsSize = size;
        cache.contentVersion = l.contentVersion();
        cache.contentScale = scale;
        cache.contentState = s;
        cache.contentsRect = drawn.rect;
        cache.hasContents = true;
        if (!twin || recentTwin)
            drawnThisFrame.emplace(key, &l);
        if (!twin)
            recentlyDrawn().keep(l, key, signature);
        ++c.counters_.contentsDrawn;
    }

    // Layers whose contents this frame drew, by contentKey: a layer drawn alike at the same
    // state takes their pixels (a column of equal cards, chips of one label).
    std::unordered_multimap<std::size_t, const Layer*> drawnThisFrame;

    // A signature of what a layer's contents are drawn from: its own drawing (`signature`, its
    // drawingSignature, taken once by the caller: a text's hashes the text) and the state (what
    // sameContentState compares).
    std::size_t contentKey(const LayerState& s, std::size_t signature) const { return contentKey(s) * 1099511628211ull ^ signature; }
    std::size_t contentKey(const LayerState& s) const
    {
        std::uint64_t h = 1469598103934665603ull;
        mix(h, scale);
        mix(h, s.bounds.width);
        mix(h, s.bounds.height);
        mix(h, s.cornerRadius);
        mix(h, s.borderWidth);
        mix(h, s.borderColor);
        mix(h, s.backgroundColor);
        for (const auto& [key, value] : s.extra)
            std::visit(
                [&h](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, Path>) {
                        mix(h, v.boundingRect());
                    } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                        for (double d : v)
                            mix(h, d);
                    } else {
                        mix(h, v);
                    }
                },
                value);
        return std::size_t(h);
    }

    // A layer drawn this frame whose contents are what this one's would be.
    const Layer* drawnTwin(const Layer& l, const LayerState& s, std::size_t key) const
    {
        auto [first, last] = drawnThisFrame.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (twinOf(*it->second, l, s, scale))
                return it->second;
        return nullptr;
    }

    Drawn drawOwnContents(const Layer& l, const LayerState& s)
    {
        // Strokes, shadows and canvases may reach past the bounds; only masksToBounds clips them.
        Rect own{0, 0, s.bounds.width, s.bounds.height};
        Rect reach = l.masksToBounds() ? own : l.drawingExtent(s).united(own);
        double x0 = std::floor(reach.x * scale) / scale, y0 = std::floor(reach.y * scale) / scale;
        int w = std::min(maxGroupSide, int(std::ceil((reach.maxX() - x0) * scale)));
        int h = std::min(maxGroupSide, int(std::ceil((reach.maxY() - y0) * scale)));
        std::optional<std::uint32_t> plain = plainPixel(l, s, w, h);
        QImage image;
        if (plain && std::int64_t(w) * h <= comparedContentsPixels) {
            image = plainSurface(w, h, *plain);
        } else if (!plain) {
            std::optional<Layer::PlainOutline> outline = l.plainOutline(s);
            std::optional<ContentSlices> slices = outline ? slicedContents(l, s, *outline, x0, y0, w, h) : std::nullopt;
            if (slices) {
                // Its pixels repeat the small picture's: one colour all over when that is.
                std::optional<std::uint32_t> solid = uniformPixel(slices->small);
                return {QImage(), QRectF(x0, y0, w / scale, h / scale), QSize(w, h), solid,
                        std::make_shared<const ContentSlices>(std::move(*slices))};
            } else {
                image = makeSurface(w, h);
                paintContents(image, l, s, x0, y0);
            }
        }
        std::optional<std::uint32_t> solid = plain;
        if (!plain) {
            // Opaque contents blit without blending.
            if (w * h >= 256 * 256 && isOpaque(image))
                image = image.convertToFormat(QImage::Format_RGB32);
            solid = uniformPixel(image);
        }
        // Large plain contents are filled only once something reads their pixels.
        return {std::move(image), QRectF(x0, y0, w / scale, h / scale), QSize(w, h), solid};
    }

    // Paints the layer's background, contents and border into `image`, whose pixel (0, 0) lies at
    // (x0, y0) of the layer's coordinates.
    void paintContents(QImage& image, const Layer& l, const LayerState& s, double x0, double y0) const
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.translate(-x0, -y0);
        QPainterPath shape = Path::roundedRect(Rect{0, 0, s.bounds.width, s.bounds.height}, s.cornerRadius,
                                               l.cornerCurve() == CornerCurve::Continuous)
                                 .qt();
        if (!s.backgroundColor.isClear()) {
            if (s.cornerRadius > 0)
                p.fillPath(shape, toQColor(s.backgroundColor));
            else
                p.fillRect(QRectF(0, 0, s.bounds.width, s.bounds.height), toQColor(s.backgroundColor));
        }
        {
            p.save();
            if (s.cornerRadius > 0 && l.masksToBounds())
                p.setClipPath(shape);
            Canvas canvas(p, s.bounds.size());
            l.drawContents(canvas, s);
            p.restore();
        }
        if (s.borderWidth > 0 && !s.borderColor.isClear()) {
            // The border lies inside the bounds.
            double inset = s.borderWidth / 2;
            Rect r{inset, inset, s.bounds.width - s.borderWidth, s.bounds.height - s.borderWidth};
            QPainterPath border = Path::roundedRect(r, std::max(0.0, s.cornerRadius - inset),
                                                    l.cornerCurve() == CornerCurve::Continuous)
                                      .qt();
            p.strokePath(border, QPen(toQColor(s.borderColor), s.borderWidth));
        }
    }

    // Contents that are a plain rounded rectangle, painted around a box shortened to the corners
    // (plus a pixel of straight side each way), when that saves painting: the pixels of a straight
    // middle are one column (row) repeated. An image of w × h pixels whose (0, 0) lies at (x0, y0).
    std::optional<ContentSlices> slicedContents(const Layer& l, const LayerState& s, const Layer::PlainOutline& outline,
                                                double x0, double y0, int w, int h) const
    {
        const Rect& box = outline.box;
        // Device pixels from each edge of the box the corners (and antialiasing) may touch.
        double reach = (outline.cornerExtent() + outline.reach) * scale + 1;
        // The straight middle [from, from + count) along one axis, where the pixels repeat.
        auto middle = [reach](double lo, double hi, int size) -> std::pair<int, int> {
            int from = std::max(0, int(std::ceil(lo + reach)));
            int to = std::min(size, int(std::floor(hi - reach)));
            return to - from >= 8 ? std::pair{from, to - from} : std::pair{0, 1};
        };
        auto [column, columns] = middle((box.x - x0) * scale, (box.maxX() - x0) * scale, w);
        auto [row, rows] = middle((box.y - y0) * scale, (box.maxY() - y0) * scale, h);
        if (columns == 1 && rows == 1)
            return {};
        ContentSlices slices;
        slices.column = column;
        slices.columns = columns;
        slices.row = row;
        slices.rows = rows;
        Rect shorter{box.x, box.y, box.width - (columns - 1) / scale, box.height - (rows - 1) / scale};
        slices.small = makeSurface(w - columns + 1, h - rows + 1);
        paintContents(slices.small, l, l.withOutlineBox(s, shorter), x0, y0);
        findPlainRuns(slices);
        return slices;
    }

    // The pixel plain contents (Layer::plainColor) are made of, when they fill whole device pixels.
    std::optional<std::uint32_t> plainPixel(const Layer& l, const LayerState& s, int w, int h) const
    {
        if (w != s.bounds.width * scale || h != s.bounds.height * scale)
            return {};
        std::optional<Color> color = l.plainColor(s);
        if (!color)
            return {};
        // What QPainter writes for it, from one pixel painted the way contents are.
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        probe.fill(0);
        {
            QPainter p(&probe);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(QRectF(0, 0, 1, 1), toQColor(*color));
        }
        return *reinterpret_cast<const std::uint32_t*>(probe.constScanLine(0));
    }

    // An image of one pixel value; opaque large ones blit without blending.
    static QImage plainSurface(int w, int h, std::uint32_t pixel)
    {
        QImage image = makeUnclearedSurface(w, h);
        fillPixels(image, QRegion(image.rect()), pixel);
        if ((pixel >> 24) == 0xff && w * h >= 256 * 256)
            image.reinterpretAsFormat(QImage::Format_RGB32);
        return image;
    }

    // The layer's contents image, plain contents filled on first read.
    static const QImage& contentsPixels(const Layer& l)
    {
        LayerCache& cache = l.cache();
        if (cache.contents.isNull() && cache.hasContents && cache.slices)
            cache.contents = expandedSlices(*cache.slices);
        else if (cache.contents.isNull() && cache.hasContents && cache.solidPixel)
            cache.contents = plainSurface(cache.contentsSize.width(), cache.contentsSize.height(), *cache.solidPixel);
        return cache.contents;
    }

    // Draws contents kept as slices straight into the painter's pixels when they land 1:1 there,
    // onto a pending fill where one lies; false when they must be drawn as an image.
    bool blitSlices(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device)
    {
        const LayerCache& cache = l.cache();
        if (!cache.slices || !cache.contents.isNull())
            return false;
        QImage* pixels = blendTarget(p);
        std::optional<QPoint> at = pixels ? landsOneToOne(cache.contentsSize, contentsRect(l, s), device) : std::nullopt;
        if (!at)
            return false;
        const double opacity = p.opacity();
        drawOneToOne(*pixels, *at, cache.contentsSize,
                     [&](const QRegion& onto, std::uint32_t below) {
                         blendSlices(*pixels, *cache.slices, *at, onto, opacity, below);
                     },
                     [&](const QRegion& over) { blendSlices(*pixels, *cache.slices, *at, over, opacity); });
        return true;
    }

    // Draws a picture of `size` landing 1:1 with its top-left at `at` in `pixels`, within the clip:
    // `onto(region, below)` where it lies on a pending fill of `below` (then no longer pending),
    // `over(region)` where it lies on pixels as they stand.
    template <class Onto, class Over>
    void drawOneToOne(QImage& pixels, QPoint at, QSize size, const Onto& onto, const Over& over)
    {
        const QRect box = QRect(at, size) & pixels.rect();
        Fill* fill = fillFor(&pixels);
        if (fill && (!clip.clipped || clip.pixels.rectCount() <= 1)) {
            // Within one rectangle: what is left of it once the fill's part is taken.
            const QRect within = clip.clipped ? box & clip.pixels.boundingRect() : box;
            QRegion filled = fill->area.takeWithin(within);
            if (filled.isEmpty()) {
                if (!within.isEmpty())
                    over(QRegion(within));
                return;
            }
            onto(filled, fill->pixel);
            if (filled.rectCount() > 1 || filled.boundingRect() != within)
                over(QRegion(within) - filled);
            return;
        }
        QRegion within = clip.clipped ? clip.pixels & box : QRegion(box);
        if (fill) {
            QRegion filled = fill->area.takeWithin(within);
            if (!filled.isEmpty()) {
                onto(filled, fill->pixel);
                within -= filled;
            }
        }
        if (!within.isEmpty())
            over(within);
    }

    // Where the layer's contents image lies, in the layer's coordinates.
    static QRectF contentsRect(const Layer& l, const LayerState& s)
    {
        return l.cache().contentsRect.translated(s.bounds.x, s.bounds.y);
    }

    // The box the subtree covers, in the layer's coordinates.
    QRectF subtreeBox(const Layer& l, const LayerState& s, int depth = 0)
    {
        QRectF box = boundsRect(s);
        if (!framedStraight(l, s) && contents(l, s))
            box = box.united(contentsRect(l, s));
        if (l.masksToBounds() || depth > 32)
            return box;
        Transform3D frame = sublayerFrame(s);
        forSublayersInDrawingOrder(l, [&](Layer& sub) {
            if (sub.isHidden())
                return;
            std::optional<LayerState> animated;
            const LayerState& ss = presented(sub, animated);
            QRectF inner = subtreeBox(sub, ss, depth + 1);
            if (ss.blurRadius > 0 || ss.shadowOpacity > 0) {
                double pad = 3 * std::max(ss.blurRadius, ss.shadowRadius) +
                             std::max(std::fabs(ss.shadowOffset.x), std::fabs(ss.shadowOffset.y));
                inner.adjust(-pad, -pad, pad, pad);
            }
            Rect mapped = toParentFrame(ss, frame).mapRect(fromQRect(inner));
            box = box.united(toQRect(mapped));
        });
        return box;
    }

    // How far a change inside a group spreads in its group image (blur, and a shadow cast by it).
    static double groupSpread(const Layer& l, const LayerState& s)
    {
        double spread = s.blurRadius > 0 ? 3 * s.blurRadius : 0;
        if (s.shadowOpacity > 0 && !l.shadowPath())
            spread += 3 * s.shadowRadius + std::max(std::fabs(s.shadowOffset.x), std::fabs(s.shadowOffset.y));
        return spread;
    }

    // The box a group's image and shadow cover, in the layer's coordinates.
    QRectF groupExtent(const Layer& l, const LayerState& s)
    {
        GroupCache& cache = l.cache().groupParts();
        if (!cache.extentMoving && cache.extentVersion == l.subtreeVersion() && cache.extentScale == scale &&
            !l.hasAnimations())
            return cache.extent;
        QRectF box = subtreeBox(l, s);
        double pad = s.blurRadius > 0 ? 3 * s.blurRadius : 0;
        box.adjust(-pad, -pad, pad, pad);
        if (s.shadowOpacity > 0) {
            double spread = 3 * s.shadowRadius;
            QRectF shadow = l.shadowPath() ? l.shadowPath()->qt().boundingRect() : box;
            box |= shadow.translated(s.shadowOffset.x, s.shadowOffset.y).adjusted(-spread, -spread, spread, spread);
        }
        cache.extent = box;
        cache.extentVersion = l.subtreeVersion();
        cache.extentScale = scale;
        cache.extentMoving = l.subtreeAnimating();
        return box;
    }

    // The device pixels of a layer's own contents that differ from those the last frame showed,
    // when they were redrawn over that very image (a countdown's text whose last digit changed);
    // none when not compared. Only for layers whose contents image is all they draw.
    std::optional<QRect> changedContents(const Layer& l, const LayerState& s, const QTransform& device,
                                         const DamageTracker& out)
    {
        const LayerCache& cache = l.cache();
        if (!cache.contentsChanged || !cache.contentsChangedState || l.backdrop() || framedStraight(l, s) ||
            device.type() > QTransform::TxScale || out.previousFrame() == 0 || !cache.hasContents ||
            cache.contentVersion != l.contentVersion())
            return {};
        const DrawnLayer* before = out.drawn(&l);
        if (!before || before->contentVersion != cache.contentsChangedFrom ||
            !sameContentState(before->state, *cache.contentsChangedState))
            return {};
        const QRect& pixels = *cache.contentsChanged;
        if (pixels.isEmpty())
            return QRect();
        QRectF inLayer = contentsRect(l, s);
        inLayer = QRectF(inLayer.x() + pixels.x() / scale, inLayer.y() + pixels.y() / scale, pixels.width() / scale,
                         pixels.height() / scale);
        return device.mapRect(inLayer).toAlignedRect().adjusted(-1, -1, 1, 1);
    }

    // The move between two placements that differ only by whole device pixels.
    static std::optional<QPoint> wholeMove(const QTransform& from, const QTransform& to)
    {
        if (from.type() > QTransform::TxScale || to.type() > QTransform::TxScale || from.m11() != to.m11() ||
            from.m22() != to.m22())
            return {};
        double dx = to.dx() - from.dx(), dy = to.dy() - from.dy();
        double rx = std::round(dx), ry = std::round(dy);
        if (std::fabs(dx - rx) > 1e-6 || std::fabs(dy - ry) > 1e-6)
            return {};
        return QPoint(int(rx), int(ry));
    }

    // The pixels a rectangle covers when its edges lie on whole pixels.
    static std::optional<QRect> wholePixels(const QRectF& r)
    {
        auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
        if (!whole(r.left()) || !whole(r.top()) || !whole(r.right()) || !whole(r.bottom()))
            return {};
        return QRect(QPoint(int(std::round(r.left())), int(std::round(r.top()))),
                     QSize(int(std::round(r.width())), int(std::round(r.height()))));
    }

    // The device pixels a layer of one plain colour fills with it (its contents landing 1:1).
    QRect uniformArea(const Layer& l, const LayerState& s, const QTransform& device)
    {
        if (framedStraight(l, s))
            return {};
        // Large plain contents leave their image unfilled: their size is the cache's.
        if (!contents(l, s) || !l.cache().solidPixel)
            return {};
        const QSize size = l.cache().contentsSize;
        std::optional<QPoint> at = landsOneToOne(size, contentsRect(l, s), device);
        return at ? QRect(*at, size) : QRect();
    }

    // Takes the records of the layer's subtree, unchanged but moved whole, into this frame.
    void carryMoved(Layer& l, const ClipMove& move, DamageTracker& out, const QRect& mine)
    {
        LayerCache::Collected& memo = l.cache().collected;
        int shift = sequence - memo.firstSequence;
        std::vector<LayerCache::Collected*>& memos = movedMemos;
        memos.clear();
        memos.reserve(memo.below.size());
        for (const Layer* b : memo.below) {
            LayerCache::Collected& m = b->cache().collected;
            std::optional<QRect> rect = m.recorded ? out.carryMoved(b, shift, move, scroll) : std::nullopt;
            m.frame = out.frame();
            m.firstSequence += shift;
            m.covered = rect.value_or(QRect());
            memos.push_back(&m);
            if (b->sublayers().empty())
                continue; // a leaf's placement is never compared
            m.device = movedBy(m.device, move.by);
            m.sublayers = movedBy(m.sublayers, move.by);
            m.clip = move.moved(m.clip);
        }
        // What each subtree covers. Each layer's visited subtree follows it in the list, as long as
        // its own list, so taken backwards every layer's sublayers are done before it.
        auto gather = [&memos](std::size_t from, std::size_t to, QRect& covered) {
            for (std::size_t j = from; j < to; j += 1 + memos[j]->below.size())
                covered = unitedRect(covered, memos[j]->covered);
        };
        for (std::size_t i = memos.size(); i-- > 0;)
            gather(i + 1, i + 1 + memos[i]->below.size(), memos[i]->covered);
        memo.covered = mine;
        gather(0, memos.size(), memo.covered);
        memo.frame = out.frame();
        memo.firstSequence = sequence;
        sequence += memo.sequences;
    }

    // Takes the records of the layers below a carried one into this frame, `shift` places on.
    static void carryBelow(const LayerCache::Collected& memo, int shift, DamageTracker& out)
    {
        for (const Layer* b : memo.below) {
            LayerCache::Collected& m = b->cache().collected;
            if (m.recorded)
                out.carry(b, shift);
            m.frame = out.frame();
            m.placed = m.placed == out.previousFrame() ? out.frame() : 0;
            m.firstSequence += shift;
        }
    }

    // Takes the layer's record and its subtree's into this frame unchanged when the layer is
    // given what it was given last frame and lands where it landed, and nothing in its subtree
    // changed or animates; false when it must be collected.
    bool carriedWhole(const Layer& l, LayerCache::Collected& memo, const LayerState& s, const QTransform& device,
                      double opacity, const QRect& clip, int pad, int order, DamageTracker& out,
                      std::vector<const Layer*>& below, QRect& covered)
    {
        if (memo.placed == 0 || memo.placed != out.previousFrame() || memo.moving || memo.version != l.subtreeVersion() ||
            memo.order != order || memo.givenPad != pad || memo.opacity != opacity || memo.ownOpacity != s.opacity ||
            memo.given != clip || memo.device != device)
            return false;
        const int own = memo.recorded ? 1 : 0;
        const int shift = sequence + own - memo.firstSequence;
        if (memo.recorded && !out.carry(&l, shift))
            return false;
        carryBelow(memo, shift, out);
        memo.frame = out.frame();
        memo.placed = out.frame();
        memo.firstSequence += shift;
        sequence += own + memo.sequences;
        below.push_back(&l);
        below.insert(below.end(), memo.below.begin(), memo.below.end());
        covered |= memo.covered;
        return true;
    }

    // Records where each layer lands and what it draws with, mirroring draw(). Changes inside a
    // group damage only their own area, widened by what the group spreads (blur, shadow). A
    // layer's sublayers whose subtrees neither changed nor animate, collected last frame with the
    // same place, opacity, clip and spread, keep last frame's records without being walked.
    // Appends the layers visited to `below` and what they drew into to `covered`; returns whether
    // the layer or anything beneath it animates.
    bool collect(Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame,
                 const QRect& clip, int pad, int order, DamageTracker& out, std::vector<const Layer*>& below,
                 QRect& covered)
    {
        // What is not drawn still animates (its animations must end and report).
        Visit v;
        if (!visit(l, toDevice, parentOpacity, parentFrame, v))
            return l.subtreeAnimating();
        const LayerState& s = *v.state;
        const double opacity = v.opacity;
        const QTransform& device = v.device;
        bool moving = l.hasAnimations() || (l.mask() && l.mask()->subtreeAnimating());
        LayerCache::Collected& memo = l.cache().collected;
        if (!moving && carriedWhole(l, memo, s, device, opacity, clip, pad, order, out, below, covered))
            return false;
        bool group = needsGroup(l, s);
        bool compared = false;
        QRect mine;
        const bool recorded = group || hasVisibleContent(l, s) || l.backdrop();
        if (recorded) {
            DrawnLayer d;
            d.layer = l.weak_from_this();
            // Contents may reach past the bounds (strokes, canvases).
            // A producer frame is drawn straight within the bounds, never cached.
            QRectF own = !framedStraight(l, s) && contents(l, s) ? boundsRect(s).united(contentsRect(l, s)) : boundsRect(s);
            QRect mapped = device.mapRect(group ? groupExtent(l, s) : own).toAlignedRect();
            d.mapped = mapped;
            d.clip = clip;
            d.pad = pad;
            d.rect = drawnRect(mapped, clip, pad);
            d.scroll = scroll;
            if (!group && clip == QRect(QPoint(0, 0), targetSize))
                d.uniform = uniformArea(l, s, device);
            d.device = device;
            d.opacity = opacity;
            d.order = order;
            d.sequence = sequence++;
            if (l.backdrop() && !s.bounds.isEmpty())
                d.reads = backdropArea(l, s, device);
            d.blend = int(l.blendMode());
            d.contentVersion = l.contentVersion();
            d.group = group;
            if (l.mask()) {
                d.maskVersion = l.mask()->subtreeVersion();
                d.alwaysChanged = l.mask()->subtreeAnimating();
            }
            d.state = s;
            d.insideCompared = comparedGroups > 0;
            if (group && collectGroups == 0 && out.previousFrame() != 0 && mapped.intersects(clip))
                d.changedPart = drawAndCompare(l, s, device);
            else if (!group && collectGroups == 0)
                d.changedPart = changedContents(l, s, device, out);
            compared = d.changedPart.has_value();
            mine = d.rect;
            out.record(&l, std::move(d));
        }
        below.push_back(&l);
        memo.recorded = recorded;
        memo.placed = out.frame();
        memo.given = clip;
        memo.givenPad = pad;
        memo.order = order;
        memo.ownOpacity = s.opacity;
        if (l.sublayers().empty()) {
            memo.frame = out.frame();
            memo.firstSequence = sequence;
            memo.below.clear();
            memo.sequences = 0;
            memo.covered = mine;
            memo.version = l.subtreeVersion();
            memo.moving = false;
            memo.device = device;
            memo.opacity = opacity;
            covered |= mine;
            return moving;
        }
        QRect inner = clip;
        if (l.masksToBounds())
            inner &= device.mapRect(boundsRect(s)).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (group)
            pad += int(std::ceil(groupSpread(l, s) * scale));
        Transform3D frame = sublayerFrame(s);
        QTransform sublayers = toQTransform(frame) * device;
        bool still = memo.frame != 0 && memo.frame == out.previousFrame() && !memo.moving &&
                     memo.version == l.subtreeVersion() && memo.opacity == opacity && memo.pad == pad;
        if (still && memo.device == device && memo.clip == inner) {
            int shift = sequence - memo.firstSequence;
            carryBelow(memo, shift, out);
            memo.frame = out.frame();
            memo.firstSequence = sequence;
            sequence += memo.sequences;
            below.insert(below.end(), memo.below.begin(), memo.below.end());
            covered |= memo.covered;
            return moving;
        }
        if (std::optional<QPoint> by = still ? wholeMove(memo.device, device) : std::nullopt) {
            carryMoved(l, ClipMove(*by, memo.clip, inner), out, mine);
            memo.device = device;
            memo.sublayers = sublayers;
            memo.clip = inner;
            below.insert(below.end(), memo.below.begin(), memo.below.end());
            covered |= memo.covered;
            return moving;
        }
        // A clipping layer whose sublayers moved by whole pixels while it stayed (a scroll view's
        // content) may shift the pixels it shows.
        int outerScroll = scroll;
        if (shifts && scroll < 0 && !group && collectGroups == 0 && l.masksToBounds() && clip == QRect(QPoint(0, 0), targetSize) &&
            memo.frame != 0 && memo.frame == out.previousFrame() && memo.device == device && memo.clip == inner)
            if (std::optional<QPoint> by = wholeMove(memo.sublayers, sublayers); by && !by->isNull())
                if (std::optional<QRect> area = wholePixels(device.mapRect(boundsRect(s))))
                    scroll = out.addScroll({*area & clip, *by});
        // Filled anew in last frame's list, whose room it keeps.
        std::vector<const Layer*> mineBelow = std::move(memo.below);
        mineBelow.clear();
        QRect subtree = mine;
        bool subMoving = false;
        int first = sequence;
        int index = 0;
        collectGroups += group;
        comparedGroups += compared;
        forSublayersInDrawingOrder(l, [&](Layer& sub) {
            subMoving = collect(sub, device, opacity, frame, inner, pad, index++, out, mineBelow, subtree) || subMoving;
        });
        collectGroups -= group;
        comparedGroups -= compared;
        scroll = outerScroll;
        LayerCache::Collected& fresh = l.cache().collected;
        fresh.frame = out.frame();
        fresh.version = l.subtreeVersion();
        fresh.device = device;
        fresh.sublayers = sublayers;
        fresh.opacity = opacity;
        fresh.clip = inner;
        fresh.pad = pad;
        fresh.moving = subMoving;
        fresh.firstSequence = first;
        fresh.sequences = sequence - first;
        below.insert(below.end(), mineBelow.begin(), mineBelow.end());
        fresh.below = std::move(mineBelow);
        fresh.covered = subtree;
        covered |= subtree;
        return moving || subMoving;
    }

    // Whether a group drawn onto the window lands wholly outside it (a page slid away): nothing of
    // it, a material inside included, needs drawing.
    bool offTarget(const QPainter& p, const Layer& l, const LayerState& s, const QTransform& device)
    {
        if (p.device() != window || device.type() == QTransform::TxProject)
            return false;
        return !device.mapRect(groupExtent(l, s)).toAlignedRect().intersects(window->rect());
    }

    // Whether pixels of that box (device pixels) would all fall outside the current clip: a card
    // a scroll view holds below what it shows draws nothing.
    bool clippedAway(const QRectF& box) const
    {
        return clip.clipped && clip.exact && !clip.pixels.intersects(box.toAlignedRect().adjusted(-1, -1, 1, 1));
    }

    // Where the layer's own contents reach (its coordinates), without drawing them.
    QRectF contentsReach(const Layer& l, const LayerState& s) const
    {
        if (cachedFor(l, s, scale))
            return contentsRect(l, s);
        Rect own{0, 0, s.bounds.width, s.bounds.height};
        Rect reach = l.masksToBounds() ? own : l.drawingExtent(s).united(own);
        return toQRect(reach).translated(s.bounds.x, s.bounds.y);
    }

    // Whether a layer's pixels lie outside the damaged region of this frame (nothing to draw).
    bool outsideDamage(const Layer& l) const
    {
        if (!damage)
            return false;
        const DrawnLayer* d = drawn->drawn(&l);
        return d && !damage->intersects(d->rect);
    }

    void draw(QPainter& p, Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame)
    {
        // Within a partial frame, a subtree that drew nowhere in the damage draws nothing now.
        if (partialFrame && damage && groupDepth == 0) {
            const LayerCache::Collected& memo = l.cache().collected;
            if (memo.frame == drawn->frame() && !damage->intersects(memo.covered))
                return;
        }
        Visit v;
        if (!visit(l, toDevice, parentOpacity, parentFrame, v))
            return;
        const LayerState& s = *v.state;
        const double opacity = v.opacity;
        const QTransform& device = v.device;
        const bool group = needsGroup(l, s);
        if (groupDepth == 0) {
            // A group lands as one image; any other layer draws its own contents here and its
            // sublayers fold themselves in as they draw (a change above a material is not beneath it).
            mix(beneath, &l);
            mix(beneath, group ? l.subtreeVersion() : l.contentVersion());
            mix(beneath, opacity);
            qreal m[9] = {device.m11(), device.m12(), device.m13(), device.m21(), device.m22(),
                          device.m23(), device.m31(), device.m32(), device.m33()};
            mix(beneath, m);
            if (!l.animatesOnlyPlacement() || l.subtreeAnimating())
                mix(beneath, time);
        }
        if (group) {
            if (!outsideDamage(l) && !offTarget(p, l, s, device) &&
                !(device.type() <= QTransform::TxScale && clippedAway(device.mapRect(groupExtent(l, s)))))
                drawGroup(p, l, s, device, opacity);
            return;
        }
        // The painter is placed for the layer only when it draws or clips there: most layers of a
        // tree hold only sublayers, which place it themselves. Between layers it blends source-over.
        bool placed = false;
        auto place = [&] {
            if (std::exchange(placed, true))
                return;
            p.setTransform(device);
            p.setOpacity(opacity);
        };
        const bool outside = outsideDamage(l);
        if (l.backdrop() && !outside) {
            place();
            drawBackdrop(p, l, s, device, opacity);
        }
        const bool blends = l.blendMode() != BlendMode::Normal;
        if (blends) {
            place();
            p.setCompositionMode(toCompositionMode(l.blendMode()));
        }
        const bool visible = hasVisibleContent(l, s);
        bool away = device.type() <= QTransform::TxScale && visible && clippedAway(device.mapRect(boundsRect(s))) &&
                    (framedStraight(l, s) || clippedAway(device.mapRect(contentsReach(l, s))));
        if (!outside && !away) {
            if (framedStraight(l, s)) {
                place();
                flushFor(p.device(), opaqueCover(p, l, s, device, opacity));
                drawFrameContents(p, l, s, device, opacity);
            } else if (visible && visibleContents(l, s)) {
                place();
                if (!fillsSolid(p, l, s, device, opacity) && !blitSlices(p, l, s, device))
                    blit(p, contentsPixels(l), contentsRect(l, s), device);
            }
        }
        if (blends)
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (l.sublayers().empty())
            return;
        bool clips = l.masksToBounds();
        Clip outer = clip;
        if (clips) {
            place();
            p.save();
            p.setClipRect(boundsRect(s), Qt::IntersectClip);
            clipTo(boundsRect(s), device);
        }
        Transform3D frame = sublayerFrame(s);
        forSublayersInDrawingOrder(l, [&](Layer& sub) { draw(p, sub, device, opacity, frame); });
        if (clips) {
            p.restore();
            clip = outer;
        }
    }

    // The window pixels a material blurs: what lies beneath its bounds (the blur extends their
    // edges). Reading past them would tie every glass panel to its neighbours: a clock ticking
    // beside a card would blur the card afresh and redraw all around it.
    QRect backdropArea(const Layer&, const LayerState& s, const QTransform& layerToWindow) const
    {
        return layerToWindow.mapRect(boundsRect(s)).toAlignedRect();
    }

    // Whether this frame draws only its damage over the last one (outside it the window's pixels
    // are the last frame's), also while a group inside it is drawn whole.
    bool partial() const { return partialFrame; }

    // Whether the blurred backdrop kept for the layer still shows what lies beneath it. Within a
    // partial frame the damage tracker knows (it damaged what a stale backdrop reads, so those
    // pixels are fresh); a whole frame compares the signature of everything drawn before.
    bool backdropValid(const Layer& l, const QRect& area) const
    {
        const GroupCache& cache = l.cache().groupParts();
        if (cache.backdrop.isNull() || cache.backdropRect != area)
            return false;
        return partial() ? !drawn->backdropChanged(&l) : cache.backdropBeneath == beneath;
    }

    // Whether a material in the subtree needs its backdrop blurred afresh in this partial frame.
    bool backdropChangedWithin(const Layer& l) const
    {
        if (l.backdrop() && drawn->backdropChanged(&l))
            return true;
        for (auto& sub : l.sublayers())
            if (backdropChangedWithin(*sub))
                return true;
        return false;
    }

    // What the window shows beneath the layer, blurred and tinted, within its backdrop shape.
    void drawBackdrop(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device, double opacity)
    {
        if (!window || s.bounds.isEmpty())
            return;
        // A material inside a group reads the window.
        flushPending();
        flushFor(p.device());
        const Material& m = *l.backdrop();
        double sigma = m.blurRadius * scale;
        QRect area = backdropArea(l, s, device * toWindow) & window->rect();
        if (area.isEmpty())
            return;
        GroupCache& cache = l.cache().groupParts();
        if (!backdropValid(l, area)) {
            // Read in place: the blur copies nothing it does not reduce. Kept reduced, and
            // enlarged only where it is drawn.
            const QImage beneathPixels(window->constScanLine(area.top()) + std::size_t(area.left()) * 4, area.width(),
                                       area.height(), window->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
            cache.backdrop = reducedBlur(beneathPixels, sigma, BlurEdges::Extend,
                                         [&m](QImage& small) { saturateAndTint(small, m); });
            cache.backdropFactor = blurFactor(sigma);
            cache.backdropRect = area;
            ++c.counters_.blurs;
            ++c.counters_.backdrops;
        }
        cache.backdropBeneath = beneath;
        const double factor = cache.backdropFactor;
        const QSizeF enlarged(cache.backdrop.width() * factor, cache.backdrop.height() * factor);
        // Window pixels to the painter's: a whole-pixel move (the window itself, a group image
        // placed on whole pixels) lets the backdrop be enlarged straight through its shape.
        QTransform fromWindow = toWindow.inverted();
        QPaintDevice* pd = p.device();
        auto* pixels = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
        bool whole = fromWindow.type() <= QTransform::TxTranslate && std::fabs(fromWindow.dx() - std::round(fromWindow.dx())) < 0.01 &&
                     std::fabs(fromWindow.dy() - std::round(fromWindow.dy())) < 0.01;
        if (pixels && whole && clip.exact && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
            pixels->format() == QImage::Format_ARGB32_Premultiplied) {
            QRect place = area.translated(int(std::round(fromWindow.dx())), int(std::round(fromWindow.dy())));
            QPainterPath shape = device.map(l.backdropShape(s).translated(s.bounds.x, s.bounds.y).qt());
            if (cache.backdropMask.size() != place.size() || cache.backdropShape != shape || cache.backdropMaskAt != place.topLeft()) {
                QImage mask(place.size(), QImage::Format_Alpha8);
                mask.fill(0);
                QPainter mp(&mask);
                mp.setRenderHint(QPainter::Antialiasing);
                mp.translate(-place.topLeft());
                mp.fillPath(shape, Qt::black);
                mp.end();
                cache.backdropMask = std::move(mask);
                cache.backdropShape = shape;
                cache.backdropMaskAt = place.topLeft();
            }
            drawFrameMasked(*pixels, cache.backdrop, QRectF(place.topLeft(), enlarged), cache.backdropMask, place.topLeft(),
                            clip.clipped ? clip.pixels : QRegion(pixels->rect()), opacity);
            return;
        }
        QImage full = cache.backdrop;
        if (factor > 1) {
            full = makeSurface(area.width(), area.height());
            drawFrame(full, cache.backdrop, QRectF(QPointF(0, 0), enlarged), QRegion(full.rect()), 1, true);
        }
        p.save();
        p.setTransform(device);
        p.setClipPath(l.backdropShape(s).translated(s.bounds.x, s.bounds.y).qt(), Qt::IntersectClip);
        p.setTransform(fromWindow);
        p.setOpacity(opacity);
        p.drawImage(area.topLeft(), full);
        p.restore();
    }

    // A producer frame with nothing else in the layer's contents skips the contents cache.
    static bool framedStraight(const Layer& l, const LayerState& s)
    {
        return l.drawsFrame() && s.backgroundColor.isClear() && (s.borderWidth <= 0 || s.borderColor.isClear());
    }

    // Draws a producer frame onto the target as it stands: copied at 1:1, else one bilinear
    // resample, written straight into the target's pixels when it is ours and the layer is only
    // scaled and moved; through QPainter otherwise.
    void drawFrameContents(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity)
    {
        const Image& frame = *l.contents();
        LayerCache& cache = l.cache();
        if (cache.hasContents) {
            cache.contents = QImage();
            cache.hasContents = false;
        }
        Rect box{0, 0, s.bounds.width, s.bounds.height};
        QRectF place = toQRect(placeContent(frame.size(), box, l.contentsGravity())).translated(s.bounds.x, s.bounds.y);
        QPaintDevice* pd = p.device();
        auto* target = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
        if (target && target->format() == QImage::Format_ARGB32_Premultiplied && device.type() <= QTransform::TxScale &&
            l.blendMode() == BlendMode::Normal && p.compositionMode() == QPainter::CompositionMode_SourceOver) {
            QTransform saved = p.transform();
            p.resetTransform();
            QRegion clip = p.hasClipping() ? p.clipRegion() : QRegion(target->rect());
            p.setTransform(saved);
            clip &= device.mapRect(boundsRect(s)).toAlignedRect();
            drawFrame(*target, frame.qt(), device.mapRect(place), clip, opacity, frame.isOpaque());
            return;
        }
        p.save();
        p.setClipRect(boundsRect(s), Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QImage& pixels = frame.qt();
        if (frame.isOpaque() && pixels.format() == QImage::Format_ARGB32_Premultiplied) {
            // The same bytes read as RGB32 blit without blending.
            QImage view(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), QImage::Format_RGB32);
            p.drawImage(place, view);
        } else {
            p.drawImage(place, pixels);
        }
        p.restore();
    }

    // Where an image of that size drawn into `target` (layer coordinates) lands 1:1 on whole
    // device pixels: its top-left pixel. A pure move by a fraction of a pixel (a page sliding, a
    // card easing in) lands on the nearest whole pixel: resampling would blur the picture while it
    // moves and cost many times the copy. Halves round up on both sides of zero, so pictures moved
    // together by whole pixels land the same pixels apart (a scroll shifts what they drew).
    static std::optional<QPoint> landsOneToOne(QSize size, const QRectF& target, const QTransform& device)
    {
        if (device.type() > QTransform::TxScale)
            return {};
        QRectF d = device.mapRect(target);
        if (std::fabs(d.width() - size.width()) >= 0.01 || std::fabs(d.height() - size.height()) >= 0.01)
            return {};
        return QPoint(int(std::floor(d.x() + 0.5)), int(std::floor(d.y() + 0.5)));
    }

    // The painter's pixels when the compositor's own loops may draw into them (premultiplied,
    // source-over, a clip made of whole pixels).
    QImage* blendTarget(QPainter& p) const
    {
        QPaintDevice* pd = p.device();
        auto* pixels = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
        if (!pixels || !clip.exact || pixels->format() != QImage::Format_ARGB32_Premultiplied ||
            p.compositionMode() != QPainter::CompositionMode_SourceOver)
            return nullptr;
        return pixels;
    }

    // Draws cached pixels into a target rectangle; when they land 1:1 they are copied without
    // resampling, by the compositor's own loops when the painter allows.
    void blit(QPainter& p, const QImage& image, const QRectF& target, const QTransform& device)
    {
        if (std::optional<QPoint> at = landsOneToOne(image.size(), target, device)) {
            QImage* pixels = blendTarget(p);
            if (pixels && (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32)) {
                const double opacity = p.opacity();
                drawOneToOne(*pixels, *at, image.size(),
                             [&](const QRegion& onto, std::uint32_t below) {
                                 blendImageOnto(*pixels, image, *at, onto, opacity, below);
                             },
                             [&](const QRegion& over) { blendImage(*pixels, image, *at, over, opacity); });
                return;
            }
            flushWithin(p.device(), QRect(*at, image.size()));
            QTransform saved = p.transform();
            p.resetTransform();
            p.drawImage(*at, image);
            p.setTransform(saved);
            return;
        }
        if (device.type() == QTransform::TxProject)
            flushFor(p.device());
        else // a pixel each way for the resampling's edge
            flushWithin(p.device(), device.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1));
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, image);
    }

    static ReducedShadow reducedShadowOf(const GroupCache& cache)
    {
        return {cache.shadowReduced, cache.shadowFactor, cache.shadowReducedOrigin, cache.shadowSize};
    }

    // The group's shadow at full size, enlarged from the reduced one when first needed.
    static const QImage& wholeShadow(GroupCache& cache)
    {
        if (cache.shadow.isNull() && !cache.shadowReduced.isNull())
            cache.shadow = enlargedShadow(reducedShadowOf(cache));
        return cache.shadow;
    }

    void drawShadow(QPainter& p, GroupCache& cache, const QTransform& device)
    {
        QRectF target(cache.shadowOrigin, QSizeF(cache.shadowSize.width() / scale, cache.shadowSize.height() / scale));
        if (cache.shadow.isNull()) {
            // Enlarged straight onto the target where this frame draws, unless that is much of it:
            // then it is enlarged once and kept.
            std::optional<QPoint> at = landsOneToOne(cache.shadowSize, target, device);
            QImage* pixels = blendTarget(p);
            if (at && pixels) {
                QRect box(*at, cache.shadowSize);
                QRegion area = (clip.clipped ? clip.pixels : QRegion(pixels->rect())) & box & pixels->rect();
                std::int64_t drawn = 0;
                for (const QRect& r : area)
                    drawn += std::int64_t(r.width()) * r.height();
                if (drawn * 2 < std::int64_t(box.width()) * box.height()) {
                    flushWithin(pixels, area.boundingRect());
                    drawFrameOver(*pixels, cache.shadowReduced, reducedShadowOf(cache).placed().translated(*at), area,
                                  p.opacity());
                    return;
                }
            }
        }
        blit(p, wholeShadow(cache), target, device);
    }

    // The pixels of an enlarged shadow that read the reduced pixels `changed`: bilinear, each
    // reads the two nearest along each axis, and those past the ends the edge pixels.
    static QRect enlargedArea(const QRect& changed, const GroupCache& cache)
    {
        if (changed.isEmpty())
            return {};
        const int f = cache.shadowFactor, o = cache.shadowReducedOrigin;
        auto from = [&](int i) { return int(std::floor((i - 0.5) * f + o - 0.5)) - 1; };
        auto to = [&](int i) { return int(std::ceil((i + 1.5) * f + o - 0.5)) + 1; };
        QRect all(QPoint(0, 0), cache.shadowSize);
        QRect r(QPoint(from(changed.left()), from(changed.top())), QPoint(to(changed.right()), to(changed.bottom())));
        if (changed.left() <= 1)
            r.setLeft(0);
        if (changed.top() <= 1)
            r.setTop(0);
        if (changed.right() >= cache.shadowReduced.width() - 2)
            r.setRight(all.right());
        if (changed.bottom() >= cache.shadowReduced.height() - 2)
            r.setBottom(all.bottom());
        return r & all;
    }

    // What of a group can show on a target of that size, widened by what spreads into it.
    std::optional<QRectF> groupWithinTarget(const Layer& l, const LayerState& s, const QTransform& device, QSize target) const
    {
        if (device.type() > QTransform::TxScale)
            return {};
        double spread = groupSpread(l, s) + (s.shadowOpacity > 0 ? 3 * s.shadowRadius : 0);
        return device.inverted().mapRect(QRectF(0, 0, target.width(), target.height())).adjusted(-spread, -spread, spread, spread);
    }

    // Whether anything drawn into the layer's group image animates at the frame's time (it is drawn
    // afresh each frame); an animation waiting for its begin time changes nothing yet.
    bool animatesInside(const Layer& l) const
    {
        if (!l.animatesOnlyPlacementAt(time) || (l.mask() && l.mask()->subtreeAnimatesAt(time)))
            return true;
        for (auto& sub : l.sublayers())
            if (sub->subtreeAnimatesAt(time))
                return true;
        return false;
    }

    // Whether the group image kept for the layer still holds its subtree (materials aside).
    bool groupImageValid(const Layer& l, const std::optional<QRectF>& within) const
    {
        const GroupCache& cache = l.cache().groupParts();
        bool animatingInside = animatesInside(l);
        return !cache.group.isNull() && cache.groupVersion == l.subtreeVersion() && cache.groupScale == scale &&
               !animatingInside && (!cache.groupWithin || (within && cache.groupWithin->contains(*within)));
    }

    // The box of the pixels in which two images of one size differ (empty when none do).
    static QRect differingPixels(const QImage& a, const QImage& b)
    {
        if (a.isNull() && b.isNull())
            return {};
        if (a.size() != b.size() || a.format() != b.format())
            return QRect(QPoint(0, 0), a.size()) | QRect(QPoint(0, 0), b.size());
        const int w = a.width(), h = a.height();
        int top = -1, bottom = -1, left = w, right = -1;
        for (int y = 0; y < h; ++y) {
            const auto* ra = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
            const auto* rb = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
            if (std::memcmp(ra, rb, std::size_t(w) * 4) == 0)
                continue;
            if (top < 0)
                top = y;
            bottom = y;
            int x0 = 0, x1 = w - 1;
            while (x0 < left && ra[x0] == rb[x0])
                ++x0;
            while (x1 > right && ra[x1] == rb[x1])
                --x1;
            left = std::min(left, x0);
            right = std::max(right, x1);
        }
        if (top < 0)
            return {};
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // While collecting: a group whose subtree changed (and that reads nothing beneath it) is drawn
    // now instead of when the frame draws, and compared with the image it had, so that only the
    // pixels that changed are damaged (a ring whose end moves a little redraws the end, not the
    // ring and all beneath it). The device pixels that changed; none when not compared.
    std::optional<QRect> drawAndCompare(Layer& l, const LayerState& s, const QTransform& device)
    {
        GroupCache& cache = l.cache().groupParts();
        if (cache.group.isNull() || cache.groupScale != scale || device.type() > QTransform::TxScale || holdsBackdrop(l) ||
            animatesInside(l))
            return {};
        std::optional<QRectF> within = groupWithinTarget(l, s, device, targetSize);
        if (groupImageValid(l, within))
            return {};
        QImage oldGroup = cache.group;
        QRectF oldRect = cache.groupRect;
        QPointF oldShadowOrigin = cache.shadowOrigin;
        GroupCache old;
        old.shadow = cache.shadow;
        old.shadowReduced = cache.shadowReduced;
        old.shadowFactor = cache.shadowFactor;
        old.shadowReducedOrigin = cache.shadowReducedOrigin;
        old.shadowSize = cache.shadowSize;
        QTransform outer = toWindow;
        ++groupDepth;
        renderGroup(l, s, cache, device, within);
        --groupDepth;
        toWindow = outer;
        cache.groupDevice = device * toWindow;
        cache.groupVersion = l.subtreeVersion();
        cache.groupScale = scale;
        ++c.counters_.groupsDrawn;
        if (cache.groupRect != oldRect || cache.shadowOrigin != oldShadowOrigin)
            return {};
        QRect changed;
        auto add = [&](const QRect& pixels, QPointF origin) {
            if (pixels.isEmpty())
                return;
            QRectF inLayer(origin.x() + pixels.x() / scale, origin.y() + pixels.y() / scale, pixels.width() / scale,
                           pixels.height() / scale);
            changed |= device.mapRect(inLayer).toAlignedRect().adjusted(-1, -1, 1, 1);
        };
        add(differingPixels(oldGroup, cache.group), oldRect.topLeft());
        // Shadows kept reduced on the same grid compare there; the enlargement follows from them.
        if (!old.shadowReduced.isNull() && !cache.shadowReduced.isNull() && old.shadowFactor == cache.shadowFactor &&
            old.shadowReducedOrigin == cache.shadowReducedOrigin && old.shadowSize == cache.shadowSize &&
            old.shadowReduced.size() == cache.shadowReduced.size())
            add(enlargedArea(differingPixels(old.shadowReduced, cache.shadowReduced), cache), oldShadowOrigin);
        else
            add(differingPixels(wholeShadow(old), wholeShadow(cache)), oldShadowOrigin);
        return changed;
    }

    // Renders the layer and its subtree into its group image (cached while the subtree is unchanged).
    void drawGroup(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity)
    {
        GroupCache& cache = l.cache().groupParts();
        std::optional<QRectF> within;
        if (p.device())
            within = groupWithinTarget(l, s, device, QSize(p.device()->width(), p.device()->height()));
        bool valid = groupImageValid(l, within);
        // A material inside reads the window beneath the group at the group's place.
        bool reads = window && holdsBackdrop(l);
        if (reads)
            valid = valid && cache.groupDevice == device * toWindow &&
                    (partial() ? !backdropChangedWithin(l) : cache.groupBeneath == beneath);
        if (!valid) {
            QTransform outer = toWindow;
            ++groupDepth;
            renderGroup(l, s, cache, device, within);
            --groupDepth;
            toWindow = outer;
            cache.groupBeneath = beneath;
            cache.groupDevice = device * toWindow;
            // An image drawn mid-animation holds for no other frame.
            cache.groupVersion = animatesInside(l) ? 0 : l.subtreeVersion();
            cache.groupScale = scale;
            ++c.counters_.groupsDrawn;
        }
        p.setTransform(device);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (!cache.shadow.isNull() || !cache.shadowReduced.isNull()) {
            p.setOpacity(opacity);
            drawShadow(p, cache, device);
        }
        p.setOpacity(opacity);
        p.setCompositionMode(toCompositionMode(l.blendMode()));
        blit(p, cache.group, cache.groupRect, device);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    void renderGroup(Layer& l, const LayerState& s, GroupCache& cache, const QTransform& device,
                     const std::optional<QRectF>& within)
    {
        // A group image is always whole, whatever the frame's damage.
        const QRegion* frameDamage = std::exchange(damage, nullptr);
        renderGroupImage(l, s, cache, device, within);
        damage = frameDamage;
    }

    void renderGroupImage(Layer& l, const LayerState& s, GroupCache& cache, const QTransform& device,
                          const std::optional<QRectF>& within)
    {
        QRectF box = subtreeBox(l, s);
        if (l.mask()) {
            std::optional<LayerState> animated;
            const LayerState& ms = presented(*l.mask(), animated);
            QRectF maskBox = toQRect(localToParent(ms).mapRect(fromQRect(subtreeBox(*l.mask(), ms))));
            box = box.intersected(maskBox);
        }
        cache.groupWithin.reset();
        if (within && !within->contains(box)) {
            // With a margin, so a group moving a little keeps its image.
            double mx = within->width() / 4, my = within->height() / 4;
            QRectF kept = within->adjusted(-mx, -my, mx, my);
            if (!kept.contains(box)) {
                box = box.intersected(kept);
                cache.groupWithin = kept;
            }
        }
        // A blur that extends its edges keeps to the box; one that fades needs room to fade into.
        double pad = s.blurRadius > 0 && !l.blurExtendsEdges() ? 3 * s.blurRadius : 0;
        box.adjust(-pad, -pad, pad, pad);
        box = QRectF(std::floor(box.x() * scale) / scale, std::floor(box.y() * scale) / scale,
                     std::ceil(box.width() * scale + 1) / scale, std::ceil(box.height() * scale + 1) / scale);
        int w = std::clamp(int(std::lround(box.width() * scale)), 1, maxGroupSide);
        int h = std::clamp(int(std::lround(box.height() * scale)), 1, maxGroupSide);
        // Cleared as it is drawn: pixels the first images land on are written once.
        QImage group = takeSurface(cache.group, w, h);
        Fill outerPending = std::exchange(groupPending, Fill{PixelArea(QRegion(group.rect())), 0, &group});
        QTransform toGroup = QTransform::fromTranslate(-box.x(), -box.y()) * QTransform::fromScale(scale, scale);
        toWindow = toGroup.inverted() * device * toWindow;
        Clip outer = std::exchange(clip, Clip{});
        {
            QPainter gp(&group);
            gp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            gp.setTransform(toGroup);
            if (l.backdrop())
                drawBackdrop(gp, l, s, toGroup, 1);
            if (framedStraight(l, s)) {
                flush(groupPending);
                drawFrameContents(gp, l, s, toGroup, 1);
            } else if (contents(l, s) && !blitSlices(gp, l, s, toGroup)) {
                blit(gp, contentsPixels(l), contentsRect(l, s), toGroup);
            }
            if (l.masksToBounds()) {
                gp.setClipRect(boundsRect(s));
                clipTo(boundsRect(s), toGroup);
            }
            Transform3D frame = sublayerFrame(s);
            forSublayersInDrawingOrder(l, [&](Layer& sub) { draw(gp, sub, toGroup, 1, frame); });
            flush(groupPending);
            groupPending = outerPending;
            gp.setClipping(false);
            clip = Clip{};
            gp.setOpacity(1);
            gp.setTransform(toGroup);
            if (l.masksToBounds() && s.cornerRadius > 0) {
                QImage shape = makeSurface(w, h);
                QPainter sp(&shape);
                sp.setRenderHint(QPainter::Antialiasing);
                sp.setTransform(toGroup);
                sp.fillPath(roundedBounds(l, s), Qt::black);
                sp.end();
                gp.resetTransform();
                gp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                gp.drawImage(0, 0, shape);
            }
            if (l.mask()) {
                QImage maskImage = makeSurface(w, h);
                QPainter mp(&maskImage);
                mp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                draw(mp, *l.mask(), toGroup, 1, {});
                mp.end();
                gp.resetTransform();
                gp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                gp.drawImage(0, 0, maskImage);
            }
        }
        if (s.blurRadius > 0) {
            group = gaussianBlur(group, s.blurRadius * scale,
                                 l.blurExtendsEdges() ? BlurEdges::Extend : BlurEdges::Transparent);
            ++c.counters_.blurs;
        }
        if (s.brightness != 0 || s.saturation != 1)
            adjustColors(group, s.brightness, s.saturation);
        cache.shadow = QImage();
        cache.shadowReduced = QImage();
        if (s.shadowOpacity > 0 && !s.shadowColor.isClear()) {
            // The shadow needs room to spread: it is blurred inside a padded image.
            int spread = int(std::ceil(3 * s.shadowRadius * scale));
            QColor color = toQColor(s.shadowColor.opacity(s.shadowOpacity));
            if (auto& path = l.shadowPath()) {
                QImage padded = makeSurface(w + 2 * spread, h + 2 * spread);
                QPainter sp(&padded);
                sp.setRenderHint(QPainter::Antialiasing);
                sp.translate(spread, spread);
                sp.setTransform(toGroup, true);
                sp.fillPath(path->qt(), color);
                sp.end();
                cache.shadow = gaussianBlur(padded, s.shadowRadius * scale);
                cache.shadowSize = cache.shadow.size();
            } else {
                // Straight from the group's alpha at the blur's reduced size, and kept there.
                ReducedShadow reduced = reducedShadow(group, qPremultiply(color.rgba()), s.shadowRadius * scale, spread);
                cache.shadowReduced = std::move(reduced.image);
                cache.shadowFactor = reduced.factor;
                cache.shadowReducedOrigin = reduced.origin;
                cache.shadowSize = reduced.size;
            }
            cache.shadowOrigin = QPointF(box.x() - spread / scale + s.shadowOffset.x, box.y() - spread / scale + s.shadowOffset.y);
            ++c.counters_.blurs;
        }
        clip = outer;
        cache.group = std::move(group);
        cache.groupRect = QRectF(box.x(), box.y(), w / scale, h / scale);
    }
};

Compositor::Compositor(FrameClock* clock) : clock_(clock), damage_(std::make_unique<DamageTracker>()) {}

Compositor::~Compositor()
{
    if (root_)
        root_->setHost(nullptr);
}

void Compositor::setRoot(LayerRef root)
{
    if (root_)
        root_->setHost(nullptr);
    root_ = std::move(root);
    if (root_)
        root_->setHost(this);
    layerTreeNeedsFrame();
}

void Compositor::animationNeedsFrame()
{
    needsFrame_ = true;
    if (clock_)
        clock_->requestFrame(root_->subtreeFrameRate());
}

void Compositor::layerTreeNeedsFrame()
{
    if (rendering_)
        return;
    needsFrame_ = true;
    if (clock_)
        clock_->requestFrame();
}

void Compositor::draw(QImage& target, Layer& root, double scale, double mediaTime)
{
    recentlyDrawn().dropAnimating();
    Impl impl{*this, scale, mediaTime};
    impl.window = &target;
    if (target.format() == QImage::Format_ARGB32_Premultiplied)
        impl.pending = {PixelArea(QRegion(target.rect())), 0, &target};
    else
        target.fill(Qt::transparent);
    impl.retire(root);
    impl.drawMissing(root, QTransform::fromScale(scale, scale), target.rect());
    {
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        impl.draw(p, root, QTransform::fromScale(scale, scale), 1, {});
    }
    impl.flushPending();
}

void Compositor::forgetRecentContents() { recentlyDrawn().clear(); }

Image Compositor::renderTree(const LayerRef& tree, Size size, double scale, double mediaTime)
{
    Compositor offscreen;
    const int w = int(std::ceil(size.width * scale)), h = int(std::ceil(size.height * scale));
    QImage target = tree ? makeUnclearedSurface(w, h) : makeSurface(w, h);
    if (tree)
        offscreen.draw(target, *tree, scale, mediaTime);
    return Image(target, scale);
}

bool Compositor::writePng(const LayerRef& tree, Size size, double scale, double mediaTime, const std::string& path)
{
    return renderTree(tree, size, scale, mediaTime).writePng(path);
}

std::vector<Rect> Compositor::renderDamaged(QImage& target, double scale, double mediaTime)
{
    rendering_ = true;
    recentlyDrawn().dropAnimating();
    Impl impl{*this, scale, mediaTime};
    QTransform toDevice = QTransform::fromScale(scale, scale);
    damage_->begin(target.size(), scale, false, target.depth() == 32);
    impl.targetSize = target.size();
    impl.shifts = target.depth() == 32;
    bool animating = false; // anything in the tree animates, as the records were collected
    if (root_) {
        impl.retire(*root_);
        std::vector<const Layer*> visited;
        visited.reserve(root_->cache().collected.below.size() + 1);
        QRect covered;
        animating = impl.collect(*root_, toDevice, 1, {}, target.rect(), 0, 0, *damage_, visited, covered);
    }
    QRegion region = damage_->finish();
    impl.window = &target;
    QRegion shifted;
    for (const DamageTracker::Scroll& scroll : damage_->shifts())
        shifted += shiftPixels(target, scroll.area, scroll.by);
    if (!region.isEmpty()) {
        QPainter p(&target);
        p.setClipRegion(region);
        impl.clip.clipped = true;
        impl.clip.pixels = region;
        if (target.format() == QImage::Format_ARGB32_Premultiplied) {
            impl.pending = {PixelArea(region), 0, &target};
        } else {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(region.boundingRect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        impl.damage = &region;
        impl.drawn = damage_.get();
        impl.partialFrame = !damage_->whole();
        if (root_)
            impl.draw(p, *root_, toDevice, 1, {});
        impl.flushPending();
    }
    std::vector<Rect> damaged;
    for (const QRect& r : region)
        counters_.damagedPixels += std::uint64_t(r.width()) * r.height();
    for (const QRect& r : shifted.isEmpty() ? region : region + shifted)
        damaged.push_back(fromQRect(r));
    ++counters_.frames;
    rendering_ = false;
    needsFrame_ = false;
    if (root_ && animating)
        animationNeedsFrame();
    return damaged;
}

void Compositor::render(QImage& target, double scale, double mediaTime)
{
    damage_->reset();
    rendering_ = true;
    if (root_)
        draw(target, *root_, scale, mediaTime);
    else
        target.fill(Qt::transparent);
    ++counters_.frames;
    rendering_ = false;
    needsFrame_ = false;
    if (root_ && root_->subtreeAnimating())
        animationNeedsFrame();
}

Image Compositor::renderImage(Size size, double scale, double mediaTime)
{
    QImage target = makeUnclearedSurface(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
    render(target, scale, mediaTime);
    return Image(target, scale);
}

} // namespace ovra
