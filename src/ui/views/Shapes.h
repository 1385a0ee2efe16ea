#pragma once

#include "ui/Material.h"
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
// `stroke` is centred on the outline, so half of it lies outside the frame.
View ShapeView(std::function<Path(Rect)> shape, Paint fill, std::optional<StrokeStyle> stroke = {},
               Paint strokePaint = {});
// The shape's inside stroke: the outline of the frame inset by half the line width, so the whole
// stroke stays within the frame.
View StrokeBorder(std::function<Path(Rect)> shape, Paint paint, StrokeStyle style = {});
// The shape (the whole frame when none) filled with a material: what the window shows beneath it,
// blurred and tinted. Takes all the space offered.
View MaterialView(Material material, std::function<Path(Rect)> shape = {});

} // namespace ovra
