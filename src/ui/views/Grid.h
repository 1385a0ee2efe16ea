#pragma once

#include "ui/views/Alignment.h"
#include "ui/views/ViewValue.h"

#include <optional>

namespace ovra {

// Rows of cells in columns: each column is as wide as its widest cell (columns with flexible cells
// share what is left of the width offered), each row as tall as its tallest cell. A cell sits in
// its slot by `alignment`; its column's `gridColumnAlignment` overrides the horizontal part, a
// row's own alignment the vertical part (`VAlign::FirstBaseline` lines the row's texts up). A
// child that is not a `GridRow` (a divider) spans every column.
View Grid(Views rows, Alignment alignment = Alignment::center(), double horizontalSpacing = 8,
          double verticalSpacing = 8);
View GridRow(Views cells, std::optional<VAlign> alignment = {});

} // namespace ovra
