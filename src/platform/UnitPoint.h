#pragma once

namespace ovra {

// A point in unit coordinates of a view's bounds: (0, 0) top leading, (1, 1) bottom trailing.
struct UnitPoint {
    double x = 0, y = 0;
    static UnitPoint center() { return {0.5, 0.5}; }
    static UnitPoint topLeading() { return {0, 0}; }
    static UnitPoint top() { return {0.5, 0}; }
    static UnitPoint topTrailing() { return {1, 0}; }
    static UnitPoint leading() { return {0, 0.5}; }
    static UnitPoint trailing() { return {1, 0.5}; }
    static UnitPoint bottomLeading() { return {0, 1}; }
    static UnitPoint bottom() { return {0.5, 1}; }
    static UnitPoint bottomTrailing() { return {1, 1}; }
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

} // namespace ovra
