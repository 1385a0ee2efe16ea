/*
 * Produces the cached picture of a layer's own drawing and decides when it can be shared.
 * visibleContents returns a valid cache, or else takes the picture of a twin drawn this frame or
 * recently, or else calls drawOwnContents; the result goes through keepContents into the layer's
 * cache. drawMissing does that drawing ahead of the frame on pool threads, with the tree walk and
 * the cache updates left on the calling thread. A picture may be kept as just one pixel value or
 * as slices, which contentsPixels turns into a full image on demand.
 */
#include "ui/CompositorImpl.h"

#include "ui/Canvas.h"
#include "ui/InlineFills.h"
#include "ui/RecentContents.h"
#include "ui/Resampler.h"

#include <QThreadPool>

#include <atomic>
#include <cmath>

namespace ovra {

namespace {

// Fewer contents out of date than this in a frame are drawn one after another as it is drawn.
constexpr std::size_t minimumParallelContents = 6;

// Redrawn contents up to this size are compared with what they replace (a countdown's text), so a
// frame damages only the pixels that differ; larger ones (a canvas redrawn every frame, changing
// all over) would cost the comparison and save nothing.
constexpr std::int64_t comparedContentsPixels = 256 * 256;


// The one pixel value an image is made of, if it is (RGB32 read as opaque). A few pixels spread
// over it are looked at first, so most pictures are told apart without reading them through.
std::optional<std::uint32_t> uniformPixel(const QImage& image)
{
    const int w = image.width(), h = image.height();
    if (image.isNull())
        return {};
    const auto* first = reinterpret_cast<const std::uint32_t*>(image.constScanLine(0));
    // Samples a 5 × 5 grid that includes the corners: for a height of 101 the rows are 0, 25, 50,
    // 75 and 100.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine((h - 1) * i / 4));
            if (line[(w - 1) * j / 4] != first[0])
                return {};
        }
    // The first row is checked against its first pixel, then the other rows are compared whole
    // with the first, which proves the image uniform.
    for (int x = 1; x < w; ++x)
        if (first[x] != first[0])
            return {};
    for (int y = 1; y < h; ++y)
        if (std::memcmp(image.constScanLine(y), first, std::size_t(w) * 4) != 0)
            return {};
    return image.format() == QImage::Format_RGB32 ? first[0] | 0xff000000u : first[0];
}

} // namespace

const QImage* Compositor::Impl::contents(const Layer& l, const LayerState& s)
{
    return hasVisibleContent(l, s) ? visibleContents(l, s) : nullptr;
}

// A non-null result can still point to a null QImage, when the contents are kept as a solid pixel
// or slices. Code that needs actual pixels has to go through contentsPixels.
const QImage* Compositor::Impl::visibleContents(const Layer& l, const LayerState& s)
{
    if (s.bounds.isEmpty())
        return nullptr;
    if (contentsValid(l, s))
        return &l.cache().contents;
    const std::size_t signature = l.drawingSignature();
    const std::size_t key = contentKey(s, signature);
    // This frame's drawings are searched before the recent ones. A signature of 0 rules out the
    // recent store, but not a twin from this frame.
    const Layer* twin = drawnTwin(l, s, key);
    bool recentTwin = false;
    if (!twin && signature != 0 && (twin = recentlyDrawn().twin(l, s, key, scale)))
        recentTwin = true;
    // Taking a twin's picture copies no pixels, because QImage shares its data until one side
    // writes.
    Drawn drawn = twin ? Drawn{twin->cache().contents, twin->cache().contentsRect, twin->cache().contentsSize,
                               twin->cache().solidPixel, twin->cache().slices}
                       : drawOwnContents(l, s);
    keepContents(l, s, key, signature, std::move(drawn), twin != nullptr, recentTwin);
    return &l.cache().contents;
}

