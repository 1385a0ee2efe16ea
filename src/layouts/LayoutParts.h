#pragma once

#include "platform/MainLoop.h"
#include "themes/CardGrid.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

struct Moment;
struct Urgency;

// What every designed layout is built from, besides the card parts.

// The view, or nothing when the environment's card parts leave `part` out.
View cardPart(View content, CardPart part);
// Undoes the placement nudge the meeting card gives a designed layout, so the view covers the screen.
View fullBleed(View content);
// The staged reveal of one element: step k fades in (and rises) 0.12 + gap × k s after it shows.
View staged(View content, int step, double gap, double rise);
// A view built from the environment's urgency (read again whenever it changes).
View withUrgency(std::function<View(const std::optional<Urgency>&)> content);
// The same, with the overlay's `revealLive` too.
View withUrgencyAndLive(std::function<View(const std::optional<Urgency>&, bool live)> content);

// The time a tick or frame draws: the clock's override, else the date plus the clock's offset.
SystemTime drawingTime(SystemTime date);
// A redraw every `by` seconds from now (paused while the window is not live), drawn for the moment
// of `start` at the drawing time.
View liveMoment(SystemTime start, const std::optional<Urgency>& urgency, double by,
                std::function<View(const Moment&, SystemTime now)> content);
// A redraw on every display frame while `live` holds (one still frame otherwise), reported to the
// benchmark recorder under `name`.
View frameMoment(SystemTime start, const std::optional<Urgency>& urgency, bool live, std::string name,
                 std::function<View(const Moment&, SystemTime now)> content);

// How much of the lead time is still to run: remaining / (60 × max(lead, 1)), within 0 … 1.
double leadFraction(double remaining, double leadMinutes);
// Seconds since 2001-01-01 UTC, the shared zero of the breathing, orbit and equaliser motion.
double referenceSeconds(SystemTime t);

} // namespace ovra
