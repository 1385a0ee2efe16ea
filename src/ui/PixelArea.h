#pragma once

// A set of device pixels that loses small boxes one after another: the compositor's pending fills
// (internal to the toolkit). Kept as QRegion keeps its rectangles (bands of rows, each a row of
// apart spans, in order), so taking a box out finds its bands by bisection and rewrites only them,
// where QRegion's operations copy the whole region.

#include <QRect>
#include <QRegion>

#include <vector>

namespace ovra {

class PixelArea {
public:
    PixelArea() = default;
    explicit PixelArea(const QRegion& region);

    bool isEmpty() const { return rects_.empty(); }
    QRegion region() const;
    // Takes the pixels within `box` out of the area and returns them.
    QRegion takeWithin(const QRect& box);
    // The same for pixels within `within`.
    QRegion takeWithin(const QRegion& within);

private:
    std::vector<QRect> rects_;
};

// A region of rectangles in QRegion's order (bands of rows of apart spans), without the copying
// and merging of adding them one by one.
QRegion bandedRegion(const std::vector<QRect>& rects);

} // namespace ovra