void Compositor::Impl::findMissing(const Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame,
                 const QRect& clip, std::vector<Missing>& out)
{
    Visit v;
    if (!visit(l, toDevice, parentOpacity, parentFrame, v))
        return;
    const LayerState& s = *v.state;
    const double opacity = v.opacity;
    const QTransform& device = v.device;
    bool flat = device.type() <= QTransform::TxScale;
    // Only drawing that may run on any thread is collected, since workers will do it. The test
    // against the clip is made just for unrotated layers; a rotated or projected one is taken even
    // if it turns out to be out of sight.
    if (hasVisibleContent(l, s) && !s.bounds.isEmpty() && !framedStraight(l, s) && l.drawsOnAnyThread() &&
        !contentsValid(l, s) && (!flat || device.mapRect(contentsReach(l, s)).toAlignedRect().intersects(clip)))
        out.push_back({&l, s, 0});
    if (l.sublayers().empty())
        return;
    // Sublayers are cut off only by a layer that masks and is not rotated. The extra pixel each
    // way keeps those that just touch the edge, and an empty clip ends the walk down this branch.
    QRect inner = l.masksToBounds() && flat ? clip & device.mapRect(boundsRect(s)).toAlignedRect().adjusted(-1, -1, 1, 1) : clip;
    if (inner.isEmpty())
        return;
    Transform3D frame = sublayerFrame(s);
    forSublayersInDrawingOrder(l, [&](const Layer& sub) { findMissing(sub, device, opacity, frame, inner, out); });
}

// Fills caches before the frame is drawn, purely to save time: whenever it returns early,
// visibleContents draws the same contents as the frame reaches them.
void Compositor::Impl::drawMissing(const Layer& root, const QTransform& toDevice, const QRect& area)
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
        // Equal keys can come from different drawings, so state and drawing are compared too. A
        // layer left out here finds its twin through drawnThisFrame when the frame reaches it.
        bool twin = std::any_of(jobs.begin(), jobs.end(), [&](const Missing& j) {
            return j.key == m.key && sameContentState(j.state, m.state) && m.layer->drawsAlike(*j.layer);
        });
        if (!twin)
            jobs.push_back(std::move(m));
    }
    // Counted after twins are dropped: eight layers of which three are twins leave five jobs, and
    // those are drawn in turn.
    if (jobs.size() < minimumParallelContents)
        return;
    // The largest first, so that no helper is left with a long one at the end.
    auto size = [](const Missing& m) { return m.state.bounds.width * m.state.bounds.height; };
    std::stable_sort(jobs.begin(), jobs.end(), [&](const Missing& a, const Missing& b) { return size(a) > size(b); });
    // Each worker takes jobs while any are left.
    std::vector<Drawn> drawn(jobs.size());
    // fetch_add hands out each index once, so no two workers draw the same job or write the same
    // element of `drawn`, and no lock is needed.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();)
            drawn[i] = drawOwnContents(*jobs[i].layer, jobs[i].state);
    };
    // At most one worker for two jobs: ten jobs on eight threads get five workers. The copies
    // share `next` and `drawn` by reference, so they must all have finished before the loop below
    // reads the results.
    std::vector<std::function<void()>> workers(std::min<std::size_t>(std::size_t(pool->maxThreadCount()), jobs.size() / 2), work);
    runAtOnce(workers);
    // Done here and not in the workers, because keepContents changes drawnThisFrame, the recent
    // store and the counters without locking.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        keepContents(*jobs[i].layer, jobs[i].state, jobs[i].key, jobs[i].signature, std::move(drawn[i]), false, false);
}

