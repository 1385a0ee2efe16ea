#pragma once

#include "ui/views/ViewValue.h"

namespace ovra {

struct OverlayTheme;

// A theme's background standing still: its solid, gradient or picture (the user's own too), under
// its dim, tint and vignette. A blur background shows the captured screen (`OvraClock::backdrop`)
// when there is one, else a dark fill. Fills what it is offered.
View StillBackground(const OverlayTheme& theme);

} // namespace ovra
