#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// A night-sky observation: an enormous faint clock fills the screen behind everything and adds
// its light to the background, in front a centred column names the "Next observation".
struct ObservatoryLayout {
    CardContext ctx;

    View body() const;

    // The clock's opacity, fading out through the go phase with an urgency.
    static double clockOpacity(const Moment& m);
    // 1.04 easing to 1 through the go phase with an urgency, else 1.
    static double clockScale(const Moment& m);

private:
    View clock() const;
    View column() const;
};

} // namespace ovra
