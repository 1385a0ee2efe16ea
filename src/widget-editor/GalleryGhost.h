#pragma once

#include "platform/Geometry.h"
#include "themes/WidgetKind.h"

namespace ovra {

// A widget kind being dragged out of the gallery, and where the pointer is on the canvas.
struct GalleryGhost {
    WidgetKind kind = WidgetKind::Time;
    Point at;
    bool operator==(const GalleryGhost&) const = default;
};

} // namespace ovra
