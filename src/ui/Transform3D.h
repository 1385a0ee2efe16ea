#pragma once

#include "platform/Geometry.h"

#include <array>
#include <optional>

namespace ovra {

// A 4×4 transform in the row-vector convention: a point is the row (x, y, z, 1) and maps to p·M, so
// `a.concat(b)` applies a first and then b; m[2][3] (m34) carries perspective, usually −1/distance.
// Angles in radians; with y pointing down, a positive rotation about z turns clockwise on screen.
struct Transform3D {
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    friend bool operator==(const Transform3D&, const Transform3D&) = default;

    static Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz = 0);
    static Transform3D scale(double sx, double sy, double sz = 1);
    static Transform3D rotation(double angle, double x, double y, double z);
    static Transform3D perspective(double distance);

    Transform3D concat(const Transform3D& then) const;
    Transform3D translated(double tx, double ty, double tz = 0) const { return concat(translation(tx, ty, tz)); }
    Transform3D scaled(double sx, double sy, double sz = 1) const { return concat(scale(sx, sy, sz)); }
    Transform3D rotated(double angle, double x, double y, double z) const { return concat(rotation(angle, x, y, z)); }
    bool isIdentity() const { return *this == Transform3D{}; }
    // True when the transform keeps the z = 0 plane affine (no perspective, no projection of z).
    bool isAffine2D() const;

    // Maps a point of the z = 0 plane, with the perspective divide.
    Point map(Point p) const;
    // The point of the z = 0 plane that maps to p (nothing when the plane is seen edge-on).
    std::optional<Point> unmap(Point p) const;
    // The bounding box of a mapped rectangle.
    Rect mapRect(const Rect& r) const;
};

// Between two transforms: translation, scale and shear mix linearly and the rotation turns the
// short way (quaternion slerp); with perspective in either the elements mix directly.
Transform3D interpolate(const Transform3D& a, const Transform3D& b, double t);

} // namespace ovra
