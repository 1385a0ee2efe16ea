/*
 * Sends offsets to the shared controller once it has a viewport width, and until then keeps the
 * latest one for applyPending.
 */
#include "calendar-views/StripScroller.h"

#include "ui/views/ScrollView.h"

namespace ovra {

StripScroller::StripScroller() : controller_(std::make_shared<ScrollController>()) {}

StripScroller::~StripScroller() = default;

double StripScroller::offset() const { return controller_->offset().x; }

double StripScroller::viewport() const { return controller_->viewportSize().width; }

void StripScroller::scroll(double x, bool animated)
{
    if (!laidOut()) {
        // A later request replaces an earlier one, and the wish for animation is dropped.
        pendingX = x;
        return;
    }
    std::optional<ViewAnimation> curve;
    if (animated)
        curve = ViewAnimation::timingCurve(0.2, 0.8, 0.2, 1.0, 0.5);
    controller_->scrollTo({std::max(0.0, x), controller_->offset().y}, curve);
}

void StripScroller::applyPending()
{
    if (!pendingX || !laidOut())
        return;
    double x = *pendingX;
    // Cleared first, so the next layout doesn't move the strip again.
    pendingX.reset();
    scroll(x, false);
}

} // namespace ovra
