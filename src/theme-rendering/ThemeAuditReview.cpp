/*
 * Judges how a theme looks by measuring its renders and turns what it finds into findings with a
 * severity and a text. The clock is pinned first, then the card and bare renders are compared to
 * find the text area and the contrast of text and button against the background. The text area
 * feeds the later checks on the picture and on prop placement. Those checks read the pinned clock,
 * and one moves it briefly, so they must run inside the pin's scope.
 */
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeAuditRenders.h"
#include "themes/Scene.h"

#include "platform/Format.h"
#include "platform/OvraClock.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/PropColor.h"
#include "ui/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra::ThemeAudit {

namespace {

// RGB distances on the scale of distance(). The first decides that a pixel belongs to the card;
// the other two decide that such a pixel shows the text colour or the accent.
constexpr double cardDistance = 0.08;
constexpr double textDistance = 0.12;
constexpr double joinDistance = 0.1;
constexpr Size frame{1440, 900};

std::string formatted(const char* format, double a, double b = 0)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// The value must be finite and within the integer's range; propChecks() replaces non-finite counts
// before it adds them up.
std::string whole(double v) { return std::to_string(static_cast<long long>(v)); }

std::string joined(const std::vector<std::string>& ids)
{
    std::string out;
    for (const std::string& id : ids)
        out += (out.empty() ? "" : ", ") + id;
    return out;
}

// Undoes the sRGB curve, since luminance has to be summed from linear light.
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double wcagLuminance(Color c) { return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue); }

