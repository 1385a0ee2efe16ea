#include "ui/ContentSlices.h"

#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"

#include <QRegion>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ovra {

namespace {

using Cover = ContentSlices::Cover;
using Piece = ContentSlices::Piece;

// Clear or opaque runs shorter than this beside translucent ones are blended with them: drawing a
// piece apart costs more than blending a few pixels.
constexpr int shortestPiece = 16;

// Spans this short are written pixel by pixel.
constexpr int shortSpan = 8;

// The small picture's row that stands for the whole one's row y.
int smallRow(const ContentSlices& s, int y)
{
    if (y < s.row)
        return y;
    return y < s.row + s.rows ? s.row : y - (s.rows - 1);
}

Cover coverOf(std::uint32_t pixel)
{
    if (pixel == 0)
        return Cover::Clear;
    return pixel >= 0xff000000u ? Cover::Opaque : Cover::Mixed;
}

// Appends the pieces of a row's columns [a, b), shown `shift` columns right in the whole picture:
// every column when `clearToo`, else those that hold anything.
void addPieces(std::vector<Piece>& pieces, const std::uint32_t* line, int a, int b, int shift, bool clearToo)
{
    std::vector<Piece> runs;
    for (int x = a; x < b;) {
        const Cover cover = coverOf(line[x]);
        int end = x + 1;
        while (end < b && coverOf(line[end]) == cover)
            ++end;
        runs.push_back({x + shift, end + shift, shift, cover});
        x = end;
    }
    auto mixed = [&](std::size_t i) { return i < runs.size() && runs[i].cover == Cover::Mixed; };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Piece& run = runs[i];
        if (run.cover == Cover::Mixed || run.end - run.begin >= shortestPiece)
            continue;
        // Skipped over pixels, a clear run goes with its neighbours only when it lies between two
        // pieces that are drawn; an opaque one with a translucent one beside it.
        const bool before = i > 0 && runs[i - 1].cover == Cover::Mixed, after = mixed(i + 1);
        const bool between = i > 0 && i + 1 < runs.size() && runs[i - 1].cover != Cover::Clear &&
                             runs[i + 1].cover != Cover::Clear;
        if ((run.cover == Cover::Clear && !clearToo) ? between : (before || after))
            run.cover = Cover::Mixed;
    }
    for (const Piece& run : runs) {
        if (run.cover == Cover::Clear && !clearToo)
            continue;
        if (!pieces.empty() && pieces.back().cover == Cover::Mixed && run.cover == Cover::Mixed &&
            pieces.back().end == run.begin)
            pieces.back().end = run.end;
        else
            pieces.push_back(run);
    }
}

void fillSpan(std::uint32_t* d, int n, std::uint32_t pixel)
{
    if (n < shortSpan)
        std::fill_n(d, n, pixel);
    else
        fillRowPixels(d, n, pixel);
}

void copySpan(std::uint32_t* d, const std::uint32_t* s, int n)
{
    if (n >= shortSpan) {
        std::memcpy(d, s, std::size_t(n) * 4);
        return;
    }
    // In at most three moves of a fixed size.
    if (n & 4) {
        std::memcpy(d, s, 16);
        d += 4;
        s += 4;
    }
    if (n & 2) {
        std::memcpy(d, s, 8);
        d += 2;
        s += 2;
    }
    if (n & 1)
        *d = *s;
}

bool sameSpan(const std::uint32_t* a, const std::uint32_t* b, int n)
{
    if (n >= shortSpan)
        return std::memcmp(a, b, std::size_t(n) * 4) == 0;
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

void findPlainRuns(ContentSlices& s)
{
    const int w = s.small.width();
    s.plain.resize(std::size_t(s.small.height()));
    for (ContentSlices::Pieces* p : {&s.written, &s.shown}) {
        p->pieces.clear();
        p->start.assign(1, 0);
    }
    for (int y = 0; y < s.small.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(y));
        const std::uint32_t pixel = line[s.column];
        int a = s.column, b = s.column + 1;
        while (a > 0 && line[a - 1] == pixel)
            --a;
        while (b < w && line[b] == pixel)
            ++b;
        s.plain[std::size_t(y)] = {a, b};
        for (ContentSlices::Pieces* p : {&s.written, &s.shown}) {
            const bool clearToo = p == &s.written;
            addPieces(p->pieces, line, 0, a, 0, clearToo);
            addPieces(p->pieces, line, b, w, s.columns - 1, clearToo);
            p->start.push_back(int(p->pieces.size()));
        }
    }
}

QImage expandedSlices(const ContentSlices& s)
{
    const int w = s.width(), h = s.height();
    // Every pixel is written below.
    QImage image = makeUnclearedSurface(w, h);
    const int right = s.small.width() - s.column - 1; // columns after the repeated one
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(smallRow(s, y)));
        auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::memcpy(to, from, std::size_t(s.column) * 4);
        std::fill_n(to + s.column, s.columns, from[s.column]);
        std::memcpy(to + s.column + s.columns, from + s.column + 1, std::size_t(right) * 4);
    }
    return image;
}

