#pragma once

#include "ui/views/CoordinateSpace.h"
#include "ui/views/DragValue.h"

#include <functional>
#include <optional>

namespace ovra {

// A long press that turns into a drag, recognised alongside the gestures of the views inside (their
// buttons keep working until the press succeeds). Moving further than `maximumDistance` before
// `minimumDuration` ends it quietly; once it succeeds, `began` runs and the press inside is let go
// (no tap follows), every move reports `changed` in `space`, and `ended` runs exactly once: with the
// last value (none when the pointer never moved after `began`) and whether it was cancelled (the
// view went away or Escape was pressed) rather than released.
struct LongPressDragGesture {
    double minimumDuration = 0.5;
    double maximumDistance = 10;
    CoordinateSpace space = CoordinateSpace::global();
    std::function<void()> began;
    std::function<void(const DragValue&)> changed;
    std::function<void(const std::optional<DragValue>& last, bool cancelled)> ended;
};

} // namespace ovra
