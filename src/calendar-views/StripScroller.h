#pragma once

#include "calendar-views/StripRequest.h"
#include "calendar-views/StripTracking.h"

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class ScrollController;

// The handle through which the day strip moves its scroll view. An offset asked for before the
// first layout (no viewport yet) waits in `pendingX` and is applied, without animation, once the
// strip has been laid out.
class StripScroller {
public:
    StripScroller();
    ~StripScroller();

    const std::shared_ptr<ScrollController>& controller() const { return controller_; }
    double offset() const;
    double viewport() const;
    bool laidOut() const { return viewport() > 0; }

    // Clamped to the content by the scroll view; animated with the strip's curve (0.5 s).
    void scroll(double x, bool animated);
    // After a layout: the pending offset, if any.
    void applyPending();

    std::optional<double> pendingX;
    StripTracking track;
    std::optional<StripRequest> performed;
    std::vector<SystemTime> days;

private:
    std::shared_ptr<ScrollController> controller_;
};

} // namespace ovra
