#pragma once

#include "platform/Geometry.h"

namespace ovra {

// Where a popup's card goes relative to its anchor (desktop points, y down).
struct PopupPlacement {
    enum class Kind { Below, Beside, At };
    Kind kind = Kind::Below;
    bool alignTrailing = false; // below: trailing edges line up (else leading edges)
    bool leading = false; // beside: on the leading side (else the trailing side)
    Point point; // at: the card hangs from this point

    static PopupPlacement below(bool alignTrailing = false) { return {Kind::Below, alignTrailing, false, {}}; }
    static PopupPlacement beside(bool leading = false) { return {Kind::Beside, false, leading, {}}; }
    static PopupPlacement at(Point p) { return {Kind::At, false, false, p}; }
};

// The card's frame for its size, the anchor and the screen's full frame: 6 pt under the anchor
// (above when only that fits), 12 pt beside it, or hanging from a point, kept 12 pt inside the
// screen, rounded outward to whole points.
Rect popupCardFrame(Size card, Rect anchor, const PopupPlacement& placement, Rect screen);

// The point of the card (its own points, origin top-left) the card grows from as it pops in: the
// point nearest its anchor.
Point popupOrigin(Rect anchor, Rect card, const PopupPlacement& placement);

} // namespace ovra
