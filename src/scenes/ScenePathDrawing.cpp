/*
 * Rebuilds a parsed vector path as a drawable one, element by element, scaling control points
 * along with end points so that curves stretch with their ends: with sx 10 and sy 20, (0.5, -1)
 * lands at (5, -20).
 */
#include "scenes/ScenePathDrawing.h"

#include "themes/ScenePath.h"
#include "ui/Path.h"

namespace ovra::ScenePathDrawing {

Path path(const VectorPath& vector, double sx, double sy)
{
    using Kind = ScenePathElement::Kind;
    Path out;
    for (const ScenePathElement& e : vector.elements) {
        switch (e.kind) {
        case Kind::Move: out.moveTo({e.x * sx, e.y * sy}); break;
        case Kind::Line: out.lineTo({e.x * sx, e.y * sy}); break;
        case Kind::Quad: out.quadTo({e.x1 * sx, e.y1 * sy}, {e.x * sx, e.y * sy}); break;
        case Kind::Cubic: out.cubicTo({e.x1 * sx, e.y1 * sy}, {e.x2 * sx, e.y2 * sy}, {e.x * sx, e.y * sy}); break;
        case Kind::Close: out.close(); break;
        }
    }
    return out;
}

} // namespace ovra::ScenePathDrawing
