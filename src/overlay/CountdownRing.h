#pragma once

#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct OverlayTheme;

// The ring countdown: a ring that empties toward the start with the time left inside it, thicker
// and brighter with the overlay's urgency. In a live window on the real clock the ring is a
// `RingDrain`; elsewhere the same ring is drawn with shapes on a per-frame timeline. 210 × 210.
View CountdownRing(SystemTime start, double total, const OverlayTheme& theme);

namespace countdown {
// The large clock text for x seconds left: "now" within (−5, 0], else "2:05" or "+1:05".
std::string label(double secondsLeft);
// "until start", "starting" within (−5, 0], "since start".
std::string caption(double secondsLeft);
// The first of the once-a-second ticks, placed where the rounded time left changes.
SystemTime alignedStart(SystemTime start, SystemTime now);
} // namespace countdown

} // namespace ovra
