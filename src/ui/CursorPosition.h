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

} // namespace CursorPosition

} // namespace ovra
