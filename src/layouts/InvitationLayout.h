#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

namespace ovra {

struct Moment;

// A formal printed invitation: a centred panel with a fine double rule and ornaments, "You are
// expected at", the title, the details, the countdown in words, the buttons and the hint. The panel
// glows in the accent, more as the start nears, and flares at the start. The whole card is rebuilt
// four times a second; each element keeps its reveal across rebuilds.
struct InvitationLayout {
    CardContext ctx;

    View body() const;

    // The panel's glow: opacity 0.15 + 0.35 × level + 0.6 × x, radius 24 + 30 × x, where x falls
    // from 1 to 0 through the go phase (with an urgency).
    struct Glow {
        double opacity = 0.15;
        double radius = 24;
    };
    static Glow glow(const Moment& m);

private:
    View card(const Moment& m) const;
    View ornament() const;
    View panel(const Moment& m) const;
};

} // namespace ovra