// Replaces a layer's cached picture. The comparison with the old one must come first, since the
// assignments after it overwrite the old pixels, version and state.
void Compositor::Impl::keepContents(const Layer& l, const LayerState& s, std::size_t key, std::size_t signature, Drawn drawn, bool twin,
                  bool recentTwin)
{
    LayerCache& cache = l.cache();
    cache.contentsChanged.reset();
    cache.contentsChangedState.reset();
    const QSize& size = drawn.size;
    // Only a picture with the same scale, place and size can be compared pixel for pixel. The
    // limit is 65536 pixels: 200 × 100 is compared, 512 × 512 is not. Without a comparison,
    // contentsChanged stays unset.
    if (cache.hasContents && cache.contentScale == scale && cache.contentsRect == drawn.rect &&
        cache.contentsSize == size && std::int64_t(size.width()) * size.height() <= comparedContentsPixels) {
        // Redrawn over contents of the same size and place: compared pixel by pixel.
        if (drawn.image.isNull() && drawn.slices)
            drawn.image = expandedSlices(*drawn.slices);
        if (cache.contents.size() == drawn.image.size()) {
            cache.contentsChanged = differingPixels(contentsPixels(l), drawn.image);
            // The difference is stored with the version and state it starts from, so that it can
            // be matched to the contents it was measured against.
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
    // A twin from this frame is already listed, so its copies are not. One from the recent store
    // is listed, so that later layers in this frame find it without going back to the store.
    if (!twin || recentTwin)
        drawnThisFrame.emplace(key, &l);
    if (!twin)
        recentlyDrawn().keep(l, key, signature);
    ++c.counters_.contentsDrawn;
}

// Covers size, scale and appearance but not the bounds' origin, so drawings that differ only there
// share a key. The key just narrows the search; a match is confirmed by comparing the layers and
// states.
std::size_t Compositor::Impl::contentKey(const LayerState& s) const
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
                // Two paths with the same bounding box mix in the same value, which is cheap and
                // harmless because matches are confirmed afterwards.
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

const Layer* Compositor::Impl::drawnTwin(const Layer& l, const LayerState& s, std::size_t key) const
{
    auto [first, last] = drawnThisFrame.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (twinOf(*it->second, l, s, scale))
            return it->second;
    return nullptr;
}

// Runs on worker threads as well, so it returns its result and leaves the layer's cache alone. The
// result is a full image, a small picture with slices, or, for large plain contents, just one
// pixel value.
Compositor::Impl::Drawn Compositor::Impl::drawOwnContents(const Layer& l, const LayerState& s)
{
    // Strokes, shadows and canvases may reach past the bounds; only masksToBounds clips them.
    Rect own{0, 0, s.bounds.width, s.bounds.height};
    Rect reach = l.masksToBounds() ? own : l.drawingExtent(s).united(own);
    // The origin moves out to a whole device pixel so that the picture can be blitted unscaled. At
    // scale 2, a reach from -3.3 to 10 starts at -3.5 and is 27 pixels wide. Sides are capped at
    // maxGroupSide.
    double x0 = std::floor(reach.x * scale) / scale, y0 = std::floor(reach.y * scale) / scale;
    int w = std::min(maxGroupSide, int(std::ceil((reach.maxX() - x0) * scale)));
    int h = std::min(maxGroupSide, int(std::ceil((reach.maxY() - y0) * scale)));
    std::optional<std::uint32_t> plain = plainPixel(l, s, w, h);
    QImage image;
    // Plain contents this small are filled at once, because keepContents may compare them pixel by
    // pixel.
    if (plain && std::int64_t(w) * h <= comparedContentsPixels) {
        image = plainSurface(w, h, *plain);
    } else if (!plain) {
        std::optional<Layer::PlainOutline> outline = l.plainOutline(s);
        std::optional<ContentSlices> slices = outline ? slicedContents(l, s, *outline, x0, y0, w, h) : std::nullopt;
        if (slices) {
            // Its pixels repeat the small picture's: one colour all over when that is.
            std::optional<std::uint32_t> solid = uniformPixel(slices->small);
            // The null image tells later code that only slices exist. The rect is in points and
            // the size in device pixels: 27 pixels at scale 2 are 13.5 points.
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

void Compositor::Impl::paintContents(QImage& image, const Layer& l, const LayerState& s, double x0, double y0) const
{
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Maps a point to (point - origin) × scale: with x0 at -3.5 and scale 2, the layer's left edge
    // falls on pixel 7, leaving room for what reaches past it.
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
        // The save and restore keep the rounded clip, and state set by drawContents, away from the
        // border drawn afterwards.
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
        // A stroke is centred on its path, so the path moves in by half the width. A border of 2
        // with corner radius 10 follows a path inset by 1 with radius 9, and its outer edge meets
        // the bounds.
        Rect r{inset, inset, s.bounds.width - s.borderWidth, s.bounds.height - s.borderWidth};
        QPainterPath border = Path::roundedRect(r, std::max(0.0, s.cornerRadius - inset),
                                                l.cornerCurve() == CornerCurve::Continuous)
                                  .qt();
        p.strokePath(border, QPen(toQColor(s.borderColor), s.borderWidth));
    }
}

// Paints a shortened version of a box whose middle rows or columns repeat, so a large rounded box
// costs little more than its corners. Gives nothing when neither axis has a long enough middle.
std::optional<ContentSlices> Compositor::Impl::slicedContents(const Layer& l, const LayerState& s, const Layer::PlainOutline& outline,
                                            double x0, double y0, int w, int h) const
{
    const Rect& box = outline.box;
    // Device pixels from each edge of the box the corners (and antialiasing) may touch.
    double reach = (outline.cornerExtent() + outline.reach) * scale + 1;
    // The straight middle [from, from + count) along one axis, where the pixels repeat.
    auto middle = [reach](double lo, double hi, int size) -> std::pair<int, int> {
        // Rounds inwards, so that no pixel touched by a corner counts as repeating. For a box from
        // 0 to 100 and a reach of 12.5, the middle is 13 to 87, or 74 pixels. Under 8 pixels the
        // run becomes {0, 1}, which shortens nothing.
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
    // One pixel of each run stays to stand for the others. A box of 50 points at scale 2 with a
    // run of 74 loses 73 pixels and becomes 13.5 points, which matches the small picture's 100 -
    // 74 + 1 = 27 pixels.
    Rect shorter{box.x, box.y, box.width - (columns - 1) / scale, box.height - (rows - 1) / scale};
    slices.small = makeSurface(w - columns + 1, h - rows + 1);
    paintContents(slices.small, l, l.withOutlineBox(s, shorter), x0, y0);
    findPlainRuns(slices);
    return slices;
}

std::optional<std::uint32_t> Compositor::Impl::plainPixel(const Layer& l, const LayerState& s, int w, int h) const
{
    // The picture must cover the bounds exactly in whole pixels. At 10.3 points and scale 2 the
    // width is 20.6, so the last of 21 columns is only partly covered and one value cannot
    // describe it.
    if (w != s.bounds.width * scale || h != s.bounds.height * scale)
        return {};
    std::optional<Color> color = l.plainColor(s);
    if (!color)
        return {};
    // What QPainter writes for it, from one pixel painted the way contents are.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Letting QPainter convert the colour makes a filled picture match a painted one bit for bit,
    // rounding included.
    probe.fill(0);
    {
        QPainter p(&probe);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, 1, 1), toQColor(*color));
    }
    return *reinterpret_cast<const std::uint32_t*>(probe.constScanLine(0));
}

// The surface may start with arbitrary pixels because the fill covers all of it. An opaque value
// can be relabelled RGB32 without converting, as its alpha byte is already 0xff.
QImage Compositor::Impl::plainSurface(int w, int h, std::uint32_t pixel)
{
    QImage image = makeUnclearedSurface(w, h);
    fillPixels(image, QRegion(image.rect()), pixel);
    if ((pixel >> 24) == 0xff && w * h >= 256 * 256)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// Builds the full image on first need and keeps it in the cache, after which blitSlices declines
// the layer. Slices are tried before the solid pixel, as sliced contents may have both. The result
// is null when there are no contents.
const QImage& Compositor::Impl::contentsPixels(const Layer& l)
{
    LayerCache& cache = l.cache();
    if (cache.contents.isNull() && cache.hasContents && cache.slices)
        cache.contents = expandedSlices(*cache.slices);
    else if (cache.contents.isNull() && cache.hasContents && cache.solidPixel)
        cache.contents = plainSurface(cache.contentsSize.width(), cache.contentsSize.height(), *cache.solidPixel);
    return cache.contents;
}

// Contents are drawn with the corner of the bounds at 0, 0, so the bounds' origin is added to
// place them in the layer's own coordinates.
QRectF Compositor::Impl::contentsRect(const Layer& l, const LayerState& s)
{
    return l.cache().contentsRect.translated(s.bounds.x, s.bounds.y);
}

} // namespace ovra
