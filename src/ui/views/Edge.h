#pragma once

namespace ovra {

// Sides of a rectangle, combinable into sets (`Edge::Top | Edge::Bottom`).
enum class Edge : unsigned { Top = 1, Leading = 2, Bottom = 4, Trailing = 8, Horizontal = 10, Vertical = 5, All = 15 };

constexpr Edge operator|(Edge a, Edge b) { return Edge(unsigned(a) | unsigned(b)); }
constexpr Edge operator&(Edge a, Edge b) { return Edge(unsigned(a) & unsigned(b)); }
// Whether the set `edges` holds any side of `side`.
constexpr bool contains(Edge edges, Edge side) { return (unsigned(edges) & unsigned(side)) != 0; }

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

} // namespace ovra
