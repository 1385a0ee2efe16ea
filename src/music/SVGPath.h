#pragma once

#include "platform/Geometry.h"

#include <string_view>
#include <vector>

namespace ovra {

class Path;

// The subset of SVG path data that brand glyphs are written in: M, m, C, c, S, s, Z and z, with
// repeated groups and compact numbers ("-" and a second "." start the next number). Nothing fails:
// a number that doesn't convert is dropped, a command without enough numbers is ignored, and other
// command letters join the number they touch, which then doesn't convert.
namespace SVGPath {

struct Element {
    enum class Kind { Move, Cubic, Close };
    Kind kind = Kind::Move;
    Point c1{}, c2{}, to{};  // a move and a close use `to` only
    bool operator==(const Element&) const = default;
};

// The outline as absolute elements.
std::vector<Element> elements(std::string_view data);
// The same as a path (non-zero fill).
Path parse(std::string_view data);
Path path(const std::vector<Element>& elements);

} // namespace SVGPath

} // namespace ovra
