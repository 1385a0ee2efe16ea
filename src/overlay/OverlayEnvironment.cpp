/*
 * Defines the environment keys through which the overlay's root view and the meeting card pass
 * values to the views below them, each with the value read where nothing above has set one.
 */
#include "overlay/OverlayEnvironment.h"

namespace ovra {

const EnvironmentKey<std::optional<SystemTime>> typewriterStart{"typewriterStart", std::nullopt};
const EnvironmentKey<bool> revealLive{"revealLive", false};
const EnvironmentKey<bool> overlayIsLive{"overlayIsLive", false};
const EnvironmentKey<std::optional<Urgency>> urgencyKey{"urgency", std::nullopt};
const EnvironmentKey<std::optional<ClickRipple>> lastClick{"lastClick", std::nullopt};
const EnvironmentKey<std::optional<std::set<CardPart>>> cardParts{"cardParts", std::nullopt};
const EnvironmentKey<LayoutNudge> layoutNudge{"layoutNudge", LayoutNudge{}};
const EnvironmentKey<bool> showsWidgets{"showsWidgets", true};

} // namespace ovra
