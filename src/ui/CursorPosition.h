#pragma once

#include "platform/Geometry.h"

#include <optional>

namespace ovra {

class WindowBackend;
struct Screen;

namespace CursorPosition {

// The screen whose frame is nearest to a desktop point (distance 0 inside; the first screen wins
// ties); the main screen when the list is empty; none only without any screen.
std::optional<Screen> screen(const WindowBackend& backend, Point at);
// A desktop point on the screen nearest to it, as x and y within −1…1 (y grows downward); (0, 0)
// without a screen or on one of no width or height.
Point onScreen(const WindowBackend& backend, Point at);

} // namespace CursorPosition

} // namespace ovra
