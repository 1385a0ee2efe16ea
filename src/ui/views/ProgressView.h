#pragma once

#include "ui/views/ViewValue.h"

namespace ovra {

// How far a piece of work has come: a thin bar filled to `fraction` (0…1, clamped) in the control
// tint over a faint track, as wide as it is offered.
View ProgressView(double fraction);
// Work of unknown length: a small spinner.
View ProgressView();

} // namespace ovra
