/*
 * Draws a short animation around each recent click, in one of four styles chosen by the theme's
 * animated background. ClickRipplesLayer copies the ripples and the theme into a timeline that
 * spans from the first click to the end of the last ripple, and each tick hands its time to
 * ClickRipples::draw. That turns a ripple's age into a progress x from 0 up to, but not including,
 * 1, from which the style functions derive size and fading. No state is kept between frames, so
 * any variation has to come from the ripple's id.
 */
#include "backgrounds/ClickRipplesLayer.h"

#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/Path.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ovra {

namespace {

constexpr double lifetime = 1.4;
constexpr double pi = 3.14159265358979323846;

enum class Style { Sparks, Glitch, Water, Rings };

Style styleOf(const OverlayTheme& theme)
{
    if (!theme.animation)
        return Style::Rings;
    switch (*theme.animation) {
    case AnimatedKind::Aurora:
    case AnimatedKind::Starfield: return Style::Sparks;
    case AnimatedKind::Scanlines: return Style::Glitch;
    case AnimatedKind::Rain: return Style::Water;
    default: return Style::Rings;
    }
}

// Fast at first, then slowing: ease(0.5) is already 0.875. Expects t within 0 … 1.
double ease(double t)
{
    return 1 - std::pow(1 - t, 3);
}

Path circle(Point c, double r)
{
    return Path::ellipse({{c.x - r, c.y - r}, {2 * r, 2 * r}});
}

// Stable per ripple: any hash of the id.
long jitter(const ClickRipple& r, long modulo)
{
    // The remainder is taken while unsigned, so the result is never negative; the bar widths in
    // glitch depend on that.
    return long(std::hash<std::string>{}(r.id) % std::size_t(modulo));
}

void rings(Canvas& canvas, const ClickRipple& ripple, double x, Color c)
{
    Point at = ripple.point;
    double t = x;
    if (t > 0)
        canvas.stroke(circle(at, 20 + 220 * ease(t)), c.opacity(0.55 * (1 - t)), StrokeStyle{2.5});
    // The second ring starts at x = 0.18 and is rescaled so that both end together: at x = 0.59
    // its t is 0.5.
    t = (x - 0.18) / (1 - 0.18);
    if (t > 0)
        canvas.stroke(circle(at, 20 + 220 * ease(t)), c.opacity(0.55 * (1 - t)), StrokeStyle{1.5});
    double radius = 140 * ease(x);
    if (radius > 0)
        canvas.fill(circle(at, radius), Paint::radial({{0, c.opacity(0.3 * (1 - x))}, {1, Color::clear()}}, {0.5, 0.5}, 0,
                                                      std::max(radius, 1.0)));
}

// Eighteen sparks 20° apart, each nudged in angle and reach by the ripple's jitter, fly outwards
// and sink by 30x². They are gathered in two paths, every third one white, so two fills are
// enough.
void sparks(Canvas& canvas, const ClickRipple& ripple, double x, Color c)
{
    double j = double(jitter(ripple, 1000));
    Path white, coloured;
    for (int k = 0; k < 18; ++k) {
        double angle = 2 * pi * k / 18 + 0.3 * std::sin(j + k);
        double reach = ease(x) * (120 + 140 * (0.5 + 0.5 * std::sin(1.3 * j + 2.1 * k)));
        Point centre{ripple.point.x + std::cos(angle) * reach, ripple.point.y + std::sin(angle) * reach + 30 * x * x};
        double radius = (1 - x) * (2.5 + 2 * std::sin(20 * x + k));
        if (radius > 0)
            (k % 3 == 0 ? white : coloured).addPath(circle(centre, radius));
    }
    canvas.fill(white, Color::white().opacity(1 - x));
    canvas.fill(coloured, c.opacity(1 - x));
    // The rings run 1.6 times faster and have faded out by x = 0.625; the cap keeps x in the range
    // ease expects.
    rings(canvas, ripple, std::min(1.6 * x, 1.0), c);
}

void glitch(Canvas& canvas, const ClickRipple& ripple, double x, Color c)
{
    Point at = ripple.point;
    double b = 16 + 180 * ease(x);
    canvas.stroke(Path::rect({{at.x - b, at.y - 0.6 * b}, {2 * b, 1.2 * b}}), c.opacity(0.6 * (1 - x)), StrokeStyle{1.5});
    // The bars last only the first 0.63 s, while the frame goes on growing.
    if (x >= 0.45)
        return;
    // The bars depend on the id and their number alone, so they stay put between frames. With s =
    // 10, the first is 530 % 320 + 80 = 290 wide, starts 165 left of the click and lies 30 below
    // it.
    long s = jitter(ripple, 97);
    Path bars;
    for (long i = 1; i <= 5; ++i) {
        double w = double((53 * i * s) % 320 + 80);
        double left = at.x - w / 2 + double((6 + i) * s % 60) - 30;
        double top = at.y + double((74 + 37 * i) * s % 240) - 120;
        bars.addPath(Path::rect({{left, top}, {w, 3}}));
    }
    canvas.fill(bars, c.opacity(0.5 * (1 - x / 0.45)));
}

// Three flattened ellipses, 0.3 as high as wide, start at x = 0, 0.15 and 0.3 and all finish at x
// = 1, like rings seen at a slant.
void water(Canvas& canvas, const ClickRipple& ripple, double x)
{
    const double delays[3] = {0, 0.15, 0.3};
    const double widths[3] = {2, 1.5, 1};
    for (int i = 0; i < 3; ++i) {
        double t = (x - delays[i]) / (1 - delays[i]);
        if (t <= 0)
            continue;
        double r = 30 + 260 * ease(t);
        canvas.stroke(Path::ellipse({{ripple.point.x - r, ripple.point.y - 0.3 * r}, {2 * r, 0.6 * r}}),
                      Color::white().opacity(0.35 * (1 - t)), StrokeStyle{widths[i]});
    }
}

} // namespace

