/*
 * Scans the rectangles until one holds the point; their ids play no part.
 */
#include "overlay/ClickThroughAreas.h"

namespace ovra {

bool ClickThroughAreas::contains(Point p) const
{
    for (const auto& [id, r] : rects)
        if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height)
            return true;
    return false;
}

} // namespace ovra
