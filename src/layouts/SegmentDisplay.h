#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "ui/Path.h"
#include "ui/views/Forward.h"

#include <string>
#include <utility>

namespace ovra {

// A slanted seven-segment display: lit segments in `color` with a glow of strength `glow`, faint
// ghosts of the unlit ones, and a white flash of strength `hot` over the lit ones. Digits, ":" and
// "+" draw; any other character leaves a gap of its advance. Every measure is a share of `height`.
struct SegmentDisplay {
    std::string text;
    double height = 84;
    Color color;
    double hot = 0;
    double glow = 0.6;

    View body() const;

    // (sum of advances + 0.16·h·(n − 1) + 0.3·h) × h, without measuring text.
    static Size size(const std::string& text, double height);
    // 0.54·h for a digit, else 0.24·h.
    static double advance(char32_t c, double height);
    // The lit and unlit segments of one character whose left edge is at x (before the slant).
    static std::pair<Path, Path> segments(char32_t c, double x, double height);
    // Both paths of the whole text, slanted: the tops lean right by 0.12 of their height.
    static std::pair<Path, Path> paths(const std::string& text, double height);
};

} // namespace ovra
