/*
 * Draws the animated backgrounds from formulas over time, with no state carried from frame to
 * frame. effectFrame() turns a date and the urgency into the frame's values, and the drawing
 * functions turn those and the size into shapes. AnimatedLayer() stacks canvases back to front,
 * keeping the parts that never change apart from the moving ones, while drawAnimated() paints the
 * same parts in the same order on a single canvas.
 */
#include "backgrounds/AnimatedLayer.h"

#include "backgrounds/BackgroundEnvironment.h"
#include "backgrounds/ShaderUniforms.h"
#include "platform/OvraClock.h"
#include "platform/PerfRecorder.h"
#include "ui/Canvas.h"
#include "ui/FrameClock.h"
#include "ui/Path.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

using h = decltype(&elementHash);
// Called with an element's index and a channel number. Each property uses its own channel, so a
// star or drop finds its place again on every frame without being stored.
const h hashOf = &elementHash;

// The burst after the start: it climbs to about 0.82 at 0.125 s, then decays. At 2.5 s it is down
// to about 0.02 and is cut to 0. Without a start it is 0.
double flash(const std::optional<double>& since)
{
    if (!since || *since >= 2.5)
        return 0;
    return std::exp(-1.6 * *since) * std::min(8 * *since, 1.0);
}

// The remainder keeps the sign of x: -5 over 22 gives -5, not 17.
double fmodm(double x, double y)
{
    return x - y * std::trunc(x / y);
}

// Gradient points are fractions of the filled box: x 30 in a box from 10 with width 40 gives 0.5.
// An empty side counts as 1 to avoid dividing by zero.
Point unitIn(const Rect& box, Point p)
{
    double w = box.width > 0 ? box.width : 1, hh = box.height > 0 ? box.height : 1;
    return {(p.x - box.x) / w, (p.y - box.y) / hh};
}

// A vertical gradient over `box` from y0 to y1 (canvas points) through evenly spaced colours.
Paint vertical(const Rect& box, double y0, double y1, std::vector<Color> colours)
{
    std::vector<GradientStop> stops;
    for (std::size_t i = 0; i < colours.size(); ++i)
        stops.push_back({colours.size() > 1 ? double(i) / double(colours.size() - 1) : 0, colours[i]});
    return Paint::linear(stops, unitIn(box, {box.x, y0}), unitIn(box, {box.x, y1}));
}

// The centre is converted to box fractions but the radius stays in canvas points. The lower bound
// keeps the radius above zero.
Paint radialIn(const Rect& box, Point centre, std::vector<GradientStop> stops, double radius)
{
    return Paint::radial(std::move(stops), unitIn(box, centre), 0, std::max(radius, 0.001));
}

// The colour fades to nothing exactly at the rim, so the disc shows no edge.
void glowDisc(Canvas& c, Color colour, double alpha, Point centre, double radius)
{
    if (radius <= 0)
        return;
    Path disc = Path::circle(centre, radius);
    c.fill(disc, radialIn(disc.boundingRect(), centre, {{0, colour.opacity(alpha)}, {1, colour.opacity(0)}}, radius));
}

void scanGlow(Canvas& c, Size s)
{
    Rect all{{0, 0}, s};
    c.fillRect(all, radialIn(all, {s.width / 2, s.height / 2},
                             {{0, Color::rgb(0.1, 0.5, 0.2, 0.25)}, {1, Color::clear()}}, 0.6 * std::max(s.width, s.height)));
}

void scanBand(Canvas& c, Size s, double t)
{
    double b = 0.18 * s.height;
    // The band starts wholly above the canvas and wraps once it is wholly below, so the jump isn't
    // seen. At height 900 it is 162 high and comes round every 11.8 s.
    double y0 = fmodm(90 * t, s.height + b) - b;
    Rect band{{0, y0}, {s.width, b}};
    c.fillRect(band, vertical(band, y0, y0 + b, {Color::clear(), Color::rgb(0.3, 1.0, 0.45, 0.05), Color::clear()}));
}

void scanLines(Canvas& c, Size s)
{
    if (s.height <= 0)
        return;
    // The rows are gathered in one path and painted by a single fill.
    Path rows;
    for (double y = 0; y < s.height; y += 3)
        rows.addPath(Path::rect({{0, y}, {s.width, 1}}));
    c.fill(rows, Color::black().opacity(0.35));
}

