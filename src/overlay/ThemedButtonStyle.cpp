/*
 * Builds the button style of the overlay from a theme and a role. The style returns a component
 * that keeps its own hover state, draws the label over a fill chosen by role, and reacts to hover
 * and press with springs. Only a primary button that finds an urgency in its environment is
 * wrapped in a timeline, where JoinPulse turns the time left into shadow and scale. Other buttons
 * return the plain face and need no redraw by time.
 */
#include "overlay/ThemedButtonStyle.h"

#include "kit/ThemeFont.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/ThemeFonts.h"
#include "platform/OvraClock.h"
#include "themes/OverlayTheme.h"
#include "ui/Path.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <cmath>
#include <numbers>

namespace ovra {

namespace {

enum class Role { primary, subtle, secondary };

View fill(const OverlayTheme& theme, Role role, bool hovering, const std::function<Path(Rect)>& shape)
{
    auto pick = [hovering](double rest, double hover) { return hovering ? hover : rest; };
    switch (role) {
    case Role::subtle: {
        StrokeStyle line;
        return ShapeView(shape, theme.accent.opacity(pick(0.08, 0.16)), line, theme.accent.opacity(pick(0.3, 0.5)));
    }
    // Hover doesn't change this fill; the style brightens the whole face instead.
    case Role::primary:
        return ShapeView(shape, theme.accent).shadow(theme.accent.opacity(theme.glow * 0.6), 16);
    case Role::secondary:
        switch (theme.secondary) {
        case SecondaryLook::Soft: return ShapeView(shape, theme.text.opacity(pick(0.14, 0.24)));
        case SecondaryLook::Outline: {
            StrokeStyle line;
            line.width = 1.5;
            return ShapeView(shape, theme.text.opacity(pick(0, 0.1)), line, theme.text.opacity(0.6));
        }
        case SecondaryLook::Ghost: return ShapeView(shape, theme.text.opacity(pick(0, 0.1)));
        }
    }
    return EmptyView();
}

} // namespace

JoinPulse JoinPulse::at(double t, double extraTime)
{
    double e = -t;
    // The strength rises as a square over the last minute, 0.25 at 30 s before, and reaches 1 at
    // the start. Afterwards it falls to 0.5 at 4 s and rests at 0.25 from 6 s on.
    double c = t > 0 ? std::pow(std::max(1 - t / 60, 0.0), 2) : std::max(1 + t / 8, 0.25);
    // A wave between 0 and 1 with a period of 2 s; a growing extraTime makes it beat faster.
    double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (e + extraTime));
    // A single kick in the first 0.9 s after the start; the sine is 0 at both ends, so the scale
    // doesn't jump.
    double q = e >= 0 && e < 0.9 ? 0.12 * std::exp(-2.5 * e) * std::sin(std::numbers::pi * e / 0.9) : 0;
    return {c * 0.5 * w, c * 18 * w + 10, 1 + c * 0.02 * w + q};
}

ButtonStyle ThemedButtonStyle(const OverlayTheme& theme, bool primary, bool subtle)
{
    // Subtle has no effect on a button that isn't primary.
    Role role = !primary ? Role::secondary : subtle ? Role::subtle : Role::primary;
    // The theme is copied because the style is called after this function has returned, when the
    // caller's reference may be gone.
    return [theme, role](const ButtonConfiguration& config) {
        return Component("ThemedButton", [theme, role, config](Scope& scope) {
            auto hovering = scope.state(false);
            auto urgency = scope.environment(urgencyKey);
            double s = theme.buttonScale;
            std::function<Path(Rect)> shape = [s = theme.buttonShape](Rect r) { return shapeFor(s, r, 14, 3); };
            Color foreground = role == Role::primary ? theme.accentText : role == Role::subtle ? theme.accent : theme.text;
            bool hover = hovering.get();
            View face = config.label.lineLimit(1).fixedSize().font(themeFont(theme, 18 * s, FontWeight::Semibold))
                            .padding(EdgeInsets{14 * s, 28 * s, 14 * s, 28 * s})
                            .foreground(foreground)
                            .background(fill(theme, role, hover, shape))
                            .brightness(role == Role::primary && hover ? 0.08 : 0)
                            .scaleEffect(config.pressed ? 0.96 : hover ? 1.03 : 1)
                            .animation(ViewAnimation::springy(Spring::withResponse(0.25, 1)), hover)
                            .animation(ViewAnimation::springy(Spring::withResponse(0.15, 1)), config.pressed)
                            .contentShape(shape)
                            .framePreference(sceneAvoidKey, CoordinateSpace::named(overlaySpace))
                            .onHover([hovering](bool on) { hovering.set(on); });
            if (role != Role::primary || !urgency)
                return face;
            Urgency u = *urgency;
            Color accent = theme.accent;
            // The finished face is reused, so a tick changes only its shadow and scale. At 60 s
            // before the start the wave and strength are both 0, so the pulse sets in from scale 1
            // and an invisible shadow.
            return LiveWindowTimeline(u.start - std::chrono::seconds(60), u.start + std::chrono::seconds(8), "join pulse",
                                      [face, u, accent](SystemTime d) {
                                          double t = Seconds(u.start - d).count();
                                          JoinPulse p = JoinPulse::at(t, u.extraTime(d, 1.5));
                                          return face.shadow(accent.opacity(p.shadowOpacity), p.shadowRadius)
                                              .scaleEffect(p.scale);
                                      });
        });
    };
}

} // namespace ovra
