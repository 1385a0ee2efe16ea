#pragma once

#include "ui/Paint.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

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

} // namespace ovra