void synthSky(Canvas& c, Size s, const EffectFrame& f)
{
    double W = s.width, H = s.height, hor = 0.8 * H;
    Rect sky{{0, 0}, {W, hor}};
    c.fillRect(sky, vertical(sky, 0, hor, {Color::rgb(0.05, 0.01, 0.14), Color::rgb(0.35, 0.04, 0.4), Color::rgb(0.95, 0.25, 0.5)}));
    std::vector<Path> stars;
    for (int i = 0; i < 120; ++i) {
        // The opacity swings between 0.2 and 0.8, with a phase and speed of its own for each star.
        double o = 0.2 + 0.6 * (0.5 + 0.5 * std::sin(6.28 * hashOf(i, 14) + f.t * (2 * hashOf(i, 13) + 0.8)));
        c.fill(Path::ellipse({{W * hashOf(i, 11), hor * hashOf(i, 12) * 0.6}, {1.6, 1.6}}), Color::white().opacity(o));
    }
    double fl = flash(f.since);
    double R = std::min(W, H) * (0.3 + 0.005 * std::sin(0.8 * f.t));
    // Urgency lifts the sun: with a radius of 300 and the horizon at 800, its centre goes from 695
    // at u 0 to 575 at u 1.
    double cy = hor - (0.35 + 0.4 * f.u) * R;
    c.save();
    // The disc reaches below the horizon even at full urgency; the clip cuts it and its glow
    // there.
    c.clip(Path::rect(sky));
    c.drawWithShadow(Color::rgb(1.0, 0.3, 0.6, 0.9), 60 + 50 * f.u + 120 * fl, {0, 0}, [&](Canvas& g) {
        Path sun = Path::circle({W / 2, cy}, R);
        int n = 1;
        for (double y = cy - 0.15 * R + fmodm(6 * f.t, 22); y < cy + R; y += 22, ++n) {
            // Stripes run against the disc's winding: with the non-zero rule they cut it.
            Rect r{{W / 2 - R, y}, {2 * R, 2 + 2.4 * n}};
            sun.moveTo({r.x, r.y})
                .lineTo({r.x, r.y + r.height})
                .lineTo({r.x + r.width, r.y + r.height})
                .lineTo({r.x + r.width, r.y})
                .close();
        }
        sun.setFillRule(FillRule::EvenOdd);
        // The gradient is tied to the disc's own top and bottom, because the bounding box also
        // takes in the stripes and can reach lower.
        g.fill(sun, vertical(sun.boundingRect(), cy - R, cy + R, {Color::rgb(1.0, 0.88, 0.3), Color::rgb(1.0, 0.2, 0.6)}));
    });
    c.restore();
    if (fl > 0.01) {
        c.save();
        c.setBlendMode(BlendMode::PlusLighter);
        Rect all{{0, 0}, s};
        c.fillRect(all, radialIn(all, {W / 2, cy}, {{0, Color::rgb(1.0, 0.85, 0.7, 0.55 * fl)}, {1, Color::clear()}},
                                 R * (1.2 + 1.4 * fl)));
        c.restore();
    }
}

void synthGround(Canvas& c, Size s)
{
    double W = s.width, H = s.height, hor = 0.8 * H;
    Rect ground{{0, hor}, {W, 0.2 * H}};
    c.fillRect(ground, vertical(ground, hor, H, {Color::rgb(0.12, 0, 0.2), Color::rgb(0.02, 0, 0.05)}));
    c.drawWithShadow(Color::rgb(0.2, 0.9, 1.0), 6, {0, 0}, [&](Canvas& g) {
        Path lines;
        // The lines fan out from one vanishing point and land a tenth of the width apart at the
        // bottom. Those beyond k = ±5 leave through the sides, which fills the ground near the
        // horizon.
        for (int k = -24; k <= 24; ++k)
            lines.moveTo({W / 2, hor}).lineTo({W / 2 + W * k / 10.0, H});
        StrokeStyle line;
        line.width = 1.5;
        g.stroke(lines, Color::rgb(0.3, 0.95, 1.0, 0.75), line);
    });
}

