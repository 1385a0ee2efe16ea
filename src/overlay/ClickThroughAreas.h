#pragma once

#include "platform/Geometry.h"

#include <map>

namespace ovra {

// Areas where clicks fall through the overlay's content to what lies behind (top-left origin, y
// down). Shared between the views that report areas and the host that tests them.
class ClickThroughAreas {
public:
    std::map<int, Rect> rects;
    // Inside a rectangle: minX ≤ x < maxX and minY ≤ y < maxY.
    bool contains(Point p) const;
};

} // namespace ovra
