#include "ui/Path.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ovra {

namespace {
const QPainterPath& emptyPath()
{
    static const QPainterPath empty;
    return empty;
}
constexpr double degrees = 180.0 / std::numbers::pi;

// Rounded rectangles of a few sizes come up again and again in a tree (cards, boxes, chips, their
// outlines drawn and hit-tested), and continuous corners take a dozen curves to build: the recent
// ones are kept, per thread, and handed out as shared outlines.
struct RoundedKey {
    Rect rect;
    double radius = 0;
    bool continuous = false;
    friend bool operator==(const RoundedKey&, const RoundedKey&) = default;
};
struct RoundedSlot {
    RoundedKey key;
    Path path;
    bool used = false;
};
// Two outlines per set, the one asked for longer ago making room for a new one.
struct RoundedSet {
    std::array<RoundedSlot, 2> ways;
    std::uint8_t lastUsed = 0;
};
constexpr std::size_t roundedSets = 64;

std::size_t setOf(const RoundedKey& k)
{
    // Sizes in whole and half points leave the low bits of their doubles zero: the final mix
    // folds the high bits down, so each bit of the key reaches the set's index.
    std::uint64_t h = std::uint64_t(k.continuous) + 0x9e3779b97f4a7c15ull;
    for (double v : {k.rect.x, k.rect.y, k.rect.width, k.rect.height, k.radius})
        h = (h ^ std::bit_cast<std::uint64_t>(v)) * 0x100000001b3ull;
    // Whole and half sizes differ only in a double's high bits, which the products never carry
    // down: fold them into the low bits the set is taken from.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return std::size_t(h % roundedSets);
}

QPainterPath roundedOutline(const Rect& r, double radius, bool continuous)
{
    QPainterPath q;
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        q.addRect(r.x, r.y, r.width, r.height);
        return q;
    }
    if (!continuous) {
        q.addRoundedRect(r.x, r.y, r.width, r.height, radius, radius);
        return q;
    }
    // Continuous corners: each corner starts 1.528·r from the corner (as far as the sides allow) and
    // bends in two cubic segments, so curvature rises gradually instead of jumping at the tangent.
    double limit = std::min(r.width, r.height) / 2;
    double e = std::min(radius * 1.528665, limit);
    double k = e / (radius * 1.528665); // shrink the shape when the corner extent is clamped
    auto corner = [&](double cx, double cy, double sx, double sy, bool first) {
        // (cx, cy) is the corner; (sx, sy) points into the rectangle along both axes.
        auto P = [&](double a, double b) { return QPointF(cx + sx * a * radius * k, cy + sy * b * radius * k); };
        // Points along the horizontal side to the diagonal and down the vertical side, normalised by r.
        QPointF a0 = P(1.528665, 0), a1 = P(1.08849296, 0), a2 = P(0.86840694, 0), a3 = P(0.63149379, 0.07491139);
        QPointF b1 = P(0.37282383, 0.16905956), b2 = P(0.16905956, 0.37282383), b3 = P(0.07491139, 0.63149379);
        QPointF c1 = P(0, 0.86840694), c2 = P(0, 1.08849296), c3 = P(0, 1.528665);
        if (first)
            q.moveTo(a0);
        else
            q.lineTo(a0);
        q.cubicTo(a1, a2, a3);
        q.cubicTo(b1, b2, b3);
        q.cubicTo(c1, c2, c3);
    };
    // Walk clockwise: top-left corner traced from its top side to its left side would be
    // anticlockwise, so trace each corner from the side we arrive on.
    auto cornerRev = [&](double cx, double cy, double sx, double sy) {
        auto P = [&](double a, double b) { return QPointF(cx + sx * a * radius * k, cy + sy * b * radius * k); };
        q.lineTo(P(0, 1.528665));
        q.cubicTo(P(0, 1.08849296), P(0, 0.86840694), P(0.07491139, 0.63149379));
        q.cubicTo(P(0.16905956, 0.37282383), P(0.37282383, 0.16905956), P(0.63149379, 0.07491139));
        q.cubicTo(P(0.86840694, 0), P(1.08849296, 0), P(1.528665, 0));
    };
    // top-left: arrive from the left side going up, leave along the top.
    q.moveTo(r.x, r.y + e);
    cornerRev(r.x, r.y, 1, 1);
    // top-right: arrive along the top going right, leave down the right side.
    corner(r.maxX(), r.y, -1, 1, false);
    // bottom-right: arrive down the right side, leave along the bottom to the left.
    cornerRev(r.maxX(), r.maxY(), -1, -1);
    // bottom-left: arrive along the bottom going left, leave up the left side.
    corner(r.x, r.maxY(), 1, -1, false);
    q.closeSubpath();
    return q;
}
} // namespace

