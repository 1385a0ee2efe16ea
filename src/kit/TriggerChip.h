#pragma once

#include "ui/views/Forward.h"

namespace ovra {

struct OverlayTheme;

// Dresses the label of a control that opens a popup as a small chip: 24 high, padded 10 at the
// sides, washed by open and hover state, shaped like the theme's buttons (also its hit area).
View TriggerChip(View content, const OverlayTheme& theme, bool open, bool hovering);

} // namespace ovra
