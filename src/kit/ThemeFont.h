#pragma once

#include "platform/Color.h"
#include "platform/FontWeight.h"
#include "platform/Geometry.h"
#include "themes/ThemeEnums.h"
#include "ui/Font.h"
#include "ui/Path.h"

namespace ovra {

struct OverlayTheme;

// The theme's font rule: its custom face when it names one, else the system font in its design.
Font themeFont(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);
// The system font in the theme's design (for texts that never take the custom face).
Font themeSystemFont(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);
// A theme's weight choice as a font weight.
FontWeight fontWeight(WeightChoice choice);

// A rounded rectangle by button shape: capsule for pills, else the radius given for the shape.
Path shapeFor(ButtonShape shape, Rect r, double roundedRadius, double squareRadius);

// A theme whose text is darker than mid-grey is a light theme.
bool isLightTheme(const OverlayTheme& theme);

// The platform's red for destructive controls, and its green and orange (reply states).
Color systemRed();
Color systemGreen();
Color systemOrange();

} // namespace ovra
