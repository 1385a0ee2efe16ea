#pragma once

#include "ui/Paint.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

enum class DrawReach;

// Views without children.
View EmptyView();
View Text(std::string text);
// Text in runs that differ in colour, font or decoration, wrapped and truncated as one text.
View Text(AttributedText text);
// Joins two texts into one: each side keeps the colour, font, tracking and decorations set directly
// on it. Only texts join (anything else logs an error and is left out).
View operator+(const View& a, const View& b);
View ColorView(Paint paint);
View Spacer(std::optional<double> minLength = {});
View Divider();
// A symbol in an em box of `size` points; unset, it follows the font's size (and, always, its weight).
View SymbolView(std::string name, std::optional<double> size = {});
View ImageView(std::shared_ptr<const Image> image, ContentMode mode = ContentMode::AspectFit);
// Draws with a callback at the size it is given (takes all the space offered). The drawing may
// reach past the frame unless the view is clipped; to find how far, the callback runs once in a
// measuring canvas before each redraw (`Canvas::measuring()`).
View CanvasView(std::function<void(Canvas&, Size)> draw);
// The same, with the reach given: `DrawReach::WithinBounds` promises the drawing stays inside the
// frame, so nothing is measured before a redraw.
View CanvasView(std::function<void(Canvas&, Size)> draw, DrawReach reach);

// Where an animated canvas draws.
enum class CanvasDrawing {
    MainThread, // in the frame, as a layer's draw callback
    Worker, // on a worker of the shared pool, into a buffer of its own (see ui/AsyncCanvas.h)
};
// Draws on every frame of the window's clock, at the frame's media time, within its frame. On a
// worker (the default), the callback runs off the main thread and must touch only its canvas and
// its captured values; the frame shows when it is done (one frame later). Off screen (a host with
// no window, `ViewHost::frame(t)`, `renderImage`, `writePng`) it draws on the calling thread at the
// frame's time, so renders stay deterministic.
View AnimatedCanvasView(std::function<void(Canvas&, Size, double time)> draw,
                        CanvasDrawing drawing = CanvasDrawing::Worker);

} // namespace ovra
