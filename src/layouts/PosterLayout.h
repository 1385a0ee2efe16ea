#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// The screen as a poster: enormous faint digits in the top right corner behind everything, and
// along the bottom a status line, the title and the buttons on the left, the facts under small
// capital labels and the hint on the right.
struct PosterLayout {
    CardContext ctx;

    View body() const;

    // "Next up — in 4:05", "Happening now", "Started 0:02 ago".
    static std::string status(const Moment& m);
    // The digits' pop at the start: up to 1.08 and back within 0.8 s, with an urgency.
    static double digitScale(const Moment& m);

private:
    View fact(const std::string& label, const std::string& value) const;
    View digits() const;
    View leftColumn() const;
    View rightColumn() const;
};

} // namespace ovra
