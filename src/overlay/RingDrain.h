#pragma once

#include "platform/Color.h"
#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

namespace ovra {

// The live countdown ring: a track circle and an arc that empties by itself as one layer animation
// per meeting. The arc stays full until `total` seconds before the start, then drains linearly to
// empty at the start, asking only for the frames its half-pixel steps need. Restyling (width,
// colour, glow) glides over a second; the drain restarts only when the start or total changes.
// Fills the size it is offered.
struct RingDrain {
    SystemTime start;
    double total = 60;
    Color track;
    Color color;
    double width = 10;
    double glow = 0;
    double glowRadius = 12;

    View body() const;
    // The arc's share at a moment: 1 until start − total, then linear to 0 at the start.
    static double fraction(SystemTime start, double total, SystemTime now);
};

} // namespace ovra