void ClickRipples::draw(Canvas& canvas, const std::vector<ClickRipple>& ripples, const OverlayTheme& theme, SystemTime now)
{
    // Light text is taken as the sign of a dark theme, where adding light shows up; on a light one
    // it would wash out, so normal blending is used. The mode stays set on the canvas afterwards.
    canvas.setBlendMode(luminance(theme.text) >= 0.5 ? BlendMode::PlusLighter : BlendMode::Normal);
    Style style = styleOf(theme);
    for (const ClickRipple& r : ripples) {
        double age = std::chrono::duration<double>(now - r.time).count();
        // A ripple can be outside its own span here because the timeline covers all of them
        // together.
        if (age < 0 || age >= lifetime)
            continue;
        double x = age / lifetime;
        switch (style) {
        case Style::Sparks: sparks(canvas, r, x, theme.accent); break;
        case Style::Glitch: glitch(canvas, r, x, theme.accent); break;
        case Style::Water: water(canvas, r, x); break;
        case Style::Rings: rings(canvas, r, x, theme.accent); break;
        }
    }
}

View ClickRipplesLayer(std::vector<ClickRipple> ripples, const OverlayTheme& theme)
{
    if (ripples.empty())
        return EmptyView();
    SystemTime from = ripples.front().time, until = ripples.front().time;
    for (const ClickRipple& r : ripples) {
        from = std::min(from, r.time);
        until = std::max(until, r.time);
    }
    // Clicks at 10.0 and 10.5 s keep the timeline running until 11.9 s. The cast turns fractional
    // seconds into the clock's own ticks.
    until += std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(lifetime));
    // Copied because the closures outlive this call, and the referenced theme may not.
    OverlayTheme t = theme;
    return LiveWindowTimeline(from, until, "ripples",
                              [ripples, t](SystemTime now) {
                                  return CanvasView([ripples, t, now](Canvas& canvas, Size) {
                                      ClickRipples::draw(canvas, ripples, t, now);
                                  });
                              })
        .allowsHitTesting(false);
}

} // namespace ovra
