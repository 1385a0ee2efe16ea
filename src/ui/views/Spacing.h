#pragma once

namespace ovra {

// The gap between a stack's children.
struct Spacing {
    explicit Spacing(double v) : value(v) {}
    double value;
};

} // namespace ovra
