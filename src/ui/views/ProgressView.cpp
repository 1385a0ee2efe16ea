/*
 * Draws work in progress, either as a bar filled in proportion or as a spinner when the length is
 * unknown.
 */
#include "ui/views/ProgressView.h"

#include "ui/views/Component.h"
#include "ui/views/ControlTint.h"
#include "ui/views/GeometryReader.h"
#include "ui/views/Shapes.h"
#include "ui/views/Spinner.h"
#include "ui/views/Stacks.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {
constexpr double barHeight = 4;
constexpr double trackOpacity = 0.12;
constexpr double spinnerDiameter = 16;
constexpr double spinnerScale = 0.7;
const Color systemBlue = Color::hex(0x3d7eff);
} // namespace

View ProgressView(double fraction)
{
    // std::clamp would pass NaN through, so anything not finite becomes 0: 1.7 fills the bar,
    // while NaN or an infinity leaves it empty.
    double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return Component("ProgressView", [f](Scope& s) {
               Color tint = s.environment(controlTint).value_or(systemBlue);
               // The fill needs the real width: offered 200 points at 0.25, it is 50 wide, held to
               // the leading edge by the alignment.
               return GeometryReader([f, tint](Size size) {
                   return ZStack({Capsule(Color::black().opacity(trackOpacity)).frame(size.width, barHeight),
                                  Capsule(tint).frame(size.width * f, barHeight)},
                                 Alignment{HAlign::Leading, VAlign::Center});
               });
           })
        .frame(std::nullopt, barHeight);
}

// Drawn at 16 × 0.7 = 11.2 points, inside a frame fixed at 16.
View ProgressView() { return Spinner(spinnerDiameter).scaleEffect(spinnerScale).frame(spinnerDiameter, spinnerDiameter); }

} // namespace ovra
