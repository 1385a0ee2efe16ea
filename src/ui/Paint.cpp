/*
 * Builds gradient paints, each from a default Paint with only the fields of its kind set, and
 * works out where an image sits in a box.
 */
#include "ui/Paint.h"

#include <algorithm>

namespace ovra {

Paint Paint::linear(std::vector<GradientStop> stops, Point start, Point end)
{
    Paint p;
    p.kind = Kind::Linear;
    p.stops = std::move(stops);
    p.start = start;
    p.end = end;
    return p;
}

Paint Paint::linear(std::vector<Color> colors, Point start, Point end)
{
    std::vector<GradientStop> stops;
    // Spreads the stops evenly: three colours get 0, 0.5 and 1. A single colour gets 0, which
    // avoids dividing by zero.
    for (size_t i = 0; i < colors.size(); ++i)
        stops.push_back({colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0, colors[i]});
    return linear(std::move(stops), start, end);
}

Paint Paint::radial(std::vector<GradientStop> stops, Point center, double startRadius, double endRadius)
{
    Paint p;
    p.kind = Kind::Radial;
    p.stops = std::move(stops);
    p.start = center;
    p.startRadius = startRadius;
    p.endRadius = endRadius;
    return p;
}

Paint Paint::angular(std::vector<GradientStop> stops, Point center, double startAngle, double endAngle)
{
    Paint p;
    p.kind = Kind::Angular;
    p.stops = std::move(stops);
    p.start = center;
    p.startAngle = startAngle;
    p.endAngle = endAngle;
    return p;
}

Rect placeContent(Size image, const Rect& box, ContentMode mode)
{
    // Returns before the divisions below, which need an image with a width and a height.
    if (image.isEmpty() || mode == ContentMode::Fill)
        return box;
    double sx = box.width / image.width, sy = box.height / image.height;
    // A 200×100 image in a 100×100 box has scales 0.5 and 1: AspectFit takes 0.5 and gives 100×50,
    // AspectFill takes 1 and overhangs 50 on the left and right.
    double s = mode == ContentMode::AspectFit ? std::min(sx, sy) : mode == ContentMode::AspectFill ? std::max(sx, sy) : 1.0;
    double w = image.width * s, h = image.height * s;
    return {box.midX() - w / 2, box.midY() - h / 2, w, h};
}

} // namespace ovra
