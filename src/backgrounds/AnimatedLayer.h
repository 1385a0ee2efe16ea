#pragma once

#include "backgrounds/EffectColors.h"
#include "overlay/Urgency.h"
#include "platform/Geometry.h"
#include "themes/ThemeEnums.h"
#include "ui/views/Forward.h"

#include <optional>

namespace ovra {

class Canvas;

// The canvas versions of the animated backgrounds: scanlines, synthwave, aurora, starfield, rain
// and fog (liquid, silk, nebula, ink and custom draw nothing). Each picture is a pure function of
// the size, the background time and the urgency. Reads `backgroundClock`; takes no input.
View AnimatedLayer(AnimatedKind kind, bool animate, std::optional<Urgency> urgency, EffectColors colors);

// The frame's urgency values: intensity 0…1 and the seconds since the start (none before it).
struct EffectFrame {
    double t = 40; // seconds since 2001 (with the countdown's warp)
    double u = 0;
    std::optional<double> since;
};
// The values of a moving canvas at background time `date`.
EffectFrame effectFrame(SystemTime date, bool animate, bool hasClock, const std::optional<Urgency>& urgency);

// One moving drawing of a kind at a frame (what the timeline draws), for renders and benchmarks.
void drawAnimated(Canvas& canvas, Size size, AnimatedKind kind, const EffectFrame& frame, const EffectColors& colors);

} // namespace ovra
