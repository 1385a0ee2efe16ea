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
    // What a piece of a row holds: only clear pixels, only opaque ones, or any.
    enum class Cover : std::uint8_t { Clear, Opaque, Mixed };
    // Columns [begin, end) of the whole picture, which show the small picture's from begin - shift on.
    struct Piece {
        int begin = 0, end = 0;
        int shift = 0;
        Cover cover = Cover::Mixed;
    };
    // Per row of the small picture, pieces of the whole picture's row outside the plain run, left
    // to right: row y's are pieces[start[y]] up to pieces[start[y + 1]].
    struct Pieces {
        std::vector<Piece> pieces;
        std::vector<int> start;
    };
    // Found by findPlainRuns: every column outside the plain run (drawn onto a fill: short clear
    // pieces go with the translucent ones beside them), and the columns that hold anything (drawn
    // over pixels as they stand).
    Pieces written, shown;

    int width() const { return small.width() + columns - 1; }
    int height() const { return small.height() + rows - 1; }
};

// Finds `plain`, `written` and `shown` from the small picture.
void findPlainRuns(ContentSlices& slices);

// The whole picture.
QImage expandedSlices(const ContentSlices& slices);

// Draws the whole picture with its top-left at `at` onto `target` (premultiplied ARGB32) within
// `clip`, faded by `opacity`, as blendImage draws it; with `below`, onto pixels that all hold it
// (a fill not written yet), as blendImageOnto does. A repeated column is drawn as one colour.
void blendSlices(QImage& target, const ContentSlices& slices, const QPoint& at, const QRegion& clip, double opacity,
                 std::optional<std::uint32_t> below = std::nullopt);

} // namespace ovra
