#include "ui/views/GlyphStretch.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ovra {

QRectF inkOf(const QGlyphRun& run)
{
    QRawFont font = run.rawFont();
    QList<quint32> glyphs = run.glyphIndexes();
    QList<QPointF> places = run.positions();
    QRectF ink;
    for (qsizetype n = 0; n < std::min(glyphs.size(), places.size()); ++n)
        ink = ink.united(font.boundingRect(glyphs[n]).translated(places[n]));
    return ink;
}

GlyphStretch::GlyphStretch(const QString& text, const QFont& font, QPaintDevice* device)
    : text_(text), font_(font), dpiX_(device->logicalDpiX()), dpiY_(device->logicalDpiY())
{
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    // Glyph places are whole 64ths of a pixel: moving them by the ascent is exact.
    double ascent = line.ascent();
    glyphs_ = layout.glyphRuns();
    for (QGlyphRun& run : glyphs_) {
        QList<QPointF> places = run.positions();
        for (QPointF& place : places) {
            place.ry() -= ascent;
            onBaseline_ = onBaseline_ && place.y() == 0;
        }
        run.setPositions(places);
        ink_ = ink_.united(inkOf(run));
    }
}

void GlyphStretch::draw(QPainter& p, QPointF at) const
{
    // drawText rounds the start across to 64ths before the painter's move is added, and adds the
    // move to the start down as it is; a glyph run adds each glyph's place first. They land alike
    // where the painter moves by whole pixels across, and down too unless a glyph sits off the
    // baseline. Elsewhere (scaled renders, other devices) the text is drawn directly.
    const QTransform t = p.deviceTransform();
    QPaintDevice* device = p.device();
    bool same = device && device->logicalDpiX() == dpiX_ && device->logicalDpiY() == dpiY_ &&
                t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
                (onBaseline_ || t.dy() == std::floor(t.dy()));
    if (!same) {
        p.setFont(font_);
        p.drawText(at, text_);
        return;
    }
    for (const QGlyphRun& run : glyphs_)
        p.drawGlyphRun(at, run);
}

} // namespace ovra
