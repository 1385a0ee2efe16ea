#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// No panel: the lower screen darkens softly, a small countdown with a lead-time bar sits in the top
// right corner, and a column at the bottom left carries the phase label, the glowing title, the
// details, the buttons, the previous meeting and the hint.
struct SkyLayout {
    CardContext ctx;

    View body() const;

    // "now" in the go phase, else the clock.
    static std::string clockText(const Moment& m);
    // "Up next", "Starting" (go) or "Underway" (late).
    static std::string phaseLabel(const Moment& m);
    // The lead-time bar's fill, p × 180 pt.
    static double fillWidth(const Moment& m, double leadMinutes);

private:
    View countdown(const Moment& m) const;
    View column() const;
};

} // namespace ovra
