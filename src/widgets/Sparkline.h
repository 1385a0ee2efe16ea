#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "ui/views/Forward.h"

#include <vector>

namespace ovra {

class Path;

// A small line chart of the last minute: values oldest first, 30 to the full width, ending at the
// right edge, `top` at the top edge; the area beneath fades out downwards.
class Sparkline {
public:
    static constexpr int slots = 30;

    std::vector<double> values;
    double top = 1;
    Color color;

    View body() const;
    // The line's points in a canvas of that size; none with fewer than two values or `top` not above 0.
    std::vector<Point> points(Size size) const;

    bool operator==(const Sparkline&) const = default;
};

} // namespace ovra
