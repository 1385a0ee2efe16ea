/*
 * Draws the countdown as two stacked layers, a ring and a clock text with its caption. The text,
 * and the ring when on screen, tick once a second from the same aligned date, so they step
 * together; off screen the ring is built from shapes on a timeline instead. Both forms of the ring
 * take their width and glow from look(), fed with the urgency at the moment drawn. The time left
 * is positive before the start and negative after it.
 */
#include "overlay/CountdownRing.h"

#include "overlay/OverlayEnvironment.h"
#include "overlay/RingDrain.h"
#include "overlay/ThemeFonts.h"
#include "platform/OvraClock.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace ovra {

namespace {

constexpr double ringSize = 210;

struct RingLook {
    double width, glow, radius;
};

// Maps urgency e to the stroke and its glow: e = 0.5 gives a width of 12.5 and a glow radius of
// 16. The glow strength is used as an opacity, so it is capped at 1.
RingLook look(double e, const OverlayTheme& theme)
{
    return {10 + 5 * e, std::min(0.6 * e + 0.8 * theme.glow, 1.0), 12 + 8 * e};
}

} // namespace

std::string countdown::label(double x)
{
    if (x > -5 && x <= 0)
        return "now";
    // Rounds to the nearest second, so 0.3 s left reads "0:00" and −65 reads "+1:05". Minutes
    // don't roll over into hours: 3600 reads "60:00".
    long s = std::lround(std::abs(x));
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld:%02ld", x < 0 ? "+" : "", s / 60, s % 60);
    return text;
}

std::string countdown::caption(double x)
{
    if (x > 0)
        return "until start";
    return x > -5 ? "starting" : "since start";
}

// Ticks fall half a second off the whole seconds, where the rounding flips. With no clock offset
// and 10.2 s left, the anchor is 10.7 s ahead, rounded up to 11, so the first tick lies 10.5 s
// before the start, 0.3 s ago. Once the anchor has passed, the anchor itself is returned.
SystemTime countdown::alignedStart(SystemTime start, SystemTime now)
{
    SystemTime anchor = start + std::chrono::milliseconds(500) -
                        std::chrono::duration_cast<Duration>(Seconds(OvraClock::offset));
    double ahead = std::ceil(std::max(Seconds(anchor - now).count(), 0.0));
    return anchor - std::chrono::duration_cast<Duration>(Seconds(ahead));
}

View CountdownRing(SystemTime start, double total, const OverlayTheme& theme)
{
    return Component("CountdownRing", [start, total, theme](Scope& scope) {
        auto urgency = scope.environment(urgencyKey);
        bool onScreen = scope.environment(overlayIsLive);
        // Without an urgency object in the environment the ring keeps its calm look.
        auto intensity = [urgency](SystemTime at) { return urgency ? urgency->intensity(at) : 0.0; };
        Color track = theme.text.opacity(0.12), accent = theme.accent;
        SystemTime from = countdown::alignedStart(start, systemNow());
        View ring;
        if (onScreen) {
            ring = LivePeriodic(from, 1, [=](const LiveTick& tick) {
                RingLook l = look(intensity(OvraClock::at(tick.date)), theme);
                return RingDrain{start, total, track, accent, l.width, l.glow, l.radius}.body();
            });
        } else {
            ring = LiveWindowTimeline(start - std::chrono::hours(24 * 365), start + std::chrono::seconds(1), "ring",
                                      [=](SystemTime d) {
                                          RingLook l = look(intensity(d), theme);
                                          double f = RingDrain::fraction(start, total, d);
                                          // The path begins at twelve o'clock and makes a full
                                          // turn, so trimming it to 0…f keeps the part that starts
                                          // at the top.
                                          auto circle = [](Rect r) {
                                              double radius = std::min(r.width, r.height) / 2;
                                              return Path::arc({r.x + r.width / 2, r.y + r.height / 2}, radius,
                                                               -std::numbers::pi / 2, 3 * std::numbers::pi / 2);
                                          };
                                          StrokeStyle butt;
                                          butt.width = l.width;
                                          // Only the accent arc has visible ends to round; the
                                          // track is a full circle.
                                          StrokeStyle round = butt;
                                          round.cap = LineCap::Round;
                                          return ZStack({ShapeView(circle, Paint(), butt, track),
                                                         ShapeView(circle, Paint(), round, accent)
                                                             .trim(0, f)
                                                             .shadow(accent.opacity(l.glow), l.radius)});
                                      });
        }
        View labels = LivePeriodic(from, 1, [=](const LiveTick& tick) {
            double x = Seconds(start - OvraClock::at(tick.date)).count();
            return VStack(Spacing(2), HAlign::Center,
                          {Text(countdown::label(x))
                               .font(countdownFont(theme, 56, FontWeight::Semibold).withMonospacedDigits())
                               .foreground(theme.text)
                               .fixedSize(),
                           Text(countdown::caption(x))
                               .font(themeFont(theme, 15))
                               .foreground(theme.text.opacity(0.55))
                               .fixedSize()})
                .frame(ringSize, ringSize);
        });
        return ZStack({ring, labels}).frame(ringSize, ringSize);
    });
}

} // namespace ovra
