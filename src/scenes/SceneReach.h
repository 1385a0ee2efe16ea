#pragma once

#include "platform/Geometry.h"
#include "scenes/SceneDrawing.h"

#include <optional>

namespace ovra {

struct Font;
struct LayerFilter;
struct PropLook;

// How far a scene's drawing reaches: what the drawing skips outside a band and the groups divide by.
namespace SceneDrawing {

Font textPropFont(const PropLook& look, const OverlayTheme& theme);
// How far a prop's drawing reaches from its centre before its own transform (points).
double reachOf(const SceneFrame::Item& item, const OverlayTheme& theme, double scale);
// The glow in steps of 1/128, so a glow rising with the urgency reuses pictures.
double glowStep(double glow);
// The blur and glow a prop is drawn with.
LayerFilter filterOf(const SceneFrame::Item& item);

// The box (points) a moving picture's drawing reaches: where its picture lands when upright, else
// the circle it turns within about its anchor.
std::optional<Rect> pictureBox(const SceneFrame::Item& item);
// The box (points) the item's drawing reaches, its bursts and bubbles with it; nothing when it
// draws nothing.
std::optional<Rect> itemBox(const SceneFrame::Item& item, Size field, const OverlayTheme& theme);
// Whether two boxes share any area.
bool overlap(const Rect& a, const Rect& b);

} // namespace SceneDrawing

} // namespace ovra
