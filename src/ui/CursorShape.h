#pragma once

namespace ovra {

// The pointer's look over a window.
enum class CursorShape { Arrow, IBeam, PointingHand, Crosshair, OpenHand, ClosedHand, ResizeLeftRight, ResizeUpDown };

} // namespace ovra
