#pragma once

#include "ui/views/ViewValue.h"

namespace ovra {

// An indeterminate progress indicator: spokes in the foreground colour, turning once a second on
// the window's frame clock while it is on screen.
View Spinner(double diameter = 16);

} // namespace ovra
