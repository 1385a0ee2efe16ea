#include "overlay/SwipeState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovra {

namespace {

double eased(SwipeIn::Curve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case SwipeIn::Curve::Linear: return t;
    case SwipeIn::Curve::EaseOut: return 1 - (1 - t) * (1 - t);
    case SwipeIn::Curve::EaseInOut: return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case SwipeIn::Curve::Late: return t * t * t;
    }
    return t;
}

UnitPoint pivotPoint(SwipeFrame::Pivot pivot)
{
    switch (pivot) {
    case SwipeFrame::Pivot::Center: return {0.5, 0.5};
    case SwipeFrame::Pivot::Top: return {0.5, 0};
    case SwipeFrame::Pivot::Bottom: return {0.5, 1};
    case SwipeFrame::Pivot::Left: return {0, 0.5};
    case SwipeFrame::Pivot::Right: return {1, 0.5};
    }
    return {0.5, 0.5};
}

// The frame's start look mixed toward rest by t (0 start … 1 at rest).
SwipeState::Layer layerAt(const SwipeFrame& f, double t, Size size)
{
    auto mix = [t](double start, double rest) { return start + (rest - start) * t; };
    SwipeState::Layer l;
    l.opacity = float(std::clamp(mix(f.opacity, 1), 0.0, 1.0));
    l.blur = std::max(mix(f.blur, 0), 0.0);
    double scale = mix(f.scale, 1);
    double rx = mix(f.rotateX, 0) * std::numbers::pi / 180, ry = mix(f.rotateY, 0) * std::numbers::pi / 180;
    double rz = mix(f.rotate, 0) * std::numbers::pi / 180;
    UnitPoint p = pivotPoint(f.pivot);
    double px = p.x * size.width, py = p.y * size.height;
    // Sublayer transforms act about the layer's centre: move the pivot there, turn, move back.
    double cx = px - size.width / 2, cy = py - size.height / 2;
    Transform3D m = Transform3D::translation(-cx, -cy).scaled(scale, scale);
    if (rx != 0 || ry != 0)
        m = m.rotated(rx, 1, 0, 0).rotated(ry, 0, 1, 0).concat(Transform3D::perspective(1000));
    if (rz != 0)
        m = m.rotated(rz, 0, 0, 1);
    l.transform = m.translated(cx + mix(f.x, 0), cy + mix(f.y, 0));
    return l;
}

} // namespace

SwipeState SwipeState::of(const SwipeIn& style, double p, Size size, std::optional<UnitPoint> origin)
{
    p = std::clamp(p, 0.0, 1.0);
    double lag = std::clamp(style.lag, 0.0, 0.9);
    double backdropT = eased(style.curve, p);
    double contentT = eased(style.curve, (p - lag) / (1 - lag));
    SwipeState s;
    s.backdrop = layerAt(style.backdrop, backdropT, size);
    s.content = layerAt(style.content, contentT, size);
    double soft = std::clamp(style.mask.softness, 0.01, 1.0);
    // The opaque part grows with the progress; the soft edge runs ahead of it.
    double edge = backdropT * (1 + soft);
    switch (style.mask.kind) {
    case SwipeMask::Kind::None: break;
    case SwipeMask::Kind::Wipe:
    case SwipeMask::Kind::Blinds:
    case SwipeMask::Kind::Diagonal: {
        Gradient g;
        switch (style.mask.kind == SwipeMask::Kind::Diagonal ? SwipeMask::Edge::Top : style.mask.edge) {
        case SwipeMask::Edge::Top: g.start = {0.5, 0}; g.end = {0.5, 1}; break;
        case SwipeMask::Edge::Bottom: g.start = {0.5, 1}; g.end = {0.5, 0}; break;
        case SwipeMask::Edge::Left: g.start = {0, 0.5}; g.end = {1, 0.5}; break;
        case SwipeMask::Edge::Right: g.start = {1, 0.5}; g.end = {0, 0.5}; break;
        }
        if (style.mask.kind == SwipeMask::Kind::Diagonal)
            g.start = {0, 0}, g.end = {1, 1};
        g.locations = {edge - soft, edge};
        s.mask = g;
        break;
    }
    case SwipeMask::Kind::Iris: {
        Gradient g;
        g.radial = true;
        UnitPoint o = origin.value_or(UnitPoint{0.5, 0.5});
        g.start = {o.x, o.y};
        // Far enough to cover the farthest corner from the origin.
        double reach = std::hypot(std::max(o.x, 1 - o.x), std::max(o.y, 1 - o.y));
        g.end = {o.x + reach, o.y + reach};
        g.locations = {edge - soft, edge};
        s.mask = g;
        break;
    }
    }
    return s;
}

} // namespace ovra
