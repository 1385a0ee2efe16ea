/*
 * Turns a reveal style and one progress value into what has to be drawn: opacity, blur and
 * transform for the backdrop and the content, plus one mask. SwipeState::of clamps the progress,
 * delays the content by the style's lag and builds all parts with y up; flipped then converts the
 * finished state to y down. The functions keep no state, so the same input gives the same look.
 * aboutPoint and affinePart adapt a finished transform for the code that applies it.
 */
#include "overlay/SwipeState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovra {

namespace {

// NaN counts as hidden, since clamp would hand it on into every value computed from it.
double clampedProgress(double p) { return std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0); }

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// Y points up here, so the top edge lies at h and the bottom edge at 0.
Point pivotPoint(SwipeFrame::Pivot pivot, Size size)
{
    double w = size.width, h = size.height;
    switch (pivot) {
    case SwipeFrame::Pivot::Center: return {w / 2, h / 2};
    case SwipeFrame::Pivot::Top: return {w / 2, h};
    case SwipeFrame::Pivot::Bottom: return {w / 2, 0};
    case SwipeFrame::Pivot::Left: return {0, h / 2};
    case SwipeFrame::Pivot::Right: return {w, h / 2};
    }
    return {w / 2, h / 2};
}

SwipeState::Layer layerAt(const SwipeFrame& f, double p, SwipeIn::Curve curve, Size size)
{
    double g = SwipeState::curved(curve, p);
    SwipeState::Layer l;
    // The opacity eases out with the layer's own progress, whatever the curve.
    l.opacity = float(f.opacity + (1 - (1 - p) * (1 - p)) * (1 - f.opacity));
    l.blur = f.blur + g * (0 - f.blur);
    // A layer that has arrived keeps the default transform, free of perspective and rounding
    // remnants.
    if (p >= 1)
        return l;
    double s = f.scale + g * (1 - f.scale);
    double tx = f.x + g * (0 - f.x), ty = f.y + g * (0 - f.y);
    double ax = f.rotateX + g * (0 - f.rotateX), ay = f.rotateY + g * (0 - f.rotateY), az = f.rotate + g * (0 - f.rotate);
    Point pivot = pivotPoint(f.pivot, size);
    // The steps apply in reading order: the pivot moves to the origin, the layer scales and turns
    // there, perspective follows, and the last move puts the pivot back with the remaining offset.
    // Perspective has to come after the turns, or they would show no depth. Subtracting ty makes a
    // positive y offset point down in this y-up space.
    l.transform = Transform3D::translation(-pivot.x, -pivot.y)
                      .scaled(s, s, 1)
                      .rotated(radians(-az), 0, 0, 1)
                      .rotated(radians(ay), 0, 1, 0)
                      .rotated(radians(ax), 1, 0, 0)
                      .concat(Transform3D::perspective(SwipeState::perspectiveDistance(size.height)))
                      .translated(tx + pivot.x, pivot.y - ty);
    return l;
}

SwipeState::Mask maskAt(const SwipeMask& m, double p, Size size, std::optional<UnitPoint> origin)
{
    // The width of the soft edge; the minimum keeps the two gradient locations apart.
    double l = std::max(0.35 * m.softness, 0.002);
    // The edge starts wholly before the area and ends wholly past it: progress 0 gives (-l, 0),
    // progress 1 gives (1, 1 + l). With l = 0.35 and p = 0.5 the locations are 0.325 and 0.675.
    std::vector<double> locations{p * (1 + l) - l, p * (1 + l)};
    double w = size.width, h = size.height;
    switch (m.kind) {
    case SwipeMask::Kind::None: return std::monostate{};
    case SwipeMask::Kind::Wipe: {
        SwipeState::Gradient g{.locations = locations};
        switch (m.edge) {
        case SwipeMask::Edge::Top: g.start = {0.5, 1}, g.end = {0.5, 0}; break;
        case SwipeMask::Edge::Bottom: g.start = {0.5, 0}, g.end = {0.5, 1}; break;
        case SwipeMask::Edge::Left: g.start = {0, 0.5}, g.end = {1, 0.5}; break;
        case SwipeMask::Edge::Right: g.start = {1, 0.5}, g.end = {0, 0.5}; break;
        }
        return g;
    }
    case SwipeMask::Kind::Diagonal: return SwipeState::Gradient{.start = {0, 1}, .end = {1, 0}, .locations = locations};
    case SwipeMask::Kind::Iris: {
        // The centre in unit points from the top-left.
        Point c{0.5, 0.5};
        switch (m.from) {
        case SwipeMask::Origin::Cursor: c = origin ? Point{origin->x, origin->y} : Point{0.5, 0.4}; break;
        case SwipeMask::Origin::Top: c = {0.5, 0}; break;
        case SwipeMask::Origin::Center: c = {0.5, 0.5}; break;
        case SwipeMask::Origin::Bottom: c = {0.5, 1}; break;
        }
        double cx = std::isnan(c.x) ? 0 : std::clamp(c.x, 0.0, 1.0);
        // Turns the distance from the top into y up; NaN or a negative value lands on the top
        // edge.
        double cy = std::isnan(c.y) || c.y < 0 ? 1 : 1 - std::min(c.y, 1.0);
        // The radius reaches the farthest corner, so the iris can uncover the whole area. From the
        // centre of 400 × 300 it is 250.
        double r = 0;
        for (Point corner : {Point{0, 0}, Point{w, 0}, Point{0, h}, Point{w, h}})
            r = std::max(r, std::hypot(cx * w - corner.x, cy * h - corner.y));
        return SwipeState::Gradient{.radial = true,
                                    .start = {cx, cy},
                                    .end = {cx + r / std::max(w, 1.0), cy + r / std::max(h, 1.0)},
                                    .locations = locations};
    }
    case SwipeMask::Kind::Blinds: {
        std::vector<Rect> strips;
        double q = clampedProgress(p);
        // At zero the list stays empty, which hides everything.
        if (q > 0)
            for (std::int64_t i = 0; i < m.count; ++i) {
                double n = double(m.count);
                // Four vertical strips in a width of 400 start at 0, 100, 200 and 300; at q = 0.5
                // each is 50 wide, and at 1 they touch. Horizontal strips grow downward from the
                // top.
                if (m.vertical)
                    strips.push_back({double(i) * w / n, 0, q * w / n, h});
                else
                    strips.push_back({0, h - double(i) * h / n - q * h / n, w, q * h / n});
            }
        return strips;
    }
    }
    return std::monostate{};
}