Path::Path() = default;
Path::Path(const Path&) = default;
Path& Path::operator=(const Path&) = default;
Path::Path(Path&&) noexcept = default;
Path& Path::operator=(Path&&) noexcept = default;
Path::~Path() = default;
Path::Path(const QPainterPath& path) : path_(std::make_shared<QPainterPath>(path)) {}

QPainterPath& Path::edit()
{
    if (!path_)
        path_ = std::make_shared<QPainterPath>();
    else if (path_.use_count() > 1)
        path_ = std::make_shared<QPainterPath>(*path_);
    return *path_;
}

const QPainterPath& Path::qt() const { return path_ ? *path_ : emptyPath(); }

bool operator==(const Path& a, const Path& b) { return a.path_ == b.path_ || a.qt() == b.qt(); }

bool sameElements(const QPainterPath& a, const QPainterPath& b)
{
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element& x = a.elementAt(i);
        const QPainterPath::Element& y = b.elementAt(i);
        if (x.type != y.type || x.x != y.x || x.y != y.y)
            return false;
    }
    return true;
}

Path Path::rect(const Rect& r)
{
    Path p;
    p.edit().addRect(r.x, r.y, r.width, r.height);
    return p;
}

Path Path::roundedRect(const Rect& r, double radius, bool continuous)
{
    thread_local std::array<RoundedSet, roundedSets> recent;
    RoundedKey key{r, radius, continuous};
    RoundedSet& set = recent[setOf(key)];
    for (std::uint8_t way = 0; way < set.ways.size(); ++way)
        if (set.ways[way].used && set.ways[way].key == key) {
            set.lastUsed = way;
            return set.ways[way].path;
        }
    std::uint8_t way = set.lastUsed ^ 1;
    set.ways[way] = {key, Path(roundedOutline(r, radius, continuous)), true};
    set.lastUsed = way;
    return set.ways[way].path;
}

Path Path::capsule(const Rect& r) { return roundedRect(r, std::min(r.width, r.height) / 2, false); }

Path Path::ellipse(const Rect& r)
{
    Path p;
    p.edit().addEllipse(r.x, r.y, r.width, r.height);
    return p;
}

Path Path::circle(Point c, double radius) { return ellipse({c.x - radius, c.y - radius, 2 * radius, 2 * radius}); }

Path Path::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    Path p;
    p.addArc(center, radius, startAngle, endAngle, clockwise);
    return p;
}

Path& Path::moveTo(Point p) { edit().moveTo(p.x, p.y); return *this; }
Path& Path::lineTo(Point p) { edit().lineTo(p.x, p.y); return *this; }
Path& Path::quadTo(Point c, Point to) { edit().quadTo(c.x, c.y, to.x, to.y); return *this; }
Path& Path::cubicTo(Point c1, Point c2, Point to) { edit().cubicTo(c1.x, c1.y, c2.x, c2.y, to.x, to.y); return *this; }
Path& Path::close() { edit().closeSubpath(); return *this; }
Path& Path::addPath(const Path& other) { edit().addPath(other.qt()); return *this; }

Path& Path::setFillRule(FillRule rule)
{
    edit().setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return *this;
}

