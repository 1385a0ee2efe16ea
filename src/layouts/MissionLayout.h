#pragma once

#include "overlay/CardContext.h"
#include "platform/Color.h"
#include "platform/MainLoop.h"
#include "ui/Path.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>

namespace ovra {

struct Moment;
struct Urgency;

// A launch-control screen: corner brackets, a header with the local time and a T-minus clock with
// the launch status, the title and buttons in the centre with a dashed orbit behind them, and
// instrument readouts at the bottom.
struct MissionLayout {
    CardContext ctx;

    View body() const;

    // "05:09" or "01:02:03" of |seconds|, rounded half away from zero; no sign.
    static std::string tClock(double seconds);
    // "STANDBY", "GO FOR LAUNCH", "FINAL COUNT", "IGNITION SEQUENCE", "LIFTOFF", "IN FLIGHT".
    static std::string status(const Moment& m);
    // The orbit dot's angle: 0.35 rad/s since 2001-01-01 UTC, sped up toward the start by the urgency.
    static double orbitAngle(SystemTime now, const std::optional<Urgency>& urgency);
    // The bracket path of a w × h screen: four corners with 44 pt arms, four 10 pt ticks mid-edge.
    static Path brackets(Size size);

private:
    View readout(const std::string& label, const std::string& value) const;
    View header() const;
    View readouts() const;
    View centre() const;
};

// The brackets in `color`, drawn in a canvas the size they are given.
View HUDBrackets(Color color);
// The tilted dashed ellipse in `color` with a glowing dot in `accent` at `angle`, reaching 70 pt
// past its frame left and right and 20 pt above and below.
View Orbit(Color color, Color accent, double angle);
// Its two halves: the ellipse, drawn once, and the dot, moved each frame.
View OrbitPath(Color color);
View OrbitDot(Color accent, double angle);

} // namespace ovra
