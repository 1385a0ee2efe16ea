#pragma once

#include "overlay/SwipeState.h"
#include "themes/SwipeIn.h"

#include <optional>
#include <vector>

namespace ovra {

class SelfTestReport;

// The swipe-in held to its promises: every preset starts hidden, ends fully in and fades in smoothly;
// the classic slide moves as it did; the lenient reading clamps and falls back; the connector's theme
// tools set, refuse, save, preview and clear a swipe; the reveal drivers open and close cleanly.
namespace SwipeSelfTest {

// The size every state is measured at.
inline constexpr Size measuringSize{1440, 900};

// Each of the 16 entries within 0.001.
bool same(const Transform3D& a, const Transform3D& b);
// Whether the mask shows everything (true), nothing (false) or part (none) at the measuring size.
std::optional<bool> opaque(const SwipeState::Mask& mask);

// The presets' three checks, with a detail line for each failing preset.
void presetChecks(SelfTestReport& report, const std::vector<SwipeIn::Preset>& presets);
// The classic slide, and the lenient reading of wild and unreadable swipes.
void styleChecks(SelfTestReport& report);
// The connector's swipe tools on a theme of their own, deleted again.
void toolChecks(SelfTestReport& report);
// One driver per preset on two layers and a manual clock, opened and closed; the last line passes
// only when no preset's did fail.
void driverChecks(SelfTestReport& report, const std::vector<SwipeIn::Preset>& presets);

// All of them, in that order, with the shipped presets.
void run(SelfTestReport& report);

} // namespace SwipeSelfTest

} // namespace ovra
