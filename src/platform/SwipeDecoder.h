#pragma once

#include "platform/Geometry.h"
#include "platform/SwipeEvent.h"

#include <optional>

namespace ovra {

// Turns one source's touchpad swipes (begin, finger movements, end) into the swipe events the
// gesture machines read: three-finger swipes only; the axis is fixed by the first travel; the
// progress is the travel along it since the begin over the source's distance (positive down, or
// left). A swipe that ends before it moved reports nothing.
class SwipeDecoder {
public:
    static constexpr int fingers = 3;

    // `distance`: the source's travel (in its delta units) that counts as a progress of 1.
    explicit SwipeDecoder(double distance);

    std::optional<SwipeEvent> begin(int fingerCount, double time, Point at);
    std::optional<SwipeEvent> move(double dx, double dy, double time);
    std::optional<SwipeEvent> end(bool cancelled, double time);

    bool active() const { return active_; }

private:
    double progress() const;

    double distance_;
    bool active_ = false;
    bool began_ = false;
    SwipeEvent::Motion motion_ = SwipeEvent::Motion::Vertical;
    double sumX_ = 0, sumY_ = 0;
    Point at_;
};

} // namespace ovra
