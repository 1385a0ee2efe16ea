#pragma once

#include "overlay/OverlayProviders.h"
#include "ui/views/Forward.h"

namespace ovra {

// A theme's scene on the overlay, live and off screen alike: its props by a simulation kept for the
// overlay's life, and its widgets where the overlay shows widgets. Nothing without a scene.
View OverlayScene(const OverlayProviders::SceneRequest& request);

} // namespace ovra
