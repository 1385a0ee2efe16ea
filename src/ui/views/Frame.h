#pragma once

#include "ui/views/Alignment.h"
#include "ui/views/Proposal.h"

#include <optional>

namespace ovra {

// Flexible frame sides; `infinity` as a maximum takes all the space offered.
struct Frame {
    std::optional<double> minW, idealW, maxW, minH, idealH, maxH;
    Alignment alignment;
    // One side bounded: `Frame::minWidth(30)`; more sides with designated initialisers,
    // `Frame{.minH = 1, .maxH = 1}`.
    static Frame minWidth(double w) { return {.minW = w}; }
    static Frame minHeight(double h) { return {.minH = h}; }
    static Frame maxWidth(double w) { return {.maxW = w}; }
    static Frame maxHeight(double h) { return {.maxH = h}; }
    static Frame fill() { return {.maxW = infinity, .maxH = infinity}; }
    Frame& align(Alignment a) { alignment = a; return *this; }
};

} // namespace ovra
