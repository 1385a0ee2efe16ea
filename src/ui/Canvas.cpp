#include "ui/Canvas.h"

#include "ui/Image.h"
#include "ui/QtBridge.h"

#include <QPainterPath>

#include <numbers>

namespace ovra {

void Canvas::fill(const Path& path, const Paint& paint)
{
    if (paint.isNone() || path.isEmpty())
        return;
    painter_.fillPath(path.qt(), toQBrush(paint, path.qt().boundingRect()));
}

void Canvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style)
{
    if (paint.isNone() || path.isEmpty() || style.width <= 0)
        return;
    painter_.strokePath(path.qt(), toQPen(paint, path.qt().boundingRect(), style));
}

void Canvas::fillRect(const Rect& rect, const Paint& paint)
{
    if (!paint.isNone())
        painter_.fillRect(toQRect(rect), toQBrush(paint, toQRect(rect)));
}

void Canvas::reach(const Rect& box) { painter_.fillRect(toQRect(box), QColor(0, 0, 0, 1)); }

void Canvas::drawText(const TextLayout& text, Point origin, std::optional<double> boxWidth)
{
    if (measuring()) {
        Size s = text.size();
        reach({origin.x, origin.y, std::max(s.width, boxWidth.value_or(0)), s.height});
        return;
    }
    text.draw(painter_, origin, boxWidth);
}

void Canvas::drawText(const std::string& text, const TextStyle& style, const Rect& box)
{
    TextLayout layout(text, style, box.width);
    drawText(layout, box.origin(), box.width);
}

void Canvas::drawImage(const Image& image, const Rect& box, ContentMode mode, double opacity)
{
    if (image.isNull())
        return;
    Rect target = placeContent(image.size(), box, mode);
    painter_.save();
    if (mode == ContentMode::AspectFill || mode == ContentMode::Center)
        painter_.setClipRect(toQRect(box), Qt::IntersectClip);
    painter_.setOpacity(painter_.opacity() * opacity);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    painter_.drawImage(toQRect(target), image.qt());
    painter_.restore();
}

void Canvas::save() { painter_.save(); }
void Canvas::restore() { painter_.restore(); }
void Canvas::translate(double dx, double dy) { painter_.translate(dx, dy); }
void Canvas::scale(double sx, double sy) { painter_.scale(sx, sy); }
void Canvas::rotate(double radians) { painter_.rotate(radians * 180 / std::numbers::pi); }
void Canvas::clip(const Path& path) { painter_.setClipPath(path.qt(), Qt::IntersectClip); }
void Canvas::setOpacity(double opacity) { painter_.setOpacity(opacity); }
void Canvas::setBlendMode(BlendMode mode) { painter_.setCompositionMode(toCompositionMode(mode)); }

} // namespace ovra
