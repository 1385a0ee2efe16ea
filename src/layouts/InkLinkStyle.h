#pragma once

#include "ui/views/Button.h"

namespace ovra {

struct OverlayTheme;

// Text buttons that read as underlined links: the theme face at 20 × button scale, brighter under
// the pointer, faded while pressed. Not focusable: Return and Escape are the overlay's.
ButtonStyle InkLinkStyle(const OverlayTheme& theme);

} // namespace ovra
