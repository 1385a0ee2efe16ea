#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ovra {

// A vector path built from SVG path data in a -1...1 box (y down).
struct ScenePathElement {
    enum class Kind { Move, Line, Quad, Cubic, Close };
    Kind kind = Kind::Move;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  // control points and end point as the kind uses them
    bool operator==(const ScenePathElement&) const = default;
};

struct VectorPath {
    std::vector<ScenePathElement> elements;
    bool operator==(const VectorPath&) const = default;
};

namespace ScenePath {
// The path of the data, or nothing when the data is empty, longer than 4,000 characters or
// invalid. Results are cached process-wide; callable from any thread.
std::shared_ptr<const VectorPath> parse(std::string_view data);
} // namespace ScenePath

} // namespace ovra
