/*
 * Draws the screen-tube look as a stack: a static canvas of scanlines, stripes and vignette, with
 * a nearly transparent white layer above it that flickers while animated. Both flicker variants
 * take their opacity from CRT::flicker; the live one samples it once into key frames, the other
 * evaluates it for each redraw. The live flag matters only when animate is set.
 */
#include "backgrounds/CRTLayer.h"

#include "platform/OvraClock.h"
#include "ui/Animation.h"
#include "ui/Canvas.h"
#include "ui/CanvasImage.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Path.h"
#include "ui/views/LayerView.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovra {

// The product of two sines at unrelated speeds wanders irregularly between -1 and 1, which is
// mapped to 0 … 1 before scaling.
double CRT::flicker(double t)
{
    return 0.012 + 0.012 * (0.5 + 0.5 * std::sin(13 * t) * std::sin(37 * t));
}

void CRT::drawStatic(Canvas& canvas, Size size)
{
    double w = size.width, h = size.height;
    Paint scanline = Color::black().opacity(0.14);
    for (double y = 0; y < h; y += 3)
        canvas.fillRect({{0, y}, {w, 1}}, scanline);
    // The stripes run the whole height, so every pixel row of them is alike: one row is drawn, then
    // added over the height in one stretch. Column by column the painter takes seconds a screen.
    double scale = canvas.pixelScale();
    // Rounded up so that a fractional width is still covered, and at least 1 so the image is never
    // empty. The row is later drawn pixels / scale wide, which keeps one image pixel on one canvas
    // pixel.
    int pixels = std::max(1, int(std::ceil(w * scale)));
    const Color stripes[3] = {Color{1, 0, 0, 1}, Color{0, 1, 0, 1}, Color{0, 0, 1, 1}};
    Image row = drawnImage(pixels, 1, scale, [&](Canvas& line) {
        line.setBlendMode(BlendMode::PlusLighter);
        for (int k = 0; k < 3; ++k) {
            Paint stripe = stripes[k].opacity(0.025);
            for (double x = k; x < w; x += 3)
                line.fillRect({{x, 0}, {1, 1 / scale}}, stripe);
        }
    });
    // The additive mode is confined to the stripes, since the vignette below has to darken.
    canvas.save();
    canvas.setBlendMode(BlendMode::PlusLighter);
    canvas.drawImage(row, {{0, 0}, {pixels / scale, h}});
    canvas.restore();
    // Half the diagonal, so the darkest stop falls on the corners: 849 for 1440 × 900.
    double radius = std::hypot(w, h) / 2;
    canvas.fillRect({{0, 0}, size}, Paint::radial({{0.55, Color::clear()}, {0.85, Color::black().opacity(0.35)},
                                                   {1.0, Color::black().opacity(0.75)}},
                                                  {0.5, 0.5}, 0, radius));
}

namespace {

// The compositor's loop: 481 values over 4 s, linear, for ever.
View liveFlicker()
{
    auto update = [](Layer& layer, const LayerViewContext& context) {
        layer.setFrame({{0, 0}, context.size});
        // The update can run again for the same layer; adding the animation only when it is
        // missing keeps the loop from restarting, while the frame still follows the size.
        if (!layer.animation("flicker")) {
            layer.setBackgroundColor(Color::white());
            // Equal to flicker(0), the first key frame.
            layer.setOpacity(0.018);
            std::vector<AnimatableValue> values;
            for (int i = 0; i <= 480; ++i)
                values.push_back(CRT::flicker(i / 120.0));
            layer.addAnimation(Animation::keyframes("opacity", values, {}, 4, {TimingFunction::linear()})
                                   .repeatForever()
                                   .removedOnCompletion(false),
                               "flicker");
        }
    };
    return LayerView("CRTFlicker", [] { return Layer::make(); }, update);
}

View redrawnFlicker()
{
    return LiveWindowTimeline(SystemTime{}, std::nullopt, "crt", [](SystemTime now) {
        double t = std::chrono::duration<double>(now.time_since_epoch()).count() - 978307200.0;
        return Rectangle(Color::white().opacity(CRT::flicker(t)));
    });
}

} // namespace

View CRTLayer(bool animate, bool live)
{
    std::vector<View> layers;
    layers.push_back(CanvasView([](Canvas& canvas, Size size) { CRT::drawStatic(canvas, size); }));
    if (animate)
        layers.push_back(live ? liveFlicker() : redrawnFlicker());
    return ZStack(std::move(layers)).allowsHitTesting(false);
}

} // namespace ovra
