#pragma once

#include "ui/views/Forward.h"

namespace ovra {

struct OverlayTheme;
class WindowBackend;

// A theme's whole background, bottom to top: the base background (or, in its place, the picture
// layers), the shader background, the tint, grain, the canvas background, the vignette. `live`: in
// a real on-screen window (parallax, the pre-map screen grab for blur). `animate`: motion runs.
// Reads `urgencyKey`, `backgroundClock` and `behindWindow`; fills its frame and takes no input.
View ThemeBackgroundView(const OverlayTheme& theme, bool live, bool animate);

// Installs it as the overlay's background provider (also setting the window's background clock);
// parallax reads the pointer from `backend` (none: the pointer stays centred).
void installThemeBackground(WindowBackend* backend);

} // namespace ovra
