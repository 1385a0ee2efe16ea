#include "ui/CursorPosition.h"

#include "ui/WindowBackend.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

double distance(const Rect& r, Point p)
{
    double dx = std::max({r.x - p.x, 0.0, p.x - (r.x + r.width)});
    double dy = std::max({r.y - p.y, 0.0, p.y - (r.y + r.height)});
    return std::hypot(dx, dy);
}

} // namespace

std::optional<Screen> CursorPosition::screen(const WindowBackend& backend, Point at)
{
    auto all = backend.screens();
    if (all.empty())
        return backend.mainScreen();
    const Screen* best = &all.front();
    double bestDistance = distance(best->frame, at);
    for (const Screen& s : all) {
        double d = distance(s.frame, at);
        if (d < bestDistance)
            best = &s, bestDistance = d;
    }
    return *best;
}

} // namespace ovra
