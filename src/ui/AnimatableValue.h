#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "ui/Path.h"
#include "ui/Transform3D.h"

#include <variant>
#include <vector>

namespace ovra {

// A value a layer property can take while it animates. Arrays (a gradient's locations) animate
// element by element when both ends have the same length; paths point by point when both ends
// are made of the same elements. Otherwise they change at once.
using AnimatableValue = std::variant<double, Point, Size, Rect, Color, Transform3D, std::vector<double>, Path>;

// a + (b − a)·t, component-wise; values of different kinds give b.
AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t);
// a + b (for additive animations and `by`); values of different kinds give a.
AnimatableValue add(const AnimatableValue& a, const AnimatableValue& b);
// a − b.
AnimatableValue subtract(const AnimatableValue& a, const AnimatableValue& b);

} // namespace ovra
