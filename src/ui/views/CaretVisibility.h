#pragma once

#include "ui/views/State.h"

namespace ovra {

// Whether text fields and editors draw their caret when focused. Captures hide it: the caret is
// no part of what a picture shows, and it moves with every keystroke.
enum class CaretVisibility { Visible, Hidden };
extern const EnvironmentKey<CaretVisibility> caretVisibility;

} // namespace ovra
