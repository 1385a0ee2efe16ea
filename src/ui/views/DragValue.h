#pragma once

#include "platform/Geometry.h"

namespace ovra {

// A drag in progress, in window points.
struct DragValue {
    Point startLocation, location, translation, velocity, predictedEndTranslation;
};

} // namespace ovra
