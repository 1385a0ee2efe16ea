#pragma once

// Conversions between the toolkit's value types and Qt's, for the toolkit's own .cpp files.

#include "platform/Color.h"
#include "ui/Paint.h"
#include "ui/Transform3D.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTransform>

namespace ovra {

inline QColor toQColor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(std::clamp(c.alpha, 0.0, 1.0))); }
inline QRectF toQRect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
inline Rect fromQRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
// The projective 2-D transform a flat layer's 3-D transform gives (the z = 0 plane).
inline QTransform toQTransform(const Transform3D& t)
{
    const auto& m = t.m;
    return QTransform(m[0][0], m[0][1], m[0][3], m[1][0], m[1][1], m[1][3], m[3][0], m[3][1], m[3][3]);
}

// Every surface the toolkit draws on: premultiplied ARGB at 72 dpi (so font points are pixels),
// cleared to transparent.
QImage makeSurface(int width, int height);
// The same with its pixels left as they come, for one written whole before anything reads it (a
// frame `Compositor::render` draws: it writes every pixel).
QImage makeUnclearedSurface(int width, int height);
QImage surfaceFormat(QImage image);

QBrush toQBrush(const Paint& paint, const QRectF& box);
QPen toQPen(const Paint& paint, const QRectF& box, const StrokeStyle& style);
QPainter::CompositionMode toCompositionMode(BlendMode mode);

// Whether the calling thread is the application's (GUI) thread; false once the application is gone.
bool onGuiThread();

} // namespace ovra
