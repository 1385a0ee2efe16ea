#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;
class QPaintDevice;

namespace ovra {

// The box a run's glyphs cover, from their outlines (a run from a layout reports its line's box).
QRectF inkOf(const QGlyphRun& run);

// A stretch of text in one font, shaped once for a device and drawn as its glyphs: what
// QPainter::drawText draws there, without shaping the text at every draw (list markers).
class GlyphStretch {
public:
    GlyphStretch(const QString& text, const QFont& font, QPaintDevice* device);

    // Draws the stretch with its baseline starting at `at`, as drawText(at, text) in the font does.
    void draw(QPainter& p, QPointF at) const;
    // The box its glyphs cover, from the baseline's start.
    QRectF ink() const { return ink_; }

private:
    QString text_;
    QFont font_;
    QList<QGlyphRun> glyphs_; // from the baseline's start
    QRectF ink_;
    int dpiX_ = 0, dpiY_ = 0;
    bool onBaseline_ = true; // no glyph sits above or below the baseline
};

} // namespace ovra
