/*
 * Finds the screen nearest to a desktop point and expresses the point relative to that screen's
 * centre.
 */
#include "ui/CursorPosition.h"

#include "ui/WindowBackend.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

double distance(const Rect& r, Point p)
{
    // At most one outer term is positive: 130 beside a frame from 0 to 100 gives 30, a point
    // inside gives 0.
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

Point CursorPosition::onScreen(const WindowBackend& backend, Point at)
{
    auto s = screen(backend, at);
    if (!s || s->frame.width <= 0 || s->frame.height <= 0)
        return {0, 0};
    // On a frame from 0 to 1000, 750 gives 250 / 500 = 0.5; 1200 gives 1.4, held to 1.
    return {std::clamp((at.x - s->frame.midX()) / (s->frame.width / 2), -1.0, 1.0),
            std::clamp((at.y - s->frame.midY()) / (s->frame.height / 2), -1.0, 1.0)};
}

} // namespace ovra
