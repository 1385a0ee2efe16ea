#pragma once

// Drawing producer frames (GPU frames, canvases drawn on a worker) straight into a target: one
// bilinear pass, or a plain copy at 1:1. Both images are premultiplied BGRA (QImage's
// ARGB32_Premultiplied) with row 0 at the top. Rows are shared out on the worker pool; safe to
// call from any thread as long as nobody else writes the target meanwhile.

#include <QImage>
#include <QRectF>
#include <QRegion>

namespace ovra {

// Draws `frame` stretched onto `dst` (device pixels of `target`), limited to `clip`, faded by
// `opacity`. An opaque frame at full opacity is copied; otherwise it is drawn source-over.
void drawFrame(QImage& target, const QImage& frame, const QRectF& dst, const QRegion& clip, double opacity,
               bool opaque);

// The same drawn source-over with each target pixel weighted by its coverage in `mask` (Alpha8,
// its pixel (0, 0) on target pixel `maskAt`; nothing is drawn outside it): a blurred backdrop
// enlarged straight into its shape.
void drawFrameMasked(QImage& target, const QImage& frame, const QRectF& dst, const QImage& mask, QPoint maskAt,
                     const QRegion& clip, double opacity);

// What drawFrame of an opaque-flagged `frame` onto a transparent image and then blendImage of that
// image onto `target` at `opacity` give, pixel for pixel, without the image between: a shadow kept
// reduced, enlarged only where a frame draws it. `clip` must lie within that image.
void drawFrameOver(QImage& target, const QImage& frame, const QRectF& dst, const QRegion& clip, double opacity);

// The frame at a new pixel size, resampled bilinearly.
QImage resampled(const QImage& frame, QSize size);

} // namespace ovra
