#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// The meeting as the next track of a music player: a dark glass card with an album-art square
// whose equaliser dances, the title as the track name, a progress bar that fills over the lead time
// and counts down like a track, and a round play button that joins.
struct NowPlayingLayout {
    CardContext ctx;

    View body() const;

    // Rounded half away from zero, "%d:%02d" (minutes not capped).
    static std::string mmss(double seconds);
    // The progress over the lead T = 60 × max(lead, 1): fraction f and elapsed E.
    struct Progress {
        double total = 60;
        double fraction = 0;
        double elapsed = 0;
    };
    static Progress progress(double remaining, double leadMinutes);
    // Bar i of the equaliser at t seconds: 70 × (0.3 + 0.7 × |sin(1.3 i + t (1.6 + 0.37 i))|).
    static double barHeight(int i, double t);
    // The five bars at t seconds, standing on the bottom of a 70 pt box.
    static View equaliser(double t);

private:
    View art() const;
    View progressRow(const Moment& m) const;
    View controls() const;
    View card() const;
};

} // namespace ovra
