#include "ui/views/ContentShape.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ovra {

const Path& ContentShape::at(const Rect& bounds) const
{
    if (!keptFor_ || !(*keptFor_ == bounds)) {
        kept_ = outline_(bounds);
        keptFor_ = bounds;
        ellipse_.reset();
    }
    return kept_;
}

bool ContentShape::contains(const Rect& bounds, Point p) const
{
    const Path& path = at(bounds);
    // Told apart at the first point asked: most outlines are made for their extent and never hit.
    if (!ellipse_)
        ellipse_ = sameElements(path.qt(), Path::ellipse(bounds).qt());
    if (*ellipse_)
        if (auto holds = ellipseHolds(bounds, p))
            return *holds;
    return path.contains(p);
}

std::optional<bool> ellipseHolds(const Rect& r, Point p)
{
    double a = r.width / 2, b = r.height / 2;
    if (!(a > 0 && b > 0) || std::max(a, b) > 1e5)
        return std::nullopt;
    double dx = (p.x - (r.x + a)) / a, dy = (p.y - (r.y + b)) / b;
    double rho = std::sqrt(dx * dx + dy * dy);
    // The path's four cubics lie within 0.0273% of the radius of the true ellipse. Qt's test
    // counts a crossing where a piece of curve narrower than 0.001 starts: a point whose distance
    // from that band is more than 0.001 (and some rounding) gets the answer the true shape gives.
    // A point at scale ρ lies at least |ρ - s|·min(a, b) from the ellipse at scale s.
    constexpr double drift = 3e-4, reach = 0.0011;
    double shortest = std::min(a, b);
    if ((1 - drift - rho) * shortest > reach)
        return true;
    if ((rho - 1 - drift) * shortest > reach)
        return false;
    return std::nullopt;
}

} // namespace ovra
