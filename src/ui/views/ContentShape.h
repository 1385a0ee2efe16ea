#pragma once

#include "ui/Path.h"

#include <functional>
#include <optional>

namespace ovra {

// A view's hit area: the outline its function makes for the view's bounds, made once for each
// bounds and kept. A kept ellipse answers most points without walking its curves.
class ContentShape {
public:
    explicit ContentShape(std::function<Path(Rect)> outline) : outline_(std::move(outline)) {}
    // The outline for these bounds.
    const Path& at(const Rect& bounds) const;
    // Whether the outline for these bounds holds p, as Path::contains answers.
    bool contains(const Rect& bounds, Point p) const;

private:
    std::function<Path(Rect)> outline_;
    mutable std::optional<Rect> keptFor_;
    mutable Path kept_;
    mutable std::optional<bool> ellipse_; // whether the kept outline is Path::ellipse(*keptFor_)
};

// Whether the path Path::ellipse(r) holds p as Path::contains answers, for a point farther from the
// edge than the path's curves and the containment test's subdivision can stray; nothing nearer.
std::optional<bool> ellipseHolds(const Rect& r, Point p);

} // namespace ovra
