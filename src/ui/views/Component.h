#pragma once

#include "ui/views/ViewValue.h"

#include <functional>
#include <string>

namespace ovra {

// A view with state and a body built from it. `type` names it: a different type at the same place
// is a different view (its state starts afresh).
View Component(std::string type, std::function<View(Scope&)> body);

} // namespace ovra
