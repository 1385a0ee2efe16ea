#pragma once

#include <string>

namespace ovra {

// Where a point or a frame is measured: the view's own bounds, the window (the outermost host), or
// the nearest enclosing view that declared `coordinateSpace(name)`.
struct CoordinateSpace {
    enum class Kind { Local, Global, Named } kind = Kind::Local;
    std::string name;
    static CoordinateSpace local() { return {}; }
    static CoordinateSpace global() { return {Kind::Global, {}}; }
    static CoordinateSpace named(std::string name) { return {Kind::Named, std::move(name)}; }
};

} // namespace ovra
