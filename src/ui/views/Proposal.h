#pragma once

#include "platform/Geometry.h"

#include <optional>

namespace ovra {

// A size a parent offers a child; an unset side asks for the child's ideal size on that axis.
struct Proposal {
    std::optional<double> width, height;
    friend bool operator==(const Proposal&, const Proposal&) = default;
    static Proposal unspecified() { return {}; }
    static Proposal zero() { return {0.0, 0.0}; }
    static Proposal infinity();
    Proposal(std::optional<double> w = {}, std::optional<double> h = {}) : width(w), height(h) {}
    Proposal(Size s) : width(s.width), height(s.height) {}
    // Unset sides replaced by `fallback`.
    Size replacingUnspecified(Size fallback = {10, 10}) const
    {
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
};

// A side long enough to take all the space offered.
constexpr double infinity = 1e300;

} // namespace ovra
