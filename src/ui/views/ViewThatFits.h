#pragma once

#include "ui/views/ScrollView.h"
#include "ui/views/ViewValue.h"

#include <optional>

namespace ovra {

// Shows the first candidate whose ideal size fits the offered size (on the given axis, or both);
// when none fits, the last one, squeezed into what is offered. The others keep their nodes, hidden.
View ViewThatFits(Views candidates);
View ViewThatFits(Axis axis, Views candidates);

} // namespace ovra
