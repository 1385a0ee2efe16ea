#pragma once

#include "ui/Paint.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <optional>

namespace ovra {

// Shapes fill with `paint`, or with the foreground style when it is none.
View Rectangle(Paint paint = {});
View RoundedRectangle(double radius, Paint paint = {});
View Capsule(Paint paint = {});
View Circle(Paint paint = {});
View ShapeView(std::function<Path(Rect)> shape, Paint fill, std::optional<StrokeStyle> stroke = {},
               Paint strokePaint = {});

} // namespace ovra
