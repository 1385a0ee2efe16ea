#pragma once

#include "ui/views/Spacing.h"
#include "ui/views/ViewValue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

// Rows are built only while they are within (or near) the visible part of an enclosing scroll view.
// Each row takes the height it needs; rows not built yet count as `estimatedRowHeight` until they
// are. Row i has the id "item:i".
View LazyVStack(Spacing spacing, size_t count, std::function<View(size_t)> row, double estimatedRowHeight = 44);
// Rows whose heights are known before they are built: each stands where it will be drawn, built or
// not (a hit test or a scroll target computed from the heights matches the drawing).
View LazyVStack(Spacing spacing, size_t count, std::function<View(size_t)> row, std::function<double(size_t)> rowHeight);
// Rows keyed by id: a row keeps its node (state, measured height) through inserts, removals and
// moves, and inside an animated change an inserted or removed row takes its `.transition`
// (rows that only scroll in or out of view do not). `row` gets the id.
View LazyVStack(Spacing spacing, std::vector<std::string> ids, std::function<View(const std::string&)> row,
                double estimatedRowHeight = 44);
// The same with ids the caller shares and keeps as they are: a list that lists the same rows again
// hands back the very ids, which the stack then takes as they were without comparing them.
View LazyVStack(Spacing spacing, std::shared_ptr<const std::vector<std::string>> ids,
                std::function<View(const std::string&)> row, double estimatedRowHeight = 44);
// The same along the horizontal axis, inside a horizontal scroll view; items take the width they need.
View LazyHStack(Spacing spacing, size_t count, std::function<View(size_t)> item, double estimatedItemWidth = 44);
View LazyHStack(Spacing spacing, std::vector<std::string> ids, std::function<View(const std::string&)> item,
                double estimatedItemWidth = 44);
// How far past the visible part (each side, in points) a lazy stack builds rows, and how far away the
// rows it built are kept (at least as far). Rows built ahead are there, laid out, before a scroll
// brings them in; rows kept are not built again, nor their contents drawn again, when it brings them
// back. With more than the default ahead, rows out of sight hold their layers hidden.
struct LazyBand {
    double ahead = 64;
    double kept = 64;
};
View LazyHStack(Spacing spacing, std::vector<std::string> ids, std::function<View(const std::string&)> item,
                double estimatedItemWidth, LazyBand band);
// Fixed columns of equal width.
View LazyVGrid(int columns, Spacing spacing, size_t count, std::function<View(size_t)> cell, double rowHeight);

} // namespace ovra
