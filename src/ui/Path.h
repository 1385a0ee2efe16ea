#pragma once

#include "platform/Geometry.h"

#include <memory>
#include <optional>

class QPainterPath;

namespace ovra {

enum class FillRule { NonZero, EvenOdd };

// An immutable-by-value vector path (a shared outline; building copies on write).
class Path {
public:
    Path();
    Path(const Path&);
    Path& operator=(const Path&);
    Path(Path&&) noexcept;
    Path& operator=(Path&&) noexcept;
    ~Path();

    static Path rect(const Rect& r);
    // Corners of radius r; continuous corners blend into the sides gradually (a squircle-like curve).
    static Path roundedRect(const Rect& r, double radius, bool continuous = true);
    static Path capsule(const Rect& r);
    static Path ellipse(const Rect& r);
    static Path circle(Point center, double radius);
    // An open arc; angles in radians from the positive x axis, clockwise on screen (y down).
    static Path arc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);

    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& quadTo(Point control, Point to);
    Path& cubicTo(Point c1, Point c2, Point to);
    Path& addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
    Path& addPath(const Path& other);
    Path& close();
    Path& setFillRule(FillRule rule);

    bool isEmpty() const;
    Rect boundingRect() const;
    // The rectangle the outline is when it is one, with axis-aligned sides (as `rect` makes).
    std::optional<Rect> asRect() const;
    bool contains(Point p) const;
    double length() const;
    // The part of the outline between the fractions from and to (0…1) of its length, for rings.
    Path trimmed(double from, double to) const;
    Path translated(double dx, double dy) const;
    // The outline under the affine map (x, y) → (a·x + c·y + tx, b·x + d·y + ty): slants, flips.
    Path transformed(double a, double b, double c, double d, double tx, double ty) const;
    // The outline a share t of the way to `to`, point by point; nothing when the two are not made
    // of the same elements.
    std::optional<Path> interpolated(const Path& to, double t) const;

    // The same outline and fill rule (shared outlines compare without looking).
    friend bool operator==(const Path& a, const Path& b);

    const QPainterPath& qt() const;
    explicit Path(const QPainterPath& path);

private:
    QPainterPath& edit();
    std::shared_ptr<QPainterPath> path_;
};

// The same elements and fill rule, to the bit: QPainterPath's own comparison has a tolerance.
bool sameElements(const QPainterPath& a, const QPainterPath& b);

} // namespace ovra
