#pragma once

#include "ui/Spring.h"

#include <functional>
#include <optional>

namespace ovra {

// How a change animates (a timing curve or a spring).
struct ViewAnimation {
    double duration = 0.35;
    double delay = 0;
    enum class Curve { Linear, EaseIn, EaseOut, EaseInOut, Spring } curve = Curve::EaseInOut;
    std::optional<Spring> spring;
    static ViewAnimation linear(double d) { return {d, 0, Curve::Linear, {}}; }
    static ViewAnimation easeIn(double d) { return {d, 0, Curve::EaseIn, {}}; }
    static ViewAnimation easeOut(double d) { return {d, 0, Curve::EaseOut, {}}; }
    static ViewAnimation easeInOut(double d = 0.35) { return {d, 0, Curve::EaseInOut, {}}; }
    static ViewAnimation springy(Spring s) { return {s.settlingDuration(), 0, Curve::Spring, s}; }
    ViewAnimation delayed(double seconds) const { ViewAnimation a = *this; a.delay = seconds; return a; }
};

// Runs `changes` so that the views they change animate with `animation`.
void withAnimation(ViewAnimation animation, const std::function<void()>& changes);
std::optional<ViewAnimation> currentViewAnimation();

} // namespace ovra
