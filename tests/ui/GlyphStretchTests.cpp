/*
 * Compares two ways of painting the same text, pixel by pixel. For each text and font one
 * GlyphStretch is built and then drawn under every move and start, so what it keeps must not
 * depend on the first transform it meets. Each combination is painted twice on fresh surfaces,
 * once by QPainter::drawText and once from the stretch, with identical painter settings.
 */
#include "ui/Font.h"
#include "ui/QtBridge.h"
#include "ui/views/GlyphStretch.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace ovra;

// A stretch drawn from its kept glyphs shows the pixels drawText shows: list markers and words of
// several fonts, at fractional starts, under moves by whole and fractional pixels and a scale.
TEST(GlyphStretch, DrawsWhatDrawTextDraws)
{
    fonts::registerInstalled();
    const char* texts[] = {"\u2022", "1.", "12.", "e\u0301 a\u0308", "Hello \u03a9 \u4e2d"};
    const Font fonts[] = {Font::system(15), Font::system(13, FontWeight::Bold, FontDesign::Rounded),
                          Font::system(17.5, FontWeight::Regular, FontDesign::Serif)};
    struct Move {
        const char* name;
        std::function<void(QPainter&)> apply;
    };
    const Move moves[] = {
        {"none", [](QPainter&) {}},
        {"up by a fraction", [](QPainter& p) { p.translate(0, -1234.567); }},
        {"across and down by whole pixels", [](QPainter& p) { p.translate(3, 41); }},
        {"across by a fraction", [](QPainter& p) { p.translate(0.3, -0.45); }},
        {"scaled", [](QPainter& p) { p.scale(2, 2); }},
    };
    // The last baseline lies about 3 pixels below the top edge, so glyphs cut by the picture's
    // border are compared as well.
    const QPointF starts[] = {{8.5, 20.25}, {3.37, 18.81}, {11.0 / 3, 22.0 / 7}};
    QImage device = makeSurface(1, 1);
    for (const char* text : texts)
        for (const Font& font : fonts) {
            QString s = QString::fromUtf8(text);
            QFont f = font.qt();
            GlyphStretch stretch(s, f, &device);
            for (const Move& move : moves)
                for (QPointF at : starts) {
                    QImage want = makeSurface(160, 60), got = makeSurface(160, 60);
                    want.fill(Qt::transparent);
                    got.fill(Qt::transparent);
                    auto paint = [&](QImage& image, bool kept) {
                        QPainter p(&image);
                        p.setRenderHint(QPainter::Antialiasing);
                        // The second move shifts everything up by 1234.567, so the start is
                        // lowered by as much; otherwise both pictures would be empty and match
                        // trivially.
                        if (move.name == moves[1].name)
                            at.ry() += 1234.567; // back into the picture
                        move.apply(p);
                        // The colour is slightly translucent, so a glyph painted twice would come
                        // out denser and show as a difference.
                        p.setPen(QColor(20, 30, 200, 230));
                        if (kept) {
                            stretch.draw(p, at);
                        } else {
                            p.setFont(f);
                            p.drawText(at, s);
                        }
                        // The lambda holds the start by reference, so it is put back for the next
                        // paint and for the failure message.
                        if (move.name == moves[1].name)
                            at.ry() -= 1234.567;
                    };
                    paint(want, false);
                    paint(got, true);
                    EXPECT_TRUE(got == want) << text << " in " << f.family().toStdString() << " moved " << move.name
                                             << " from " << at.x() << ", " << at.y();
                }
        }
}
