/*
 * Merges rectangles held in type-erased values into the one box around them, and compares two such
 * optional boxes within a tolerance.
 */
#include "scenes/SceneAvoidKey.h"

#include <cmath>

namespace ovra::SceneAvoidKey {

std::optional<Rect> combined(const std::vector<std::any>& values)
{
    std::optional<Rect> all;
    for (const std::any& value : values) {
        // A value may hold a Rect or an optional one; an empty optional or another type is
        // skipped. With no rectangle at all the result is empty.
        std::optional<Rect> rect;
        if (const auto* r = std::any_cast<Rect>(&value))
            rect = *r;
        else if (const auto* o = std::any_cast<std::optional<Rect>>(&value))
            rect = *o;
        if (!rect)
            continue;
        if (!all) {
            all = *rect;
            continue;
        }
        double l = std::min(all->minX(), rect->minX()), t = std::min(all->minY(), rect->minY());
        double r = std::max(all->maxX(), rect->maxX()), b = std::max(all->maxY(), rect->maxY());
        all = Rect{l, t, r - l, b - t};
    }
    return all;
}

bool close(const std::optional<Rect>& a, const std::optional<Rect>& b, double tolerance)
{
    if (!a || !b)
        return !a && !b;
    // Compares edges, not sizes. The test is strict, so with a tolerance of 0 even equal boxes
    // aren't close.
    return std::abs(a->minX() - b->minX()) < tolerance && std::abs(a->minY() - b->minY()) < tolerance &&
           std::abs(a->maxX() - b->maxX()) < tolerance && std::abs(a->maxY() - b->maxY()) < tolerance;
}

} // namespace ovra::SceneAvoidKey
