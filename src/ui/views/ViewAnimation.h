#pragma once

#include "ui/Spring.h"
#include "ui/TimingFunction.h"

#include <functional>
#include <optional>

namespace ovra {

// How a change animates (a timing curve or a spring).
struct ViewAnimation {
    double duration = 0.35;
    double delay = 0;
    enum class Curve { Linear, EaseIn, EaseOut, EaseInOut, Spring, Custom } curve = Curve::EaseInOut;
    std::optional<Spring> spring;
    TimingFunction custom; // the curve of `Custom`
    static ViewAnimation linear(double d) { return {d, 0, Curve::Linear, {}, {}}; }
    static ViewAnimation easeIn(double d) { return {d, 0, Curve::EaseIn, {}, {}}; }
    static ViewAnimation easeOut(double d) { return {d, 0, Curve::EaseOut, {}, {}}; }
    static ViewAnimation easeInOut(double d = 0.35) { return {d, 0, Curve::EaseInOut, {}, {}}; }
    static ViewAnimation springy(Spring s) { return {s.settlingDuration(), 0, Curve::Spring, s, {}}; }
    // A cubic Bézier from (0, 0) to (1, 1) through (x1, y1) and (x2, y2).
    static ViewAnimation timingCurve(double x1, double y1, double x2, double y2, double d)
    {
        return {d, 0, Curve::Custom, {}, TimingFunction(x1, y1, x2, y2)};
    }
    ViewAnimation delayed(double seconds) const { ViewAnimation a = *this; a.delay = seconds; return a; }
    // The timing curve of a curve animation; a spring's stand-in where only a curve will do.
    TimingFunction timing() const
    {
        switch (curve) {
        case Curve::Linear: return TimingFunction::linear();
        case Curve::EaseIn: return TimingFunction::easeIn();
        case Curve::EaseOut: return TimingFunction::easeOut();
        case Curve::Custom: return custom;
        case Curve::EaseInOut:
        case Curve::Spring: break;
        }
        return TimingFunction::easeInEaseOut();
    }
};

// Runs `changes` so that the views they change animate with `animation`.
void withAnimation(ViewAnimation animation, const std::function<void()>& changes);
std::optional<ViewAnimation> currentViewAnimation();

} // namespace ovra