void blendSlices(QImage& target, const ContentSlices& s, const QPoint& at, const QRegion& clip, double opacity,
                 std::optional<std::uint32_t> below)
{
    const int alpha = blendAlpha(opacity);
    if (alpha <= 0 && !below)
        return;
    const bool copies = below && *below == 0 && alpha >= 256; // drawn whole over transparency
    const int shift = s.columns - 1; // from a small column right of the repeated one to the whole picture's
    const int width = s.width();
    const uchar* const smallBits = s.small.constBits();
    const qsizetype smallStride = s.small.bytesPerLine();
    const ContentSlices::Pieces& pieces = below ? s.written : s.shown;
    const bool found = !pieces.start.empty();
    thread_local std::vector<std::uint32_t> run;
    // Over pixels as they stand, a piece drawn from the same small row as the span above over the
    // same pixels is that piece again: what lay beneath the pieces of the repeated row is kept to
    // tell.
    thread_local std::vector<std::uint32_t> beneath;
    if (!below && s.rows > 1)
        beneath.resize(std::max(beneath.size(), std::size_t(s.small.width())));
    // The last plain pixel drawn onto `below`, and what it gives there.
    std::uint32_t plainFrom = 0, plainOnto = below.value_or(0);
    // Draws the span of a row of the whole picture at `to` that shows small row sy; `again` when
    // the span above it showed the same row over pixels as they stand.
    int x0 = 0, x1 = 0; // whole-picture columns of the span
    auto drawRow = [&](std::uint32_t* to, int sy, bool again, qsizetype stride) {
        const bool repeats = !below && sy == s.row && s.rows > 1;
        const auto* from = reinterpret_cast<const std::uint32_t*>(smallBits + sy * smallStride);
        // The small row's plain run, [first, second) of its columns, stands for the whole
        // picture's [first, second + shift).
        const auto [first, second] = s.plain.empty() ? std::pair(s.column, s.column + 1) : s.plain[std::size_t(sy)];
        // Onto one colour the pieces and the plain run cover the row: all is written, none read.
        Piece sides[2];
        const Piece *piece = sides, *end = sides + 2;
        if (found) {
            piece = pieces.pieces.data() + pieces.start[std::size_t(sy)];
            end = pieces.pieces.data() + pieces.start[std::size_t(sy) + 1];
        } else {
            sides[0] = {0, first, 0};
            sides[1] = {second + shift, width, shift};
        }
        std::uint32_t* kept = beneath.data();
        for (; piece != end; ++piece) {
            const int a = std::max(x0, piece->begin), b = std::min(x1, piece->end);
            if (a >= b)
                continue;
            std::uint32_t* d = to + (a - x0);
            const std::uint32_t* src = from + (a - piece->shift);
            const int n = b - a;
            if (copies || (piece->cover == Cover::Opaque && alpha >= 256)) {
                copySpan(d, src, n);
            } else if (below) {
                if (piece->cover == Cover::Clear)
                    fillSpan(d, n, *below);
                else
                    blendPixelsOnto(d, src, n, alpha, *below);
            } else if (!repeats) {
                blendPixels(d, src, n, alpha);
            } else {
                if (again && sameSpan(d, kept, n)) {
                    copySpan(d, reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const uchar*>(d) - stride), n);
                } else {
                    copySpan(kept, d, n);
                    blendPixels(d, src, n, alpha);
                }
                kept += n;
            }
        }
        const int a = std::max(x0, first), b = std::min(x1, second + shift);
        if (a >= b)
            return;
        std::uint32_t* d = to + (a - x0);
        const std::uint32_t pixel = from[s.column];
        if (copies || (pixel >= 0xff000000u && alpha >= 256)) {
            fillSpan(d, b - a, pixel);
        } else if (below) {
            if (pixel != plainFrom) {
                plainFrom = pixel;
                plainOnto = *below;
                blendPixels(&plainOnto, &pixel, 1, alpha);
            }
            fillSpan(d, b - a, plainOnto);
        } else if (pixel != 0) {
            run.assign(std::size_t(b - a), pixel);
            blendPixels(d, run.data(), b - a, alpha);
        }
    };
    const QRegion area = clip & target.rect() & QRect(at, QSize(width, s.height()));
    uchar* const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    // The whole picture's rows [repeatTop, repeatBottom] show the small picture's repeated row.
    const int repeatTop = at.y() + s.row, repeatBottom = repeatTop + s.rows - 1;
    for (const QRect& r : area) {
        x0 = r.left() - at.x();
        x1 = x0 + r.width();
        auto rowAt = [&](int y) { return reinterpret_cast<std::uint32_t*>(bits + y * stride) + r.left(); };
        for (int y = r.top(); y <= r.bottom();) {
            const int sy = smallRow(s, y - at.y());
            drawRow(rowAt(y), sy, false, stride);
            if (y < repeatTop || y >= repeatBottom) {
                ++y;
                continue;
            }
            // The rest of the repeated rows: onto one colour each is the span above again.
            const int last = std::min(r.bottom(), repeatBottom);
            for (++y; y <= last; ++y) {
                if (below)
                    std::memcpy(rowAt(y), rowAt(y - 1), std::size_t(r.width()) * 4);
                else
                    drawRow(rowAt(y), sy, true, stride);
            }
        }
    }
}

} // namespace ovra
