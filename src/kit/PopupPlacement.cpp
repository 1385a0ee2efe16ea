/*
 * Computes where a popup card sits and the point it grows from. popupCardFrame() places the card
 * by kind, may switch it to the other side of the anchor or point for lack of room, then clamps
 * and rounds it. popupOrigin() takes that final frame, so a card that went above its anchor grows
 * from its bottom edge.
 */
#include "kit/PopupPlacement.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {
constexpr double belowGap = 6, besideGap = 12, screenMargin = 12;
}

Rect popupCardFrame(Size card, Rect a, const PopupPlacement& placement, Rect screen)
{
    double w = card.width, h = card.height;
    Rect v = screen.insetBy(screenMargin, screenMargin);
    double x = 0, y = 0;
    switch (placement.kind) {
    case PopupPlacement::Kind::Below:
        x = placement.alignTrailing ? a.maxX() - w : a.minX();
        y = a.maxY() + belowGap;
        // Goes above only if the card fits there; otherwise it stays below and the clamp pushes it
        // up.
        if (y + h > v.maxY() && a.minY() - belowGap - h >= v.minY())
            y = a.minY() - belowGap - h;
        break;
    case PopupPlacement::Kind::Beside: {
        double right = a.maxX() + besideGap, left = a.minX() - besideGap - w;
        if (placement.leading)
            x = left >= v.minX() ? left : right;
        else
            x = right + w <= v.maxX() ? right : left;
        y = a.minY();
        break;
    }
    case PopupPlacement::Kind::At: {
        Point p = placement.point;
        x = p.x + w > v.maxX() ? p.x - w : p.x;
        y = p.y + h > v.maxY() ? p.y - h : p.y; // grows upward from the point near the bottom
        break;
    }
    }
    // The inner max handles a card wider than the room: it starts at the left margin and overruns
    // on the right.
    x = std::min(std::max(x, v.minX()), std::max(v.maxX() - w, v.minX()));
    y = std::min(std::max(y, v.minY()), std::max(v.maxY() - h, v.minY()));
    // For x 10.4 and width 100.2, the edges 10.4 and 110.6 become 10 and 111, so the width is 101.
    double x0 = std::floor(x), y0 = std::floor(y);
    return {x0, y0, std::ceil(x + w) - x0, std::ceil(y + h) - y0};
}

Point popupOrigin(Rect a, Rect card, const PopupPlacement& placement)
{
    double w = card.width, h = card.height;
    switch (placement.kind) {
    case PopupPlacement::Kind::Below:
        return {std::clamp(a.midX() - card.minX(), 0.0, w), a.midY() < card.midY() ? 0.0 : h};
    case PopupPlacement::Kind::Beside: return {a.midX() < card.midX() ? 0.0 : w, 0};
    case PopupPlacement::Kind::At:
        return {std::clamp(placement.point.x - card.minX(), 0.0, w), std::clamp(placement.point.y - card.minY(), 0.0, h)};
    }
    return {};
}

} // namespace ovra
