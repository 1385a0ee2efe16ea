#include "scenes/SceneReach.h"

#include "kit/ThemeFont.h"
#include "platform/PictureDecoder.h"
#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/Text.h"

#include <algorithm>
#include <cmath>

namespace ovra::SceneDrawing {

Font textPropFont(const PropLook& look, const OverlayTheme& theme)
{
    FontWeight weight = look.weight ? fontWeight(*look.weight) : FontWeight::Semibold;
    if (!look.font)
        return themeFont(theme, look.size, weight);
    if (auto face = ovra::face(*look.font))
        return Font::named(std::string(*face), look.size, weight);
    return Font::system(look.size, weight, design(*look.font));
}

// How far a prop's drawing reaches from its centre before its own transform (points).
double reachOf(const SceneFrame::Item& item, const OverlayTheme& theme, double scale)
{
    const PropLook& look = item.look;
    double w = look.size * look.aspect;
    double r = std::hypot(std::max(w, look.size), look.size) / 2 + look.stroke;
    if (item.kind == PropKind::Text) {
        TextStyle style;
        style.font = textPropFont(look, theme);
        Size s = measureText(look.text.value_or(""), style);
        r = std::hypot(s.width, s.height) / 2;
    }
    return r * std::abs(scale) + 2;
}

double glowStep(double glow) { return std::round(glow * 128) / 128; }

LayerFilter filterOf(const SceneFrame::Item& item)
{
    LayerFilter filter;
    if (item.look.blur > 0)
        filter.blur = item.look.blur;
    double glow = glowStep(item.glow);
    if (glow > 0)
        filter.shadow = LayerFilter::Shadow{item.color.opacity(0.8 * glow), 18 * glow, {0, 0}};
    return filter;
}

namespace {

// How far a prop's own drawing reaches from its centre each way (points): its box when it stands
// upright, else the circle it turns within. An emoji's glyph may be wider than its size: the circle.
Size uprightReachOf(const SceneFrame::Item& item, const OverlayTheme& theme)
{
    if (item.rotation != 0 || item.kind == PropKind::Emoji) {
        double r = reachOf(item, theme, item.scale);
        return {r, r};
    }
    const PropLook& look = item.look;
    double k = std::abs(item.scale);
    if (item.kind == PropKind::Text) {
        TextStyle style;
        style.font = textPropFont(look, theme);
        Size s = measureText(look.text.value_or(""), style);
        return {s.width / 2 * k + 2, s.height / 2 * k + 2};
    }
    double w = look.size * look.aspect;
    return {(std::max(w, look.size) / 2 + look.stroke) * k + 2, (look.size / 2 + look.stroke) * k + 2};
}

} // namespace

// The box (points) a moving picture's drawing reaches: where its picture lands when upright, else
// the circle it turns within about its anchor.
std::optional<Rect> pictureBox(const SceneFrame::Item& item)
{
    const PropLook& look = item.look;
    double height = look.size;
    double width = item.picture->height < 1 ? height : height * item.picture->width / item.picture->height;
    bool bottom = look.anchor == "bottom";
    Rect box;
    if (item.rotation == 0) {
        // Scaled about the anchor: the centre, or the middle of the bottom edge.
        double sx = std::abs(item.scale), sy = item.scale * item.breath;
        double anchorY = bottom ? height / 2 : 0;
        double y0 = item.position.y + anchorY - (height / 2 + anchorY) * sy;
        double y1 = item.position.y + anchorY + (height / 2 - anchorY) * sy;
        double top = std::min(y0, y1) - 2;
        box = Rect{item.position.x - width / 2 * sx - 2, top, width * sx + 4, std::max(y0, y1) + 2 - top};
    } else {
        double grow = std::max({std::abs(item.scale), std::abs(item.scale * item.breath), 1.0});
        double r = (std::hypot(width, height) / 2 + (bottom ? height / 2 : 0)) * grow + 2;
        box = Rect{item.position.x - r, item.position.y - r, 2 * r, 2 * r};
    }
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height))
        return std::nullopt;
    return box;
}

// The box (points) the item's drawing reaches, its bursts and bubbles with it; nothing when it
// draws nothing.
std::optional<Rect> itemBox(const SceneFrame::Item& item, Size field, const OverlayTheme& theme)
{
    std::optional<Rect> box;
    auto add = [&box](Point centre, double rx, double ry) {
        if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(rx) || !std::isfinite(ry))
            return;
        Rect r{centre.x - rx, centre.y - ry, 2 * rx, 2 * ry};
        box = box ? box->united(r) : r;
    };
    const PropLook& look = item.look;
    if (item.picture)
        return pictureBox(item);
    if (item.kind == PropKind::Particles) {
        if (!std::isfinite(look.count) || look.count < 1)
            return box;
        // Sways, streaks and dots of up to 1.5 × size reach past the spread.
        double s = 1.5 * std::abs(look.size) + 2;
        add(item.basePoint, field.width * std::abs(look.spread) / 2 + 20 + s, field.height * std::abs(look.spread) / 2 + 14 + 2 * s);
        return box;
    }
    if (item.kind != PropKind::Image && (look.opacity > 0 || item.say || item.burst)) {
        LayerFilter filter = filterOf(item);
        double spread = 3 * std::max(filter.blur, filter.shadow ? filter.shadow->radius : 0.0) + 1;
        Size half = uprightReachOf(item, theme);
        add(item.position, half.width + spread, half.height + spread);
    }
    if (item.burst)
        add(item.position, 0.6 * look.size + 124, 0.6 * look.size + 124);
    if (item.say) {
        double top = item.position.y - look.size / 2;
        add({item.position.x, top - 116}, 160 + 24, 116 + 4);
    }
    return box;
}

bool overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace ovra::SceneDrawing
