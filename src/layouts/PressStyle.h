#pragma once

#include "ui/views/Button.h"

namespace ovra {

// A label that shrinks to 0.96 while pressed and grows to 1.03 under the pointer (with a soft
// spring). Not focusable: Return and Escape are the overlay's.
ButtonStyle PressStyle();

} // namespace ovra