// F·M·F with F(x, y) = (x, H − y): the same motion seen with y pointing down.
Transform3D flip(const Transform3D& m, double height)
{
    // This flip is its own inverse, so the same matrix serves on both sides.
    Transform3D f = Transform3D::scale(1, -1).translated(0, height);
    return f.concat(m).concat(f);
}

} // namespace

double SwipeState::curved(SwipeIn::Curve curve, double p)
{
    // Each curve keeps 0 and 1 in place; at 0.5 they give 0.75, 0.5, 0.5 and 0.25 in this order.
    switch (curve) {
    case SwipeIn::Curve::EaseOut: return 1 - (1 - p) * (1 - p);
    case SwipeIn::Curve::Linear: return p;
    case SwipeIn::Curve::EaseInOut: return p * p * (3 - 2 * p);
    case SwipeIn::Curve::Late: return p * p;
    }
    return p;
}

double SwipeState::perspectiveDistance(double height) { return std::max(1.6 * height, 800.0); }

SwipeState SwipeState::of(const SwipeIn& style, double p, Size size, std::optional<UnitPoint> origin)
{
    p = clampedProgress(p);
    SwipeState s;
    s.backdrop = layerAt(style.backdrop, p, style.curve, size);
    double q = p;
    if (style.lag > 0) {
        // The content waits until p passes the lag, then covers its whole path in the rest: lag
        // 0.2 at p = 0.6 gives 0.5. A lag of 1 makes 0/0 at the end, which counts as 0.
        q = (p - style.lag) / (1 - style.lag);
        q = std::isnan(q) ? 0 : std::max(0.0, q);
    }
    s.content = layerAt(style.content, q, style.curve, size);
    // The mask follows the overall progress, not the content's delayed one.
    s.mask = maskAt(style.mask, curved(style.curve, p), size, origin);
    return s;
}

SwipeState SwipeState::flipped(Size size) const
{
    SwipeState s = *this;
    s.backdrop.transform = flip(backdrop.transform, size.height);
    s.content.transform = flip(content.transform, size.height);
    if (auto* g = std::get_if<Gradient>(&s.mask)) {
        g->start.y = 1 - g->start.y;
        g->end.y = 1 - g->end.y;
    } else if (auto* strips = std::get_if<std::vector<Rect>>(&s.mask)) {
        // The far edge becomes the near one, so the height is subtracted too: y 350 with height 50
        // in 400 becomes 0.
        for (Rect& r : *strips)
            r.y = size.height - r.y - r.height;
    }
    return s;
}

Transform3D aboutPoint(const Transform3D& transform, Point anchor)
{
    // The two moves cancel those the toolkit makes around its anchor, leaving the transform about
    // the corner.
    return Transform3D::translation(anchor.x, anchor.y).concat(transform).translated(-anchor.x, -anchor.y);
}

Transform3D affinePart(const Transform3D& t)
{
    Transform3D a;
    a.m[0][0] = t.m[0][0], a.m[0][1] = t.m[0][1];
    a.m[1][0] = t.m[1][0], a.m[1][1] = t.m[1][1];
    a.m[3][0] = t.m[3][0], a.m[3][1] = t.m[3][1];
    return a;
}

} // namespace ovra
