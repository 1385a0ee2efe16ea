#pragma once

#include "platform/Geometry.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

class OverlayWindow;

namespace ClickProbe {
class Session;
}

// The menu variant's probes: a click on the Bluetooth widget's device row reaches the row, on the
// widgets page and at home; pressing and holding a page's first widget opens the editor with it
// selected and nothing left lifted or pressed, and a drag before the release moves it. The run
// ends with 1 when any probe failed, else 0.
namespace MenuProbes {

inline constexpr double rowX = 0.06, rowY = 0.12;
inline constexpr double rowRight = 60, rowDown = 52;
inline constexpr double pressRight = 40, pressDown = 22;
inline constexpr double movedAtLeast = 0.02;  // of the page's width
inline constexpr int dragSteps = 8;

// Starts the whole sequence from the main loop; returns at once.
void probeRows(ClickProbe::Session& session, OverlayWindow& window, Size content);
// One hold probe on the page showing: `drag` points to the right before the release (0: a plain
// hold); `then` gets whether it passed.
void probeHold(ClickProbe::Session& session, OverlayWindow& window, Size content, const std::string& page,
               double drag, std::function<void(bool passed)> then);

// What a hold probe read at its judgement.
struct HoldReading {
    bool editingAtHold = false;  // a session was open before the release
    bool editing = false;  // one is open now
    bool lifted = false;
    bool pressPending = false;
    std::optional<int> selected;
    double xBefore = 0, xAfter = 0;
    double drag = 0;
};
bool passes(const HoldReading& r);
// "Widgets page hold: OK (editing true, lifted false, press clear, selected 0)".
std::string holdLine(const std::string& page, const HoldReading& r);
// "Widgets page hold and drag: moved 0.106 across".
std::string dragLine(const std::string& page, const HoldReading& r);
// "Up next row click: reached <id> at (…)" or "… LOST at (…)".
std::string rowLine(const std::string& page, const std::optional<std::string>& tapped, Point at);

} // namespace MenuProbes

} // namespace ovra
