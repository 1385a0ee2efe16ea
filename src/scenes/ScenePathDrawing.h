#pragma once

namespace ovra {

class Path;
struct VectorPath;

namespace ScenePathDrawing {

// The parsed path as a drawable path, its -1…1 box scaled by (sx, sy) about the origin.
Path path(const VectorPath& vector, double sx = 1, double sy = 1);

} // namespace ScenePathDrawing

} // namespace ovra
