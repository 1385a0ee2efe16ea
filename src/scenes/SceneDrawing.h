#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "scenes/SceneOrder.h"
#include "themes/Scene.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Canvas;
class SceneSimulation;
struct DecodedPicture;
struct OverlayTheme;

// One frame of a scene, as the drawing needs it: every visible prop of one drawing group with its
// active look and where, how large, how opaque and how turned it is at that moment. Captured on
// the main thread from the simulation, then drawn from this copy alone, so the drawing never reads
// the simulation while it changes.
struct SceneFrame {
    struct Item {
        PropKind kind = PropKind::Circle;
        PropLook look;
        Color color;
        Point position;
        Point basePoint;
        double rotation = 0;  // degrees
        double turnRange = 0;  // degrees the rotation sweeps (infinite for a spin)
        double scale = 1;
        double breath = 1;
        double opacity = 1;
        double glow = 0;  // with the urgency boost, capped at 1
        std::optional<double> burst;  // seconds into the burst
        std::optional<std::pair<std::string, double>> say;  // text and seconds since said
        std::shared_ptr<const DecodedPicture> picture;  // pictures only
    };

    double time = 0;  // seconds since 2001-01-01 UTC
    Size size;
    std::vector<Item> items;  // bottom to top

    static SceneFrame capture(const SceneSimulation& sim, const OverlayTheme& theme, SystemTime now, double urgency,
                              SceneOrder::Group group);
};

namespace SceneDrawing {

// 0 without a meeting; rises to 1 over the minute before the start, then falls to 0.25 six
// seconds after it and stays there.
double urgencyValue(std::optional<SystemTime> start, SystemTime now);
// A look's colour name against the theme: "accent", "accentText", "text", "color1", "color2" or a
// hex colour, else the accent.
Color resolvedColor(const std::string& name, const OverlayTheme& theme);

// The box (points, on a grid of 64) that drawing the frame can reach, within its size; empty
// when it draws nothing there.
Rect extent(const SceneFrame& frame, const OverlayTheme& theme);
// The items of a frame of moving pictures and of a frame of shapes, in groups whose boxes (as
// `extent` gives them) don't meet, so that each group can be drawn on a canvas of its own, in any
// order: each group's box and its items of either frame in their order. Items that reach nothing
// on screen are left out; more than `limit` groups give one group of all.
struct Group {
    Rect box;
    SceneFrame moving;
    SceneFrame shapes;
};
std::vector<Group> groups(SceneFrame moving, SceneFrame shapes, const OverlayTheme& theme, std::size_t limit);
// Whether two frames draw the same pixels (a particle field moves whenever the time does).
bool sameDrawing(const SceneFrame& a, const SceneFrame& b);

// Pictures, in order.
void drawPictures(Canvas& canvas, const SceneFrame& frame);
// Shapes, symbols, texts, particles and paths, with bursts and speech bubbles.
void drawShapes(Canvas& canvas, const SceneFrame& frame, const OverlayTheme& theme);
// The same, leaving out the items whose drawing reaches nothing within `area` (points): one band
// of a canvas drawn in bands.
void drawPictures(Canvas& canvas, const SceneFrame& frame, const Rect& area);
void drawShapes(Canvas& canvas, const SceneFrame& frame, const OverlayTheme& theme, const Rect& area);

} // namespace SceneDrawing

} // namespace ovra
