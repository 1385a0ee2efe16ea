#pragma once

#include "ui/views/Alignment.h"
#include "ui/views/Proposal.h"

#include <optional>

namespace ovra {

// Flexible frame sides; `infinity` as a maximum takes all the space offered.
struct Frame {
    std::optional<double> minW, idealW, maxW, minH, idealH, maxH;
    Alignment alignment;
    static Frame maxWidth(double w) { Frame f; f.maxW = w; return f; }
    static Frame maxHeight(double h) { Frame f; f.maxH = h; return f; }
    static Frame fill() { Frame f; f.maxW = infinity; f.maxH = infinity; return f; }
    Frame& align(Alignment a) { alignment = a; return *this; }
};

} // namespace ovra
