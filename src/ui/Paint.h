#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"

#include <vector>

namespace ovra {

struct GradientStop {
    double location = 0;
    Color color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// What fills or strokes a shape: a colour or a gradient. Gradient points are unit points of the
// shape's bounding rectangle ((0,0) top-left, (1,1) bottom-right); radii are in points.
struct Paint {
    enum class Kind { None, Solid, Linear, Radial, Angular };
    Kind kind = Kind::None;
    Color color;
    std::vector<GradientStop> stops;
    Point start{0.5, 0}, end{0.5, 1}; // linear; start is the centre of radial and angular
    double startRadius = 0, endRadius = 0; // radial
    double startAngle = 0, endAngle = 6.283185307179586; // angular, radians clockwise from +x

    friend bool operator==(const Paint&, const Paint&) = default;

    // No paint (a shape view then takes the foreground); a colour, even a clear one, is a paint.
    Paint() = default;
    Paint(Color c) : kind(Kind::Solid), color(c) {}
    static Paint none() { return {}; }
    static Paint linear(std::vector<GradientStop> stops, Point start, Point end);
    static Paint linear(std::vector<Color> colors, Point start, Point end);
    static Paint radial(std::vector<GradientStop> stops, Point center, double startRadius, double endRadius);
    static Paint angular(std::vector<GradientStop> stops, Point center, double startAngle = 0,
                         double endAngle = 6.283185307179586);
    bool isNone() const { return kind == Kind::None; }
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> dash; // lengths in points, on/off
    double dashPhase = 0;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

// How layer contents and images sit in a rectangle.
enum class ContentMode { Fill, AspectFit, AspectFill, Center };

// The rectangle an image of size `image` takes in `box` under the mode (Fill stretches).
Rect placeContent(Size image, const Rect& box, ContentMode mode);

enum class BlendMode {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
    Difference, Exclusion, PlusLighter, DestinationOut, DestinationIn
};

} // namespace ovra
