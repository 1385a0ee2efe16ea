/*
 * Draws a ring of fading spokes and leaves the turning to a layer animation. render() records the
 * drawing again only when the colour differs from the one kept in the node's runtime slot, and it
 * adds the animation only while the layer has none under that key.
 */
#include "ui/views/Spinner.h"

#include "ui/views/Node.h"

#include "ui/Animation.h"
#include "ui/Canvas.h"
#include "ui/Paint.h"
#include "ui/TimingFunction.h"
#include "ui/Path.h"

#include <cmath>
#include <numbers>

namespace ovra {

namespace {

constexpr int spokes = 8;

struct SpinnerImpl : ViewImpl {
    double diameter = 16;
    NodeKind kind() const override { return NodeKind::Spinner; }
    Size measure(Node&, Proposal) const override { return {diameter, diameter}; }
    void render(Node& n) const override
    {
        Paint fg = envOr<Paint>(n, "foreground", Paint(Color::black()));
        Color c = fg.kind == Paint::Kind::Solid ? fg.color : Color::black();
        // The pointer is null until runtime holds a Color, so the first render records the
        // drawing.
        auto* last = std::any_cast<Color>(&n.runtime);
        if (!last || !(*last == c)) {
            n.runtime = c;
            n.layer->setDraw([c](Canvas& canvas) {
                Size s = canvas.size();
                double r = std::min(s.width, s.height) / 2;
                double width = std::max(1.0, r * 0.22);
                StrokeStyle line;
                line.width = width;
                line.cap = LineCap::Round;
                for (int i = 0; i < spokes; ++i) {
                    // The leading spoke is darkest; the ones behind it fade.
                    double a = 2 * std::numbers::pi * i / spokes - std::numbers::pi / 2;
                    Point from{s.width / 2 + std::cos(a) * r * 0.45, s.height / 2 + std::sin(a) * r * 0.45};
                    // The round cap adds half a width, so the line ends that much early: at size
                    // 16, r is 8, width is 1.76, and the line stops at 7.12 for the cap to reach
                    // 8.
                    Point to{s.width / 2 + std::cos(a) * (r - width / 2), s.height / 2 + std::sin(a) * (r - width / 2)};
                    Path p;
                    p.moveTo(from);
                    p.lineTo(to);
                    // Runs from 0.25 at i = 0, the top spoke, to 1 at i = 7.
                    double alpha = 0.25 + 0.75 * double(i) / (spokes - 1);
                    canvas.stroke(p, Paint(c.opacity(c.alpha * alpha)), line);
                }
            });
        }
        if (!n.layer->animation("spinner.turn")) {
            Animation turn = Animation::basic("transform.rotation.z", 0.0, 2 * std::numbers::pi, 1.0,
                                              TimingFunction::linear());
            n.layer->addAnimation(turn.repeatForever(), "spinner.turn");
        }
    }
};

} // namespace

View Spinner(double diameter)
{
    auto v = std::make_shared<SpinnerImpl>();
    v->diameter = diameter;
    return View(v);
}

} // namespace ovra
