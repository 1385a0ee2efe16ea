#pragma once

// Contents that are a plain rounded rectangle, kept as a smaller picture of it whose straight
// middle stands for a run of equal columns and rows (internal to the toolkit).

#include <QImage>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QPoint;
class QRegion;

namespace ovra {

struct ContentSlices {
    QImage small; // premultiplied ARGB32
    // The small picture's column that stands for `columns` equal columns of the whole one (1: none
    // repeat), and the same for rows.
    int column = 0, columns = 1;
    int row = 0, rows = 1;
    // Per row of the small picture, the columns [first, second) around `column` that all hold
    // its pixel (see findPlainRuns): drawn as that one colour.
    std::vector<std::pair<int, int>> plain;

    int width() const { return small.width() + columns - 1; }
    int height() const { return small.height() + rows - 1; }
};

// Finds `plain` from the small picture.
void findPlainRuns(ContentSlices& slices);

// The whole picture.
QImage expandedSlices(const ContentSlices& slices);

// Draws the whole picture with its top-left at `at` onto `target` (premultiplied ARGB32) within
// `clip`, faded by `opacity`, as blendImage draws it; with `below`, onto pixels that all hold it
// (a fill not written yet), as blendImageOnto does. A repeated column is drawn as one colour.
void blendSlices(QImage& target, const ContentSlices& slices, const QPoint& at, const QRegion& clip, double opacity,
                 std::optional<std::uint32_t> below = std::nullopt);

} // namespace ovra
