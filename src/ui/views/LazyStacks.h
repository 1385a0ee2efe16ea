#pragma once

#include "ui/views/Spacing.h"
#include "ui/views/ViewValue.h"

#include <cstddef>
#include <functional>

namespace ovra {

// Rows are built only while they are within (or near) the visible part of an enclosing scroll view.
View LazyVStack(Spacing spacing, size_t count, std::function<View(size_t)> row, double estimatedRowHeight = 44);
// Fixed columns of equal width.
View LazyVGrid(int columns, Spacing spacing, size_t count, std::function<View(size_t)> cell, double rowHeight);

} // namespace ovra
