#pragma once

#include <string>

namespace ovra {

class Image;

// The tray icon's drawing: a page with a header band, a binding tab and day marks, and a sheet
// curling over its left side. Black on transparent; only the coverage counts (the tray item tints it).
namespace MenuBarIcon {

// size × size points at the scale (pixels = size × scale).
Image make(double size, double scale = 1);
// The paused state's icon: the "pause.circle" symbol, black.
Image paused(double size, double scale = 1);

} // namespace MenuBarIcon

} // namespace ovra
