#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <string>
#include <vector>

namespace ovra {

class MyWidgets;
struct WidgetSpot;

// The button of the theme style editor's Widgets section: it asks the menu to open the widget
// editor on the Widgets page, and changes nothing else.
struct EditWidgetsLink {
    OverlayTheme theme;
    bool primary = false;  // drawn emphasised while the user has no widgets

    View body() const;
};

// The theme style editor's Widgets section: how many widgets the user has (the same on every
// theme) and the link. It keeps no state; it reads the stored boards each time it is built.
namespace WidgetsSection {
// The widgets of the stored Widgets board and those of the stored Home board that Home doesn't
// draw itself.
int count(const std::vector<WidgetSpot>& widgetsBoard, const std::vector<WidgetSpot>& homeBoard);
int count(const MyWidgets& store);
std::string caption(int count);
} // namespace WidgetsSection

// The section's content under its "Widgets" title, for the store's boards (the shared store when none).
View widgetsSection(const OverlayTheme& theme, const MyWidgets* store = nullptr);

} // namespace ovra
