#pragma once

#include "platform/Geometry.h"
#include "ui/views/Edge.h"

#include <optional>

namespace ovra {

// How a view enters and leaves (only inside an animated change).
struct Transition {
    struct State {
        double opacity = 1;
        double scale = 1;
        Point offset;
        std::optional<Edge> moveEdge; // offset by the view's own size towards this edge
    };
    State insertion, removal;
    static Transition identity() { return {}; }
    static Transition opacity() { Transition t; t.insertion.opacity = t.removal.opacity = 0; return t; }
    static Transition scale(double s = 0) { Transition t; t.insertion.scale = t.removal.scale = s; return t; }
    static Transition offset(Point p) { Transition t; t.insertion.offset = t.removal.offset = p; return t; }
    static Transition move(Edge edge) { Transition t; t.insertion.moveEdge = t.removal.moveEdge = edge; return t; }
    static Transition asymmetric(const Transition& in, const Transition& out)
    {
        Transition t;
        t.insertion = in.insertion;
        t.removal = out.removal;
        return t;
    }
    Transition combined(const Transition& o) const;
};

} // namespace ovra
