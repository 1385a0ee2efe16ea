#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// A painted scroll: a tall brush stroke in the accent at the left, and beside it six ink dots that
// go out one by one over the last minute, the title, the details as ruled lines, the buttons, the
// previous meeting and the hint.
struct ScrollLayout {
    CardContext ctx;

    View body() const;

    // Lit dots: all six until 50 s before the start, then one fewer every 10 s, none from the start.
    static int litDots(double remaining);
    // The six dots with `lit` of them inked (the rest an outline, smaller).
    static View dotRow(int lit, Color accent);
    // "in 4:05", "Now", "Begun 0:10 ago".
    static std::string caption(const Moment& m);

private:
    View dots(const Moment& m) const;
    View item(const std::string& text) const;
};

} // namespace ovra
