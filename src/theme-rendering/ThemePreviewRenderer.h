#pragma once

#include "calendar/Meeting.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct ThemeRenderer;
class SceneSimulation;

// Stills of a theme's meeting overlay, and the sample meeting every preview shows.
namespace ThemePreviewRenderer {

// One frame of the overlay in the theme, laid out at 1440 × 900 points and drawn `width` pixels wide,
// as PNG. Without a meeting the sample starting in 30 s. Nothing when no picture could be made.
std::optional<std::vector<std::uint8_t>> png(const ThemeRenderer& renderer, const OverlayTheme& theme, double width,
                                             const std::optional<Meeting>& meeting = std::nullopt,
                                             std::shared_ptr<SceneSimulation> scene = nullptr, bool animate = false);

// "Weekly design review", starting that many seconds after the application clock's now.
Meeting sampleMeeting(double startingInSeconds);

} // namespace ThemePreviewRenderer

} // namespace ovra
