#pragma once

#include "overlay/CardContext.h"
#include "platform/Color.h"
#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// A calm centred column under a breathing ring: the ring swells over 4 s and shrinks over 6 s
// around the countdown, holds still for the last ten seconds, and widens and fades at the start.
struct BreathLayout {
    CardContext ctx;

    View body() const;

    // The ring at one moment: its scale, the opacities of disc, ring and halo, and its texts.
    struct RingLook {
        double scale = 1;
        double disc = 0.07;
        double ring = 0.65;
        double halo = 0.2;
        std::string clock;
        std::string label;
    };
    static RingLook look(const Moment& m, SystemTime now);
    // 0 … 1: in over 4 s, out over 6 s, on a 10 s cycle counted from 2001-01-01 UTC.
    static double breath(SystemTime now);
    static bool inhaling(SystemTime now);
    // The disc, ring and halo of a look in a 300 pt box, scaled by it (the ring without its texts).
    static View circles(const RingLook& look, Color accent);

private:
    static View ring(const Moment& m, SystemTime now, const OverlayTheme& theme);
};

} // namespace ovra
