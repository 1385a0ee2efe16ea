#pragma once

#include "ui/views/ViewValue.h"

#include <functional>

namespace ovra {

// Builds its content from the size it is offered (takes all of it).
View GeometryReader(std::function<View(Size)> content);

} // namespace ovra
