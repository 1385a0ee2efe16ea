#pragma once

// Contents that are a plain rounded rectangle, kept as a smaller picture of it whose straight
// middle stands for a run of equal columns and rows (internal to the toolkit).

#include <QImage>

#include <cstdint>

class QPoint;
class QRegion;

namespace ovra {

struct ContentSlices {
    QImage small; // premultiplied ARGB32
    // The small picture's column that stands for `columns` equal columns of the whole one (1: none
    // repeat), and the same for rows.
    int column = 0, columns = 1;
    int row = 0, rows = 1;

    int width() const { return small.width() + columns - 1; }
    int height() const { return small.height() + rows - 1; }
};

// The whole picture.
QImage expandedSlices(const ContentSlices& slices);

} // namespace ovra