// The order of the arguments doesn't matter. Equal colours give 1 and black against white gives
// 1.05 / 0.05 = 21.
double contrast(Color a, Color b)
{
    double la = wcagLuminance(a), lb = wcagLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color srgb(Color c)
{
    // NaN and infinity become 0, because std::clamp would let NaN through into the contrast and
    // hue sums.
    auto clamp = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return Color::rgb(clamp(c.red), clamp(c.green), clamp(c.blue));
}

// Sorted ascending; the element at ⌊n / 10⌋.
std::optional<double> p10(std::vector<double> v)
{
    // With 25 values this picks index 2. Taking the tenth percentile and not the minimum keeps a
    // few stray pixels from deciding the result.
    if (v.empty())
        return std::nullopt;
    std::sort(v.begin(), v.end());
    return v[v.size() / 10];
}

// Needs at least one value. For an even count it takes the upper of the two middle values, so four
// values give index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Custom effects count without asking the renderer; for the other kinds an unset hook means no.
bool hasShaderBackground(const ThemeRenderer& renderer, const OverlayTheme& theme)
{
    if (!theme.animation)
        return false;
    if (*theme.animation == AnimatedKind::Custom)
        return true;
    return renderer.shaderKind && renderer.shaderKind(*theme.animation);
}

// Judges brightness, focal point and motion of the bare picture. Both bare and box must be in
// pixels of the same half-scale render, because their coordinates are compared directly.
std::vector<Finding> looks(const ThemeRenderer& renderer, const OverlayTheme& theme, const Pixels& bare, const std::optional<Rect>& box)
{
    std::vector<Finding> out;
    struct Sample {
        double v;
        int x, y;
    };
    std::vector<Sample> samples;
    // Every third row and column is enough for the statistics: a 720 × 450 render gives 240 × 150
    // = 36,000 samples. Brightness is the strongest channel, so pure blue counts as fully bright.
    for (int y = 0; y < bare.height; y += 3)
        for (int x = 0; x < bare.width; x += 3) {
            Color c = bare.rgb(x, y);
            samples.push_back({std::max({c.red, c.green, c.blue}), x, y});
        }
    // Too few samples would make the outer percentiles meaningless, and an empty list would break
    // statistic().
    if (samples.size() < 101)
        return out;
    std::vector<double> v;
    for (const Sample& s : samples)
        v.push_back(s.v);
    double p5 = statistic(v, 0.05), p50 = statistic(v, 0.5), p95 = statistic(v, 0.95), p995 = statistic(v, 0.995);
    // A murky picture isn't also tested for flatness, so at most one of these two findings
    // appears.
    if (p995 < 0.32)
        out.push_back({"consider",
                       formatted("Murky: even the brightest 0.5%% of the picture only reaches %.0f%% brightness (median %.0f%%). "
                                 "Calm comes from slow motion and few elements, not darkness. Give it a focal light (a "
                                 "highlight near full brightness, or hdr + bloom on a custom effect) and mid-tones around "
                                 "15–40%%.",
                                 p995 * 100, p50 * 100)});
    else if (p95 - p5 < 0.06)
        out.push_back({"consider", formatted("Flat: most of the picture sits within %.0f%% brightness of itself. Add "
                                             "contrast: a light source, shadowed areas, depth.",
                                             (p95 - p5) * 100)});

    // The pointers refer into samples, which must not grow from here on. Ties at the 99.5th
    // percentile are all taken, so a large evenly bright area yields many points and a wide
    // spread.
    std::vector<const Sample*> bright;
    for (const Sample& s : samples)
        if (s.v >= p995 && s.v > 0.25)
            bright.push_back(&s);
    if (!bright.empty() && box) {
        double cx = 0, cy = 0;
        for (const Sample* s : bright)
            cx += s->x, cy += s->y;
        cx /= double(bright.size());
        cy /= double(bright.size());
        double spread = 0;
        for (const Sample* s : bright)
            spread += (s->x - cx) * (s->x - cx) + (s->y - cy) * (s->y - cy);
        // Root mean square distance of the bright samples from their centre, in pixels. In a
        // 720-pixel-wide render it must stay below 57.6 to count as one compact spot.
        spread = std::sqrt(spread / double(bright.size()));
        // The middle 60% of the text box in each direction: x = 200 with width 300 gives 260 to
        // 440. A highlight at the rim of the box is let through.
        Rect inner{box->x + 0.2 * box->width, box->y + 0.2 * box->height, box->width * 0.6, box->height * 0.6};
        bool inside = cx >= inner.x && cx <= inner.maxX() && cy >= inner.y && cy <= inner.maxY();
        if (spread < 0.08 * bare.width && p995 - p50 > 0.3 && inside)
            out.push_back({"consider",
                           formatted("The brightest part of the picture (around %.0f%% across, %.0f%% down) sits behind the "
                                     "meeting text, so the art and the text fight. Move the focal point to the side or "
                                     "lower, and keep the area behind the text calmer (preview_theme effect_only shows the "
                                     "text's area).",
                                     cx / bare.width * 100, cy / bare.height * 100)});
    }

    // Motion is judged for shader backgrounds only, and needs a set override, since the time is
    // moved by hand between the two renders.
    if (hasShaderBackground(renderer, theme) && OvraClock::override) {
        SystemTime now = *OvraClock::override;
        auto first = Pixels::of(render(renderer, theme, false, true));
        OvraClock::override = now + std::chrono::seconds(3);
        auto later = Pixels::of(render(renderer, theme, false, true));
        // The pinned time has to return before propChecks() reads the clock for prop positions.
        OvraClock::override = now;
        if (first && later && first->width == later->width && first->height == later->height) {
            double sum = 0, changed = 0, n = 0;
            for (int y = 0; y < first->height; y += 3)
                for (int x = 0; x < first->width; x += 3) {
                    Color a = first->rgb(x, y), b = later->rgb(x, y);
                    double d = std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
                    sum += d;
                    changed += d > 0.04;
                    ++n;
                }
            double mean = n >= 2 ? sum / n : sum, share = n >= 2 ? changed / n : changed;
            // Both must be tiny: a small moving detail can leave the mean low yet still change
            // more than 0.2% of the samples.
            if (mean < 0.002 && share < 0.002)
                out.push_back({"consider", "Static: over 3 seconds almost nothing in the background visibly changes. Something "
                                           "should clearly move within a few seconds (0.02–0.2 of the screen per second reads "
                                           "as calm)."});
        }
    }
    return out;
}

// Hue (degrees), saturation and brightness of an sRGB colour.
struct HSB {
    double hue, saturation, brightness;
};
// For (0, 0.5, 1) blue is strongest, so the hue is 60 × (-0.5 + 4) = 210. Greys have no hue and
// keep 0, and black gets saturation 0 without dividing by zero.
HSB hsb(Color c)
{
    double mx = std::max({c.red, c.green, c.blue}), mn = std::min({c.red, c.green, c.blue}), d = mx - mn;
    double h = 0;
    if (d > 0) {
        if (mx == c.red)
            h = 60 * std::fmod((c.green - c.blue) / d, 6);
        else if (mx == c.green)
            h = 60 * ((c.blue - c.red) / d + 2);
        else
            h = 60 * ((c.red - c.green) / d + 4);
    }
    // When red is strongest and blue exceeds green the hue comes out negative: (1, 0, 0.5) gives
    // -30, which becomes 330.
    if (h < 0)
        h += 360;
    return {h, mx > 0 ? d / mx : 0, mx};
}

// Checks placement, busyness and colour spread of the overlay's props. The box comes in render
// pixels, while prop positions are compared in points.
std::vector<Finding> propChecks(const ThemeRenderer& renderer, const OverlayTheme& theme, const Scene& overlay, const Rect& box)
{
    std::vector<Finding> out;
    SystemTime now = OvraClock::now();
    // Doubles the box to points and adds a 30-point margin: {100, 50, 200, 100} becomes {170, 70,
    // 460, 260}.
    Rect near{box.x * 2 - 30, box.y * 2 - 30, box.width * 2 + 60, box.height * 2 + 60};
    std::vector<std::string> nearIDs, offIDs;
    int moving = 0;
    double particles = 0;
    for (const Prop& p : overlay.props) {
        if (p.kind != PropKind::Particles) {
            // The renderer's hook gives the position at the pinned moment; without it, the stored
            // fractions are scaled to the frame.
            Point at = renderer.propPosition ? renderer.propPosition(theme, overlay, p, now)
                                                    : Point{p.at.x * frame.width, p.at.y * frame.height};
            if (at.x >= near.x && at.x <= near.maxX() && at.y >= near.y && at.y <= near.maxY())
                nearIDs.push_back(p.id);
        } else {
            particles += std::trunc(std::isfinite(p.look.count) ? p.look.count : 0);
        }
        // Adds one per prop however many behaviours it has. A prop with nothing but Draggable or
        // Urgency counts as still.
        moving += std::any_of(p.behaviours.begin(), p.behaviours.end(), [](const PropBehaviour& b) {
            return b.type != PropBehaviour::Kind::Draggable && b.type != PropBehaviour::Kind::Urgency;
        });
        // Tests the stored fractions, not the position worked out above, and includes particle
        // props. Exactly 0 or 1 is still on screen.
        if (p.at.x < 0 || p.at.x > 1 || p.at.y < 0 || p.at.y > 1)
            offIDs.push_back(p.id);
    }
    if (!nearIDs.empty())
        out.push_back({"consider", "These props sit on or right next to the meeting text: " + joined(nearIDs) +
                                       ". Move them toward the edges so the card breathes."});
    if (moving > 8 || particles > 120)
        out.push_back({"consider", "It's busy: " + std::to_string(moving) + " moving props and " + whole(particles) +
                                       " particles. In the minute before a meeting, calmer reads better; let one or two "
                                       "things move."});
    if (!offIDs.empty())
        out.push_back({"consider", "Partly off screen: " + joined(offIDs) + "."});

    std::vector<Color> colours{theme.accent};
    colours.insert(colours.end(), theme.palette.begin(), theme.palette.end());
    for (const Prop& p : overlay.props)
        colours.push_back(propColor(p.look.color, theme));
    std::vector<double> clusters;
    for (Color c : colours) {
        HSB h = hsb(srgb(c));
        // Pale and dark colours are left out, as their hue hardly shows.
        if (h.saturation <= 0.35 || h.brightness <= 0.25)
            continue;
        // Hues lie on a circle, so 350 and 10 are 20 degrees apart and join. A hue is compared
        // with the first one of a group, which keeps groups from drifting: after 0 and 25, a hue
        // of 50 starts a new one.
        bool joins = std::any_of(clusters.begin(), clusters.end(), [&](double first) {
            double d = std::abs(first - h.hue);
            return std::min(d, 360 - d) < 30;
        });
        if (!joins)
            clusters.push_back(h.hue);
    }
    if (clusters.size() >= 5)
        out.push_back({"consider", std::to_string(clusters.size()) +
                                       " different strong hues; it may look scattered. Use the theme's colours (accent, "
                                       "color1, color2) for most props."});
    return out;
}

// Expects the clock to be pinned by the caller. Without two usable renders it returns a single
// note, as the checks below all need the bare pixels.
std::vector<Finding> reviewPinned(const ThemeRenderer& renderer, const OverlayTheme& theme)
{
    auto card = Pixels::of(render(renderer, theme, true, false));
    auto bare = Pixels::of(render(renderer, theme, false, false));
    if (!card || !bare || card->width != bare->width)
        return {{"note", "Couldn't render the theme to review it."}};
    Color text = srgb(theme.text), accent = srgb(theme.accent), accentText = srgb(theme.accentText);
    std::optional<Rect> box;
    std::vector<double> textList, joinList;
    for (int y = 0; y < bare->height && y < card->height; y += 2)
        for (int x = 0; x < card->width; x += 2) {
            Color c = card->rgb(x, y), b = bare->rgb(x, y);
            if (distance(c, b) <= cardDistance)
                continue;
            Rect square{double(x), double(y), 2, 2};
            box = box ? box->united(square) : square;
            // Contrast is measured between the theme's text colour and the bare pixel at the same
            // place, so the glyph itself doesn't count as its own background. A pixel can enter
            // both lists when text and accent are alike.
            if (distance(c, text) <= textDistance)
                textList.push_back(contrast(text, b));
            if (distance(c, accent) <= joinDistance)
                joinList.push_back(contrast(accent, b));
        }
    std::vector<Finding> out;
    // With no text pixels found there is no text finding at all, good or bad.
    if (auto worst = p10(textList)) {
        if (*worst < 3)
            out.push_back({"fix", formatted("Text is hard to read: in its worst spots it has %.1f:1 contrast with what's "
                                            "behind it (needs 3:1 for the title, 4.5:1 for small text). Darken the "
                                            "background (dim, vignette, a card) or change the text colour.",
                                            *worst)});
        else if (*worst < 4.5)
            out.push_back({"consider", formatted("Small text (details, hints) may be hard to read: %.1f:1 at its worst "
                                                 "(4.5:1 is comfortable). A card or a little more dim would help.",
                                                 *worst)});
        else
            out.push_back({"good", formatted("Text contrast is good (%.1f:1 even in its worst spots).", *worst)});
    }
    // Compares two theme colours directly, so it works even when no button pixels were recognised.
    if (double label = contrast(accentText, accent); label < 4.5)
        out.push_back({"fix", formatted("Join's label has %.1f:1 contrast with the button (needs 4.5:1). Change accentText.", label)});
    if (!joinList.empty()) {
        // The list isn't empty here, which both median() and the dereference of p10() rely on.
        double typical = median(joinList), worst = *p10(joinList);
        if (typical < 1.6)
            out.push_back({"fix", formatted("Join blends into the background (%.1f:1 typically). Pick an accent that "
                                            "stands out from what's behind the buttons.",
                                            typical)});
        else if (worst < 1.3)
            out.push_back({"consider", formatted("Join stands out overall (%.1f:1) but nearly disappears where the "
                                                 "background is brightest (%.1f:1). A card behind the buttons, or a bit "
                                                 "more dim, would fix that.",
                                                 typical, worst)});
    }
    bool hasProps = theme.scene && !theme.scene->props.empty();
    // A theme without an animation, layers or props skips the picture checks.
    if (theme.animation || theme.layers || hasProps) {
        auto picture = looks(renderer, theme, *bare, box);
        out.insert(out.end(), picture.begin(), picture.end());
    }
    if (theme.scene && box) {
        Scene overlay = theme.scene->only(SceneWhere::Overlay);
        if (!overlay.props.empty()) {
            auto props = propChecks(renderer, theme, overlay, *box);
            out.insert(out.end(), props.begin(), props.end());
        }
    }
    // Also true for an empty list, so the result has at least one finding.
    if (std::all_of(out.begin(), out.end(), [](const Finding& f) { return f.severity == "good"; }))
        out.push_back({"good", "No layout or colour problems found."});
    return out;
}

} // namespace

std::vector<Finding> review(const ThemeRenderer& renderer, const OverlayTheme& theme)
{
    std::vector<Finding> findings;
    renderer.runWithSampleWidgets([&] {
        ClockPin pin;
        // Always the same moment, even if the caller had set another, so that a theme is judged
        // alike each time. The pin puts the caller's override back when the lambda ends.
        OvraClock::override = inspectionMoment();
        findings = reviewPinned(renderer, theme);
    });
    return findings;
}

// One line per finding in the order given, such as "[good] No layout or colour problems found.";
// an empty list gives an empty string.
std::string reviewText(const std::vector<Finding>& findings)
{
    std::string out;
    for (const Finding& f : findings)
        out += (out.empty() ? "" : "\n") + ("[" + f.severity + "] " + f.text);
    return out;
}

} // namespace ovra::ThemeAudit
