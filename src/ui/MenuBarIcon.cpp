/*
 * Draws a black icon as vector shapes and renders it to an image. The shapes are given in grid
 * units and scaled to the requested size, so one drawing serves different sizes. make hangs the
 * drawing on a temporary layer and has the compositor render it, while paused skips both and asks
 * for a ready symbol.
 */
#include "ui/MenuBarIcon.h"

#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Paint.h"
#include "ui/Path.h"
#include "ui/SymbolImage.h"

namespace ovra {

namespace {

// Drawn on an 18-point grid with y up, as the icon was designed.
void draw(Canvas& canvas, double size)
{
    double s = size / 18;
    canvas.save();
    // Grid (x, y) lands at (x·s, size − y·s): at size 36, s is 2 and y = 15.8 lands 4.4 points
    // from the top.
    canvas.translate(0, size);
    canvas.scale(s, -s);
    Color black = Color::black();

    Rect page{6, 2.5, 11.6, 10};
    // Inset by half the 1.4 stroke width, so the outline's outer edge falls on page itself.
    Rect inset{page.x + 0.7, page.y + 0.7, page.width - 1.4, page.height - 1.4};
    canvas.stroke(Path::roundedRect(inset, 1.8, false), black, StrokeStyle{.width = 1.4});

    Path band = Path::roundedRect({6, 9.5, 11.6, 3}, 2.2, false);
    band.addPath(Path::rect({6, 9.5, 11.6, 1.5}));
    canvas.fill(band, black);

    canvas.fill(Path::roundedRect({13.9, 11, 1.7, 3.6}, 0.85, false), black);

    struct Mark {
        double x, y, opacity;
    } marks[] = {{10.6, 6.4, 0.4}, {13.6, 6.4, 1}, {10.6, 3.6, 0.4}, {13.6, 3.6, 0.4}};
    for (auto& m : marks)
        canvas.fill(Path::roundedRect({m.x, m.y, 2.3, 2.3}, 0.5, false), Color::black().opacity(m.opacity));

    Path sheet;
    sheet.moveTo({9.4, 15.8})
        .cubicTo({10.4, 9.0}, {7.0, 3.4}, {2.6, 2.2})
        .cubicTo({1.8, 2.0}, {1.2, 2.6}, {1.2, 3.6})
        .lineTo({1.2, 8.6})
        .cubicTo({5.6, 8.8}, {8.6, 11.8}, {9.4, 15.8})
        .close();
    // A 2-point gap around the sheet, cut out of the page below.
    canvas.save();
    // Erases what is already drawn, so the page and marks must come first; the restore ends this
    // mode before the sheet is filled, which would otherwise erase too.
    canvas.setBlendMode(BlendMode::DestinationOut);
    canvas.stroke(sheet, black, StrokeStyle{.width = 2});
    canvas.restore();
    canvas.fill(sheet, black);
    canvas.restore();
}

} // namespace

Image MenuBarIcon::make(double size, double scale)
{
    LayerRef layer = Layer::make();
    layer->setBounds({0, 0, size, size});
    layer->setAnchorPoint({0, 0});
    layer->setDraw([size](Canvas& canvas) { draw(canvas, size); });
    return Compositor::renderTree(layer, {size, size}, scale, 0);
}

Image MenuBarIcon::paused(double size, double scale)
{
    return symbols::render("pause.circle", size, Color::black(), FontWeight::Regular, scale);
}

} // namespace ovra