Path& Path::addArc(Point c, double radius, double startAngle, double endAngle, bool clockwise)
{
    QPainterPath& q = edit();
    double sweep = endAngle - startAngle;
    if (clockwise && sweep < 0)
        sweep += 2 * std::numbers::pi * std::ceil(-sweep / (2 * std::numbers::pi));
    if (!clockwise && sweep > 0)
        sweep -= 2 * std::numbers::pi * std::ceil(sweep / (2 * std::numbers::pi));
    QRectF box(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
    QPointF start(c.x + radius * std::cos(startAngle), c.y + radius * std::sin(startAngle));
    if (q.elementCount() == 0)
        q.moveTo(start);
    else
        q.lineTo(start);
    // Qt measures angles anticlockwise with y up; ours run clockwise with y down: negate both.
    q.arcTo(box, -startAngle * degrees, -sweep * degrees);
    return *this;
}

std::optional<Path> Path::interpolated(const Path& to, double t) const
{
    const QPainterPath& a = qt();
    const QPainterPath& b = to.qt();
    if (a.elementCount() != b.elementCount())
        return std::nullopt;
    for (int i = 0; i < a.elementCount(); ++i)
        if (a.elementAt(i).type != b.elementAt(i).type)
            return std::nullopt;
    QPainterPath mixed = a;
    for (int i = 0; i < a.elementCount(); ++i) {
        auto p = a.elementAt(i), q = b.elementAt(i);
        mixed.setElementPositionAt(i, p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
    }
    return Path(mixed);
}

bool Path::isEmpty() const { return qt().isEmpty(); }

std::optional<Rect> Path::asRect() const
{
    const QPainterPath& q = qt();
    const int n = q.elementCount();
    if (n < 4 || n > 5)
        return {};
    QRectF box = q.boundingRect();
    if (box.width() <= 0 || box.height() <= 0)
        return {};
    auto corner = [&](const QPointF& p) {
        return (p.x() == box.left() || p.x() == box.right()) && (p.y() == box.top() || p.y() == box.bottom());
    };
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element& e = q.elementAt(i);
        if (e.type != (i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement) || !corner(e))
            return {};
        const QPainterPath::Element& next = q.elementAt((i + 1) % n);
        if (e.x != next.x && e.y != next.y)
            return {};
    }
    if (n == 5 && QPointF(q.elementAt(4)) != QPointF(q.elementAt(0)))
        return {};
    // Four different corners, not a side walked back and forth.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (QPointF(q.elementAt(i)) == QPointF(q.elementAt(j)))
                return {};
    return Rect{box.x(), box.y(), box.width(), box.height()};
}

Rect Path::boundingRect() const
{
    QRectF r = qt().boundingRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

bool Path::contains(Point p) const { return qt().contains(QPointF(p.x, p.y)); }
double Path::length() const { return qt().length(); }

Path Path::trimmed(double from, double to) const
{
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    if (to <= from)
        return {};
    if (from <= 0 && to >= 1)
        return *this;
    // Flatten into a polyline, then keep the run between the two lengths.
    const auto polys = qt().toSubpathPolygons();
    double total = 0;
    for (const QPolygonF& poly : polys)
        for (int i = 1; i < poly.size(); ++i)
            total += std::hypot(poly[i].x() - poly[i - 1].x(), poly[i].y() - poly[i - 1].y());
    if (total <= 0)
        return {};
    QPainterPath out;
    double a = from * total, b = to * total;
    double walked = 0;
    for (const QPolygonF& poly : polys) {
        bool started = false;
        for (int i = 1; i < poly.size(); ++i) {
            QPointF p0 = poly[i - 1], p1 = poly[i];
            double seg = std::hypot(p1.x() - p0.x(), p1.y() - p0.y());
            double s0 = walked, s1 = walked + seg;
            walked = s1;
            if (s1 < a || s0 > b || seg <= 0)
                continue;
            double t0 = std::max(0.0, (a - s0) / seg), t1 = std::min(1.0, (b - s0) / seg);
            QPointF q0 = p0 + (p1 - p0) * t0, q1 = p0 + (p1 - p0) * t1;
            if (!started) {
                out.moveTo(q0);
                started = true;
            }
            out.lineTo(q1);
        }
    }
    return Path(out);
}

Path Path::translated(double dx, double dy) const { return Path(qt().translated(dx, dy)); }

Path Path::transformed(double a, double b, double c, double d, double tx, double ty) const
{
    return Path(QTransform(a, b, c, d, tx, ty).map(qt()));
}

} // namespace ovra
