#pragma once

#include "ui/views/Forward.h"

#include <functional>

namespace ovra {

// The sign-in window's content while a browser sign-in runs: a spinner, "Finish signing in in your
// browser…" and Cancel; 320 points wide.
View SigningInView(std::function<void()> onCancel);

} // namespace ovra
