#pragma once

#include "platform/Geometry.h"
#include "platform/MainLoop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct Prop;
struct SwipeIn;
struct ThemeRenderer;

// Judges a theme before it is used: what it costs per frame here and how it reads, from off-screen
// renders at a fixed moment with sample data, drawn with the renderer the caller gives. Main thread; every operation blocks while it draws and
// puts the application clock and the shared widget data back as they were.
namespace ThemeAudit {

struct PropCost {
    std::string id;
    double ms = 0;
    bool operator==(const PropCost&) const = default;
};

struct Cost {
    double backgroundMs = 0;  // GPU time when `backgroundOnGPU`, else CPU time, per frame
    bool backgroundOnGPU = false;
    double propsMs = 0;
    double widgetsMs = 0;
    double scriptMs = 0;  // one `onTick`
    std::vector<PropCost> perProp;  // the first 40 overlay props, costliest first
    std::vector<std::string> notes;
    bool estimated = false;  // prop costs include the model's estimates
    bool operator==(const Cost&) const = default;
};

struct Finding {
    std::string severity;  // "fix", "consider", "good" or "note"
    std::string text;
    bool operator==(const Finding&) const = default;
};

// 800,000,000 s after 2001-01-01 00:00:00 UTC: the clock of every render and measurement.
SystemTime inspectionMoment();

Cost measure(const ThemeRenderer& renderer, const OverlayTheme& theme);
// The fixed cost model of one prop, in ms per frame.
double modelMs(const Prop& prop);
// The note on a custom effect measured at its own render scale (w ms there, `backgroundMs` at 0.5).
std::string renderScaleNote(double renderScale, double w, double backgroundMs);

std::vector<Finding> review(const ThemeRenderer& renderer, const OverlayTheme& theme);
// One line per finding, "[severity] text", joined by line feeds.
std::string reviewText(const std::vector<Finding>& findings);

// The verdict against the per-frame budgets, the numbers, the costliest props, fixes and notes.
std::string report(const Cost& cost, const OverlayTheme& theme);

// Where the meeting card sits, in points of the 1440 × 900 frame; none when the card changes nothing.
std::optional<Rect> textArea(const ThemeRenderer& renderer, const OverlayTheme& theme);
// Four frames of the swipe-in (the given one, else the theme's, else slide) in a 2 × 2 grid, as PNG.
std::optional<std::vector<std::uint8_t>> swipeStrip(const ThemeRenderer& renderer, const OverlayTheme& theme,
                                                     const std::optional<SwipeIn>& swipe);

} // namespace ThemeAudit

} // namespace ovra
