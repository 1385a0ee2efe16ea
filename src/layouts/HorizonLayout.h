#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// A centred neon column over a retro horizon: a diamond-framed label, a slanted seven-segment
// countdown, the title in chrome, the details, the buttons, the previous meeting and the hint.
struct HorizonLayout {
    CardContext ctx;

    View body() const;

    // What the segments show: "0:00" through the go phase, else the clock.
    static std::string displayText(const Moment& m);
    // The white flash at the start (with an urgency), fading over the first two thirds of go.
    static double hot(const Moment& m);
    // 0.6, rising to 1 at the start with an urgency.
    static double glow(const Moment& m);
    // The time range, "N people" and the calendar, joined by "   ·   ".
    static std::string detailText(const CardContext& ctx);

private:
    View title() const;
    View buttons() const;
};

} // namespace ovra
