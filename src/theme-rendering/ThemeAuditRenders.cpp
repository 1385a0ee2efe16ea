/*
 * Draws a theme twice, once with the sample meeting on it and once bare, and compares the two to
 * learn where the meeting's content lies. render() makes the images, Pixels::of() unpacks them
 * into bytes, and textArea() and swipeStrip() work on the difference. The application clock's
 * override is shared state: the sample meeting is timed from that clock, so a ClockPin has to
 * exist before the override is changed. A failed step leaves the optional result empty.
 */
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeAuditRenders.h"
#include "themes/Scene.h"

#include "platform/OvraClock.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ovra::ThemeAudit {

namespace {

constexpr Size frame{1440, 900};
constexpr double renderScale = 0.5;
constexpr double changedDistance = 0.08;

// The overlay part of a theme's scene, when it has props or widgets there.
std::optional<Scene> overlayScene(const OverlayTheme& theme)
{
    if (!theme.scene)
        return std::nullopt;
    // Emptiness isn't tested here, so render() checks the props and the widgets separately before
    // it adds a layer.
    return theme.scene->only(SceneWhere::Overlay);
}

// Draws premultiplied pixels over the canvas at (left, top), cut to a cell of `cell` pixels.
void blendOver(std::vector<std::uint8_t>& canvas, int canvasWidth, const Pixels& p, int left, int top, Size cell)
{
    // The loops stop at the smaller of image and cell, so an oversized image can't spill into the
    // neighbouring cell. The caller must place the cell wholly inside the canvas, because the
    // destination index isn't checked.
    for (int y = 0; y < std::min(p.height, int(cell.height)); ++y)
        for (int x = 0; x < std::min(p.width, int(cell.width)); ++x) {
            const std::uint8_t* s = &p.bytes[4 * (std::size_t(y) * p.width + x)];
            std::uint8_t* d = &canvas[4 * (std::size_t(y + top) * canvasWidth + x + left)];
            // Source-over for premultiplied colour: the source is added as it is and the canvas
            // keeps the share the source leaves uncovered. Adding 127 rounds the division: with s
            // = 100, alpha 128 and d = 128, keep is 127 and the result is 100 + 16383 / 255 = 164.
            int keep = 255 - s[3];
            for (int c = 0; c < 4; ++c)
                d[c] = std::uint8_t(s[c] + (d[c] * keep + 127) / 255);
        }
}

} // namespace

SystemTime inspectionMoment()
{
    // The reference date 2001-01-01 00:00:00 UTC is 978,307,200 s after the Unix epoch.
    return SystemTime(std::chrono::seconds(978'307'200LL + 800'000'000LL));
}

std::optional<Pixels> Pixels::of(const Image& image)
{
    if (image.isNull())
        return std::nullopt;
    Pixels p{image.pixelWidth(), image.pixelHeight(), image.premultipliedRGBA()};
    // The byte count must match the dimensions exactly, since rgb() and the loops over bytes index
    // without bounds checks.
    if (p.bytes.size() != 4 * std::size_t(p.width) * p.height)
        return std::nullopt;
    return p;
}

// The channels stay premultiplied, so a translucent pixel reads darker than its own colour. The
// caller keeps x and y in range.
Color Pixels::rgb(int x, int y) const
{
    const std::uint8_t* b = &bytes[4 * (std::size_t(y) * width + x)];
    return Color::rgb(b[0] / 255.0, b[1] / 255.0, b[2] / 255.0);
}

// Straight-line distance in RGB with alpha ignored: 0 for equal colours, about 1.73 between black
// and white.
double distance(Color a, Color b)
{
    double r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
    return std::sqrt(r * r + g * g + bl * bl);
}

// The animate flag reaches the bare layers but not the card version, which is always drawn still.
// Callers that compare the two therefore pass false for both.
Image render(const ThemeRenderer& renderer, const OverlayTheme& theme, bool withCard, bool animate)
{
    View view;
    if (withCard) {
        ThemeRendering::Request request;
        request.meeting = ThemePreviewRenderer::sampleMeeting(30);
        request.theme = theme;
        request.options = OverlayOptions{.ringCountdown = false, .showAttendees = true, .showCalendar = true,
                                         .snoozeMinutes = 1, .leadMinutes = 1};
        request.animate = false;
        request.drawsBackground = true;
        request.showsWidgets = true;
        view = renderer.overlayView(request);
    } else {
        // The background goes in first, then props, then widgets, which sets the stacking order.
        // The scene and widget hooks may be unset, so they are tested before the call.
        Views layers{renderer.backgroundView(theme, animate)};
        if (auto scene = overlayScene(theme)) {
            if (!scene->props.empty() && renderer.sceneLayer)
                layers.push_back(renderer.sceneLayer(theme, *scene, animate));
            if (!scene->widgets.empty() && renderer.widgetsLayer)
                layers.push_back(renderer.widgetsLayer(theme, scene->widgets));
        }
        view = ZStack(std::move(layers));
    }
    return ThemeRendering::renderStill(view, frame, renderScale);
}