void synthFront(Canvas& c, Size s, const EffectFrame& f)
{
    double W = s.width, H = s.height, hor = 0.8 * H;
    // The fraction of the current step, which lasts about 2.2 s.
    double fr = f.t * 0.45 - std::floor(f.t * 0.45);
    Path lines;
    for (int i = 0; i < 16; ++i) {
        // The power crowds the rows towards the horizon: halfway through the count, a row is only
        // 16.5% of the way down. As fr nears 1, each row reaches the place where the one before it
        // started, so the restart doesn't show.
        double y = hor + 0.2 * H * std::pow((i + 1 - fr) / 16, 2.6);
        Rect strip{{0, y - 7}, {W, 14}};
        c.fillRect(strip, vertical(strip, y - 7, y + 7,
                                   {Color::rgb(0.2, 0.9, 1.0, 0), Color::rgb(0.2, 0.9, 1.0, 0.35), Color::rgb(0.2, 0.9, 1.0, 0)}));
        lines.moveTo({0, y}).lineTo({W, y});
    }
    StrokeStyle line;
    line.width = 1.5;
    c.stroke(lines, Color::rgb(0.3, 0.95, 1.0, 0.75), line);
    Rect glow{{0, hor - 40}, {W, 80}};
    // The haze has opacity 0.35 when calm and 0.6 at full urgency; the flash adds at most about
    // 0.33, so the sum stays below 1.
    c.fillRect(glow, vertical(glow, hor - 40, hor + 40,
                              {Color::clear(), Color::rgb(1.0, 0.3, 0.7, 0.35 + 0.25 * f.u + 0.4 * flash(f.since)), Color::clear()}));
    Rect all{{0, 0}, s};
    c.fillRect(all, radialIn(all, {W / 2, H / 2}, {{0, Color::black().opacity(0.45)}, {1, Color::clear()}},
                             0.45 * std::max(W, H)));
}

void aurora(Canvas& c, Size s, const EffectFrame& f, const EffectColors& colors)
{
    c.save();
    c.setBlendMode(BlendMode::PlusLighter);
    // 0.42 when calm and about 0.67 at full urgency; with the flash on top the sum can pass 1,
    // hence the cap.
    double a = std::min(0.42 * (1 + 0.6 * f.u + 1.2 * flash(f.since)), 1.0);
    auto list = colors.auroraColors();
    for (int i = 0; i < 4; ++i) {
        // Each disc has its own phase and speed, and the vertical swing runs 1.3 times as fast as
        // the horizontal one, so the discs don't move in step. The loop needs four colours in the
        // list.
        double l = 1.7 * i, m = f.t * (0.05 + 0.03 * i);
        glowDisc(c, list[std::size_t(i)], a,
                 {s.width * (0.5 + 0.38 * std::sin(l + m)), s.height * (0.42 - 0.14 * f.u + 0.3 * std::cos(l + 1.3 * m))},
                 0.5 * std::max(s.width, s.height));
    }
    c.restore();
}

void stars(Canvas& c, Size s, const EffectFrame& f, const EffectColors& colors)
{
    Color star = Color::white().mix(colors.accent, 0.25);
    // The streak length as a share of the star's distance from the centre. At u 0.5 it is 0.015,
    // so a star 400 points out trails 6 points; at u 0.2 it is 0.0024, under the limit below, and
    // no streaks are drawn.
    double w = 0.06 * f.u * f.u + 0.5 * flash(f.since);
    Point centre{s.width / 2, s.height / 2};
    // Stars are sorted into five brightness steps, so 260 of them take five fills. The price is
    // that twinkling moves in steps, from opacity 0.325 to 0.925.
    Path buckets[5];
    Path streaks;
    for (int i = 0; i < 260; ++i) {
        double x = s.width * hashOf(i, 1), y = s.height * hashOf(i, 2), size = 0.6 + 1.8 * hashOf(i, 3);
        double e = std::sin(6.28 * hashOf(i, 5) + f.t * (0.6 + 2.2 * hashOf(i, 4)));
        if (w > 0.004)
            streaks.moveTo({x, y}).lineTo({x + w * (x - centre.x), y + w * (y - centre.y)});
        // At e = 1 the product is 5, one past the last bucket, so it is held at 4.
        int bucket = std::min(4, int(5 * (0.5 + 0.5 * e)));
        buckets[bucket].addPath(Path::ellipse({{x, y}, {size, size}}));
    }
    for (int j = 0; j < 5; ++j)
        c.fill(buckets[j], star.opacity(0.25 + 0.75 * (j + 0.5) / 5));
    if (w > 0.004) {
        StrokeStyle line;
        line.width = 1.1;
        c.stroke(streaks, star.opacity(std::min(2 * w + 0.25, 0.7)), line);
    }
}

