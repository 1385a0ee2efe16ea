#pragma once

#include "capture/checks/CheckRow.h"
#include "platform/MainLoop.h"
#include "themes/ThemeStyle.h"

namespace ovra {

// The widget model that themes and widget boards share, and the widgets' sizes, home zone and data.
namespace WidgetChecks {

// Ten widgets of every kind with hostile options and style, cleaned: the theme the model rows read
// and the renders draw.
const ThemeStyle& cleanWidgetTheme();

// Cleaning, file and link round trips, music styles and Spotify links, old kind names, Home and
// meeting notes.
CheckRows model();
// A widget's saved look, the resized box, Home's clear zone and looks, countdown dates, and the free
// time and next meeting of `now`'s day. The free-time and next-up rows change the shared widget
// data's meetings between them and give them back.
CheckRows resizeAndData(SystemTime now);

} // namespace WidgetChecks

} // namespace ovra