std::optional<Rect> changedBox(const Pixels& a, const Pixels& b)
{
    std::optional<Rect> box;
    for (int y = 0; y < a.height && y < b.height; y += 2)
        for (int x = 0; x < a.width && x < b.width; x += 2)
            if (distance(a.rgb(x, y), b.rgb(x, y)) > changedDistance) {
                // A hit stands for the 2 × 2 block it was sampled from, so a lone hit at (10, 20)
                // gives the box {10, 20, 2, 2} and not an empty one.
                Rect square{double(x), double(y), 2, 2};
                box = box ? box->united(square) : square;
            }
    return box;
}

// Construct it before touching the override, as the value is captured here and put back by the
// destructor on whichever path leaves the scope.
ClockPin::ClockPin() : saved_(OvraClock::override) {}
ClockPin::~ClockPin() { OvraClock::override = saved_; }

// The list must not be empty, because size() - 1 would wrap around, and f must not be negative.
// With 200 values, f = 0.995 gives index 199; f = 1 would give 200 and is held at 199.
double statistic(std::vector<double> values, double f)
{
    std::sort(values.begin(), values.end());
    std::size_t i = std::min(values.size() - 1, std::size_t(std::floor(f * double(values.size()))));
    return values[i];
}

std::optional<Rect> textArea(const ThemeRenderer& renderer, const OverlayTheme& theme)
{
    std::optional<Rect> area;
    renderer.runWithSampleWidgets([&] {
        ClockPin pin;
        // An override already set by the caller is kept, so the area matches that moment. Both
        // renders need one fixed time, or a changing clock would show up as a difference.
        if (!OvraClock::override)
            OvraClock::override = inspectionMoment();
        auto card = Pixels::of(render(renderer, theme, true, false));
        auto bare = Pixels::of(render(renderer, theme, false, false));
        if (!card || !bare || card->width != bare->width)
            return;
        // The box is in pixels of the half-scale render, and doubling turns it back into points of
        // the 1440 × 900 frame.
        if (auto box = changedBox(*card, *bare))
            area = Rect{box->x * 2, box->y * 2, box->width * 2, box->height * 2};
    });
    return area;
}

std::optional<std::vector<std::uint8_t>> swipeStrip(const ThemeRenderer& renderer, const OverlayTheme& theme, const std::optional<SwipeIn>& given)
{
    std::optional<std::vector<std::uint8_t>> strip;
    renderer.runWithSampleWidgets([&] {
        ClockPin pin;
        OvraClock::override = inspectionMoment();
        Image cardImage = render(renderer, theme, true, false), bareImage = render(renderer, theme, false, false);
        auto card = Pixels::of(cardImage);
        auto bare = Pixels::of(bareImage);
        if (!card || !bare || card->width != bare->width || card->height != bare->height)
            return;
        // The card alone: what differs from the bare render, faded in over the first 32 steps.
        std::vector<std::uint8_t> layer(card->bytes.size(), 0);
        for (std::size_t i = 0; i < layer.size(); i += 4) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(card->bytes[i + c]) - int(bare->bytes[i + c])));
            if (d == 0)
                continue;
            // A difference of 5 gives alpha 40, 31 gives 248, and 32 or more is opaque. The colour
            // is scaled by the same alpha to keep the layer premultiplied.
            int a = d > 31 ? 255 : 8 * d;
            for (int c = 0; c < 3; ++c)
                layer[i + c] = std::uint8_t(card->bytes[i + c] * a / 255);
            layer[i + 3] = std::uint8_t(a);
        }
        auto content = Image::fromPremultipliedRGBA(card->width, card->height, layer);
        if (!content || !renderer.swipeFrames)
            return;
        // The caller's swipe wins, then the theme's own, then a plain slide.
        SwipeIn swipe = given ? *given : theme.swipe ? *theme.swipe : SwipeIn::slide();
        std::vector<Image> frames =
            renderer.swipeFrames(swipe, bareImage, *content, {0.15, 0.35, 0.6, 0.85}, Point{0.62, 0.3});
        // The 2 × 2 grid below reads exactly four images.
        if (frames.size() != 4)
            return;
        constexpr int gap = 6;
        int w = card->width, h = card->height, cw = 2 * w + gap, ch = 2 * h + gap;
        std::vector<std::uint8_t> canvas(4 * std::size_t(cw) * ch);
        // Opaque mid-grey fills the canvas first, so the gap between the cells stays visible. For
        // 720 × 450 renders the canvas is 1446 × 906, and image 2 starts at (0, 456).
        for (std::size_t i = 0; i < canvas.size(); i += 4)
            canvas[i] = canvas[i + 1] = canvas[i + 2] = 128, canvas[i + 3] = 255;
        for (int i = 0; i < 4; ++i) {
            auto p = Pixels::of(frames[i]);
            if (!p)
                return;
            blendOver(canvas, cw, *p, (i % 2) * (w + gap), (i / 2) * (h + gap), Size{double(w), double(h)});
        }
        auto image = Image::fromPremultipliedRGBA(cw, ch, canvas);
        if (!image)
            return;
        auto png = image->pngData();
        if (!png.empty())
            strip = std::move(png);
    });
    return strip;
}

} // namespace ovra::ThemeAudit