void rain(Canvas& c, Size s, const EffectFrame& f, const EffectColors& colors)
{
    double g = 0.4 * f.u;
    if (f.since) {
        // From the start on, this replaces the urgency's glow: it ramps up to 1.3 over 0.8 s,
        // flickering between full and 0.4 of its strength about 9.5 times a second, then holds
        // steady. At 0.4 s it is 0.65 or 0.26.
        double flicker = *f.since >= 0.8 ? 1 : (std::sin(60 * *f.since) > 0 ? 1 : 0.4);
        g = 1.3 * std::min(*f.since / 0.8, 1.0) * flicker;
    }
    auto bokeh = colors.bokehColors();
    c.save();
    c.setBlendMode(BlendMode::PlusLighter);
    for (int i = 0; i < 26; ++i) {
        double e = std::sin(6.28 * hashOf(i, 35) + f.t * (hashOf(i, 34) + 0.3));
        double alpha = (1 + g) * (0.04 + 0.08 * (0.5 + 0.5 * e));
        glowDisc(c, bokeh[std::size_t(i % 3)], alpha, {s.width * hashOf(i, 32), s.height * (0.15 + 0.7 * hashOf(i, 33))},
                 18 + 50 * hashOf(i, 31));
    }
    c.restore();
    // From 180 drops to 340. Properties depend on the index alone, so the first 180 keep their
    // paths as others join.
    int n = 180 + int(160 * f.u);
    Path drops;
    for (int i = 0; i < n; ++i) {
        double x = (s.width + 100) * hashOf(i, 3) - 50, len = 14 + 26 * hashOf(i, 2);
        double p = hashOf(i, 4) + f.t * (0.25 + 0.35 * hashOf(i, 1));
        p -= std::floor(p);
        // The fall runs from 50 points above the canvas to 50 below, leaving room for a drop to
        // enter and leave out of sight.
        double y = (s.height + 100) * p - 50;
        drops.moveTo({x, y}).lineTo({x - 0.12 * len, y + len});
    }
    c.stroke(drops, Color::white().opacity(0.16), StrokeStyle{});
}

void fog(Canvas& c, Size s, const EffectFrame& f, const EffectColors& colors)
{
    double p = f.since ? std::min(*f.since, 5.0) / 5 : 0;
    // The fog parts quickly and then eases out: 1 s after the start q is 0.49, at 2.5 s 0.875 and
    // from 5 s on 1.
    double q = 1 - std::pow(1 - p, 3);
    double a = 0.12 * (1 - 0.6 * f.u);
    Color tone = luminance(colors.accent) > 0.6 ? colors.accent : Color::white();
    double W = s.width, H = s.height;
    for (int i = 0; i < 7; ++i) {
        double pw = W * (0.6 + 0.6 * hashOf(i, 22)), ph = H * (0.12 + 0.15 * hashOf(i, 23));
        // Each bank travels the width plus its own width, so with the half-width taken off below
        // it enters and leaves entirely outside the canvas.
        double v = fmodm(f.t * (6 + 10 * hashOf(i, 21)) + hashOf(i, 24) * (W + pw), W + pw);
        double x0 = v - pw / 2;
        // Banks left of the middle are pushed left and the others right, by up to half the width.
        double cx = x0 < W / 2 ? x0 - q * W / 2 : x0 + q * W / 2;
        double cy = H * (0.3 + 0.65 * hashOf(i, 25));
        c.save();
        c.translate(cx, cy);
        // Squashes a round glow to pw by ph. It must follow the translation, so that the bank
        // shrinks about its own centre.
        c.scale(1, pw > 0 ? ph / pw : 1);
        glowDisc(c, tone, a, {0, 0}, pw / 2);
        c.restore();
    }
}

// A canvas drawn on every frame while `animate`, once at its frame otherwise.
View moving(AnimatedKind kind, bool animate, std::optional<Urgency> urgency, EffectColors colors, bool hasClock,
            std::optional<BackgroundClock> clock, void (*draw)(Canvas&, Size, AnimatedKind, const EffectFrame&, const EffectColors&))
{
    // Frame times are media times: map them to the application clock from this moment.
    std::optional<SystemTime> pinned = OvraClock::override;
    SystemTime reference = OvraClock::at(systemNow());
    double referenceMedia = mediaTime();
    // A frame 2.5 s of media time after the reference gets the reference date plus 2.5 s. A pinned
    // clock gives every frame the same date, and the background clock, if there is one, then maps
    // that date to its own time.
    auto frameAt = [=](double media) {
        SystemTime now = pinned ? *pinned
                                : reference + std::chrono::duration_cast<SystemTime::duration>(Seconds(media - referenceMedia));
        SystemTime d = clock ? clock->at(now) : now;
        return effectFrame(d, animate, hasClock, urgency);
    };
    if (!animate) {
        // Computed once while the view is built, so later redraws repeat the same picture.
        EffectFrame frame = frameAt(referenceMedia);
        return CanvasView([=](Canvas& c, Size s) {
            if (c.measuring()) {
                c.fillRect({{0, 0}, s}, Color::black().opacity(0.01));
                return;
            }
            PerfRecorder::shared().tick("background", mediaTime());
            draw(c, s, kind, frame, colors);
        });
    }
    return AnimatedCanvasView([=](Canvas& c, Size s, double time) {
        PerfRecorder::shared().tick("background", time);
        if (c.measuring())
            return;
        draw(c, s, kind, frameAt(time), colors);
    });
}

