#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "ui/Transform3D.h"

#include <variant>

namespace ovra {

// A value a layer property can take while it animates.
using AnimatableValue = std::variant<double, Point, Size, Rect, Color, Transform3D>;

// a + (b − a)·t, component-wise; values of different kinds give b.
AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t);
// a + b (for additive animations and `by`); values of different kinds give a.
AnimatableValue add(const AnimatableValue& a, const AnimatableValue& b);
// a − b.
AnimatableValue subtract(const AnimatableValue& a, const AnimatableValue& b);

} // namespace ovra
