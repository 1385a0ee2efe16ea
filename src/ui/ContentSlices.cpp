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
        const bool before = i > 0 && mixed(i - 1), after = mixed(i + 1);
        const bool between = i > 0 && i + 1 < runs.size() && runs[i - 1].cover != Cover::Clear &&
                             runs[i + 1].cover != Cover::Clear;
        if ((run.cover == Cover::Clear && !clearToo) ? between : (before || after))
            run.cover = Cover::Mixed;
    }
    const std::size_t first = pieces.size();
    for (const Piece& run : runs) {
        if (run.cover == Cover::Clear && !clearToo)
            continue;
        if (pieces.size() > first && pieces.back().cover == Cover::Mixed && run.cover == Cover::Mixed &&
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
    // Over pixels as they stand, the first of the repeated rows notes what it drew (at, n pixels
    // in from the span's start, from src) and what lay beneath what it blended: a row below it
    // over the same pixels is that row again.
    struct Drawn {
        int at = 0, n = 0;
        const std::uint32_t* src = nullptr; // blended from, or null when nothing is read
    };
    thread_local std::vector<Drawn> drawn;
    thread_local std::vector<std::uint32_t> beneath;
    const bool notes = !below && s.rows > 1;
    if (notes)
        beneath.resize(std::max(beneath.size(), std::size_t(width)));
    // The last plain pixel drawn onto `below`, and what it gives there.
    std::uint32_t plainFrom = 0, plainOnto = below.value_or(0);
    int x0 = 0, x1 = 0; // whole-picture columns of the span
    Piece sides[2]; // without pieces found, the row's sides
    // Draws the span of a row of the whole picture at `to` that shows small row sy, noting what it
    // draws when `noting`.
    auto drawRow = [&](std::uint32_t* to, int sy, bool noting) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(smallBits + sy * smallStride);
        std::uint32_t* kept = beneath.data();
        auto blended = [&](std::uint32_t* d, const std::uint32_t* src, int n) {
            if (noting) {
                drawn.push_back({int(d - to), n, src});
                copySpan(kept, d, n);
                kept += n;
            }
            blendPixels(d, src, n, alpha);
        };
        // The small row's plain run, [first, second) of its columns, stands for the whole
        // picture's [first, second + shift).
        const auto [first, second] = s.plain.empty() ? std::pair(s.column, s.column + 1) : s.plain[std::size_t(sy)];
        // Onto one colour the pieces and the plain run cover the row: all is written, none read.
        const Piece *piece = sides, *end = sides + 2;
        if (found) {
            piece = pieces.pieces.data() + pieces.start[std::size_t(sy)];
            end = pieces.pieces.data() + pieces.start[std::size_t(sy) + 1];
        } else {
            sides[0] = {0, first, 0};
            sides[1] = {second + shift, width, shift};
        }
        for (; piece != end; ++piece) {
            const int a = std::max(x0, piece->begin), b = std::min(x1, piece->end);
            if (a >= b)
                continue;
            std::uint32_t* d = to + (a - x0);
            const std::uint32_t* src = from + (a - piece->shift);
            const int n = b - a;
            if (copies || (piece->cover == Cover::Opaque && alpha >= 256)) {
                copySpan(d, src, n);
                if (noting)
                    drawn.push_back({a - x0, n});
            } else if (!below) {
                blended(d, src, n);
            } else if (piece->cover == Cover::Clear) {
                fillSpan(d, n, *below);
            } else {
                blendPixelsOnto(d, src, n, alpha, *below);
            }
        }
        const int a = std::max(x0, first), b = std::min(x1, second + shift);
        if (a >= b)
            return;
        std::uint32_t* d = to + (a - x0);
        const std::uint32_t pixel = from[s.column];
        if (copies || (pixel >= 0xff000000u && alpha >= 256)) {
            fillSpan(d, b - a, pixel);
            if (noting)
                drawn.push_back({a - x0, b - a});
        } else if (below) {
            if (pixel != plainFrom) {
                plainFrom = pixel;
                plainOnto = *below;
                blendPixels(&plainOnto, &pixel, 1, alpha);
            }
            fillSpan(d, b - a, plainOnto);
        } else if (pixel != 0) {
            run.assign(std::size_t(b - a), pixel);
            blended(d, run.data(), b - a);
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
        const std::size_t bytes = std::size_t(r.width()) * 4;
        uchar* line = bits + r.top() * stride + std::size_t(r.left()) * 4; // the span of row y
        for (int y = r.top(); y <= r.bottom();) {
            const int sy = smallRow(s, y - at.y());
            const bool repeated = y >= repeatTop && y < repeatBottom;
            drawn.clear();
            drawRow(reinterpret_cast<std::uint32_t*>(line), sy, repeated && notes);
            ++y;
            line += stride;
            if (!repeated)
                continue;
            // The rest of the repeated rows: onto one colour each is the span above again; over
            // pixels as they stand, so is what it drew over the same pixels.
            for (const int last = std::min(r.bottom(), repeatBottom); y <= last; ++y, line += stride) {
                if (below) {
                    std::memcpy(line, line - stride, bytes);
                    continue;
                }
                auto* to = reinterpret_cast<std::uint32_t*>(line);
                const auto* up = reinterpret_cast<const std::uint32_t*>(line - stride);
                std::uint32_t* kept = beneath.data();
                for (const Drawn& p : drawn) {
                    std::uint32_t* d = to + p.at;
                    if (!p.src || sameSpan(d, kept, p.n)) {
                        copySpan(d, up + p.at, p.n);
                    } else {
                        copySpan(kept, d, p.n);
                        blendPixels(d, p.src, p.n, alpha);
                    }
                    if (p.src)
                        kept += p.n;
                }
            }
        }
    }
}

} // namespace ovra
