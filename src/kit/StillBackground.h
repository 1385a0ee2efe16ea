#pragma once

#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <memory>

namespace ovra {

class Image;
struct OverlayTheme;

// What an overlay window's screen showed just before the window mapped, already blurred: X11 has
// no live blur of what lies behind a window, so a blur background shows this. None outside
// overlay windows.
extern const EnvironmentKey<std::shared_ptr<const Image>> behindWindow;

// A theme's background standing still: its solid, gradient or picture (the user's own too), under
// its dim, tint and vignette. A blur background shows `behindWindow`, else the captured screen
// (`OvraClock::backdrop`) blurred, else a dark fill. Fills what it is offered.
View StillBackground(const OverlayTheme& theme);

} // namespace ovra
