#pragma once

#include "overlay/Urgency.h"
#include "platform/Geometry.h"
#include "themes/CardGrid.h"
#include "ui/views/State.h"

#include <optional>
#include <set>
#include <string>

namespace ovra {

// A click on the overlay's background, for ripples and shader backgrounds.
struct ClickRipple {
    std::string id;
    Point point; // in "ovraOverlay"
    SystemTime time;
    bool operator==(const ClickRipple&) const = default;
};

// How a designed layout is nudged by the theme's placement.
struct LayoutNudge {
    double scale = 1;
    Size offset;
    bool operator==(const LayoutNudge&) const = default;
};

// The named coordinate space of the overlay: pointer positions and the card's rectangle.
inline constexpr const char* overlaySpace = "ovraOverlay";

// What the root overlay view tells everything below it.
extern const EnvironmentKey<std::optional<SystemTime>> typewriterStart;
extern const EnvironmentKey<bool> revealLive;
extern const EnvironmentKey<bool> overlayIsLive;
extern const EnvironmentKey<std::optional<Urgency>> urgencyKey;
extern const EnvironmentKey<std::optional<ClickRipple>> lastClick;
// Set by the meeting card: the parts the theme keeps (absent: all), and a designed layout's nudge.
extern const EnvironmentKey<std::optional<std::set<CardPart>>> cardParts;
extern const EnvironmentKey<LayoutNudge> layoutNudge;
// Whether scene widgets are drawn (false in thumbnails and the try-on preview).
extern const EnvironmentKey<bool> showsWidgets;

// The preference under which the card and the buttons report their frames (in "ovraOverlay");
// scenes keep their props off the union.
inline constexpr const char* sceneAvoidKey = "SceneAvoidKey";

} // namespace ovra
