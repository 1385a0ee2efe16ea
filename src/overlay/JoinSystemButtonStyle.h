#pragma once

#include "ui/views/Button.h"

namespace ovra {

struct OverlayTheme;

// The join button of the event popover: a bordered button when subtle, else filled with the accent.
ButtonStyle JoinSystemButtonStyle(const OverlayTheme& theme, bool subtle);

} // namespace ovra
