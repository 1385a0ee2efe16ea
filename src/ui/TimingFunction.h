#pragma once

namespace ovra {

// A cubic Bézier timing curve from (0, 0) to (1, 1) through the control points (x1, y1), (x2, y2).
class TimingFunction {
public:
    TimingFunction() = default; // linear
    TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

    static TimingFunction linear() { return {}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    // The compositor's default curve for implicit animations.
    static TimingFunction standard() { return {0.25, 0.1, 0.25, 1}; }

    // Progress (0…1, may leave the range for overshooting curves) at the fraction of time t in 0…1.
    double value(double t) const;

    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};

} // namespace ovra
