#pragma once

#include "themes/ThemeEnums.h"
#include "ui/views/Forward.h"

#include <functional>

namespace ovra {

struct CardContext;

// The designed card layouts, registered by the card-layouts subsystem at start-up. A theme whose
// layout has no registered view shows the classic card.
namespace CardLayouts {
using Make = std::function<View(const CardContext&)>;
void install(ThemeLayout layout, Make make);
// The registered view of a layout; none for the classic card and for layouts not installed.
const Make* find(ThemeLayout layout);
void clear();
} // namespace CardLayouts

} // namespace ovra