// These adapters give single parts the one signature that moving() takes, dropping the arguments a
// part doesn't use.
void drawSynthSky(Canvas& c, Size s, AnimatedKind, const EffectFrame& f, const EffectColors&) { synthSky(c, s, f); }
void drawSynthFront(Canvas& c, Size s, AnimatedKind, const EffectFrame& f, const EffectColors&) { synthFront(c, s, f); }
void drawScanBand(Canvas& c, Size s, AnimatedKind, const EffectFrame& f, const EffectColors&) { scanBand(c, s, f.t); }

// For parts that depend on the size alone: no frame values are passed, so the picture can't change
// with time.
View fixed(void (*draw)(Canvas&, Size))
{
    return CanvasView([draw](Canvas& c, Size s) {
        if (c.measuring()) {
            c.fillRect({{0, 0}, s}, Color::black().opacity(0.01));
            return;
        }
        draw(c, s);
    });
}

} // namespace

EffectFrame effectFrame(SystemTime date, bool animate, bool hasClock, const std::optional<Urgency>& urgency)
{
    EffectFrame f;
    if (!animate) {
        // A still picture without a clock uses the constant 40, which makes it the same at every
        // launch. Urgency is left out here: u stays 0 and since stays empty.
        f.t = hasClock ? secondsSince2001(date) : 40;
        return f;
    }
    f.t = secondsSince2001(date);
    if (urgency) {
        f.t += urgency->extraTime(date, 1.5);
        f.u = urgency->intensity(date);
        // Negative before the start. It is then left unset, which holds back the flash, the rain's
        // flicker and the parting of the fog.
        double since = std::chrono::duration<double>(date - urgency->start).count();
        if (since >= 0)
            f.since = since;
    }
    return f;
}

void drawAnimated(Canvas& c, Size s, AnimatedKind kind, const EffectFrame& f, const EffectColors& colors)
{
    switch (kind) {
    case AnimatedKind::Aurora: aurora(c, s, f, colors); break;
    case AnimatedKind::Starfield: stars(c, s, f, colors); break;
    case AnimatedKind::Rain: rain(c, s, f, colors); break;
    case AnimatedKind::Fog: fog(c, s, f, colors); break;
    case AnimatedKind::Scanlines:
        scanGlow(c, s);
        scanBand(c, s, f.t);
        scanLines(c, s);
        break;
    case AnimatedKind::Synthwave:
        synthSky(c, s, f);
        synthGround(c, s);
        synthFront(c, s, f);
        break;
    default: break; // liquid, silk, nebula, ink and custom have no canvas version
    }
}

// The environment's clock is read inside the component and handed to each moving canvas, so the
// layers of one picture share the same background time.
View AnimatedLayer(AnimatedKind kind, bool animate, std::optional<Urgency> urgency, EffectColors colors)
{
    return Component("AnimatedLayer", [=](Scope& scope) -> View {
               auto clock = scope.environment(backgroundClock);
               bool hasClock = clock.has_value();
               Views canvases;
               switch (kind) {
               case AnimatedKind::Scanlines:
                   // Later entries lie on top: the band passes over the glow and under the dark
                   // rows.
                   canvases.push_back(fixed(scanGlow));
                   canvases.push_back(moving(kind, animate, urgency, colors, hasClock, clock, drawScanBand));
                   canvases.push_back(fixed(scanLines));
                   break;
               case AnimatedKind::Synthwave:
                   canvases.push_back(moving(kind, animate, urgency, colors, hasClock, clock, drawSynthSky));
                   // The ground covers the sky's lower edge, and the moving rows and horizon haze
                   // go over it.
                   canvases.push_back(fixed(synthGround));
                   canvases.push_back(moving(kind, animate, urgency, colors, hasClock, clock, drawSynthFront));
                   break;
               // Kinds without a canvas version also end up here and get a canvas on which
               // drawAnimated() paints nothing.
               default: canvases.push_back(moving(kind, animate, urgency, colors, hasClock, clock, drawAnimated)); break;
               }
               return ZStack(std::move(canvases));
           })
        .allowsHitTesting(false);
}

} // namespace ovra
