#pragma once

#include "overlay/OverlayProviders.h"
#include "ui/views/Forward.h"

namespace ovra {

struct OverlayTheme;
class WindowBackend;
struct OverlayHooks;

// A theme's whole background, bottom to top: the base background (or, in its place, the picture
// layers), the shader background, the tint, grain, the canvas background, the vignette. `live`: in
// a real on-screen window (parallax, the pre-map screen grab for blur). `animate`: motion runs.
// Reads `urgencyKey`, `backgroundClock` and `behindWindow`; fills its frame and takes no input.
View ThemeBackgroundView(const OverlayTheme& theme, bool live, bool animate);

// Sets what the backgrounds read at start-up: parallax reads the pointer from `backend` (none: the
// pointer stays centred), and effect pictures named "asset:<id>" come from the asset store.
void installThemeBackground(WindowBackend* backend);

// The overlay's background (with the window's background clock), click ripples and CRT layer; no
// scene.
OverlayProviders backgroundProviders();
// The overlay's custom-effect hooks: warming a theme's effect, releasing the GPU caches.
void installEffectHooks(OverlayHooks& hooks);

} // namespace ovra
