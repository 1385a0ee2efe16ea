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

// Pieces of one kind shorter than this between two mixed ones are blended with them: drawing a
// piece apart costs more than blending a few pixels.
constexpr int shortestPiece = 4;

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

// Appends the pieces of a row's columns [a, b), shown `shift` columns right in the whole picture.
void addPieces(std::vector<Piece>& pieces, const std::uint32_t* line, int a, int b, int shift)
{
    const std::size_t first = pieces.size();
    for (int x = a; x < b;) {
        const Cover cover = coverOf(line[x]);
        int end = x + 1;
        while (end < b && coverOf(line[end]) == cover)
            ++end;
        pieces.push_back({x + shift, end + shift, shift, cover});
        x = end;
    }
    std::size_t kept = first;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        const Piece p = pieces[i];
        const bool between = p.end - p.begin < shortestPiece && i + 1 < pieces.size() &&
                             pieces[i + 1].cover == Cover::Mixed;
        if (kept > first && pieces[kept - 1].cover == Cover::Mixed && (p.cover == Cover::Mixed || between)) {
            pieces[kept - 1].end = p.end;
            continue;
        }
        pieces[kept++] = p;
    }
    pieces.resize(kept);
}

void fillSpan(std::uint32_t* d, int n, std::uint32_t pixel)
{
    if (n < shortSpan)
        std::fill_n(d, n, pixel);
    else
        fillRowPixels(d, n, pixel);
}

} // namespace

void findPlainRuns(ContentSlices& s)
{
    const int w = s.small.width();
    s.plain.resize(std::size_t(s.small.height()));
    s.pieces.clear();
    s.pieceStart.assign(1, 0);
    s.clearStart.clear();
    std::vector<Piece> row;
    for (int y = 0; y < s.small.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(y));
        const std::uint32_t pixel = line[s.column];
        int a = s.column, b = s.column + 1;
        while (a > 0 && line[a - 1] == pixel)
            --a;
        while (b < w && line[b] == pixel)
            ++b;
        s.plain[std::size_t(y)] = {a, b};
        row.clear();
        addPieces(row, line, 0, a, 0);
        addPieces(row, line, b, w, s.columns - 1);
        const auto clear = std::stable_partition(row.begin(), row.end(),
                                                 [](const Piece& p) { return p.cover != Cover::Clear; });
        s.clearStart.push_back(int(s.pieces.size() + std::size_t(clear - row.begin())));
        s.pieces.insert(s.pieces.end(), row.begin(), row.end());
        s.pieceStart.push_back(int(s.pieces.size()));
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
    thread_local std::vector<std::uint32_t> run;
    // The last plain pixel drawn onto `below`, and what it gives there.
    std::uint32_t plainFrom = 0, plainOnto = below.value_or(0);
    // n pixels of a piece of the small picture, from src, drawn at d.
    auto draw = [&](Cover cover, std::uint32_t* d, const std::uint32_t* src, int n) {
        if (copies || (cover == Cover::Opaque && alpha >= 256))
            std::memcpy(d, src, std::size_t(n) * 4);
        else if (cover == Cover::Clear) {
            if (below)
                fillSpan(d, n, *below);
        } else if (below)
            blendPixelsOnto(d, src, n, alpha, *below);
        else
            blendPixels(d, src, n, alpha);
    };
    const QRegion area = clip & target.rect() & QRect(at, QSize(width, s.height()));
    uchar* const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    // Over pixels as they stand, a piece drawn from the same small row as the span above over the
    // same pixels is that piece again: what lay beneath the pieces of the repeated row is kept to
    // tell.
    thread_local std::vector<std::uint32_t> beneath;
    if (!below && s.rows > 1)
        beneath.resize(std::max(beneath.size(), std::size_t(s.small.width())));
    for (const QRect& r : area) {
        int above = -1; // the small row the span above was drawn from
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* to = reinterpret_cast<std::uint32_t*>(bits + y * stride) + r.left();
            const int sy = smallRow(s, y - at.y());
            const bool again = sy == above;
            // Onto one colour, a span drawn from the same small row as the span above is that span
            // again (the repeated rows of the middle).
            if (again && below) {
                std::memcpy(to, bits + (y - 1) * stride + std::size_t(r.left()) * 4, std::size_t(r.width()) * 4);
                continue;
            }
            above = sy;
            const bool repeats = !below && sy == s.row && s.rows > 1;
            const int x0 = r.left() - at.x(), x1 = x0 + r.width(); // whole-picture columns of this span
            const auto* from = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(sy));
            // The small row's plain run, [first, second) of its columns, stands for the whole
            // picture's [first, second + shift).
            const auto [first, second] = s.plain.empty() ? std::pair(s.column, s.column + 1) : s.plain[std::size_t(sy)];
            // The pieces cover the rest of the row, so onto one colour all is written and none
            // read; over pixels as they stand, clear pieces leave them.
            Piece whole[2];
            const Piece *piece = whole, *end = whole + 2;
            if (s.pieceStart.empty()) {
                whole[0] = {0, first, 0};
                whole[1] = {second + shift, width, shift};
            } else {
                piece = s.pieces.data() + s.pieceStart[std::size_t(sy)];
                end = s.pieces.data() + (below ? s.pieceStart[std::size_t(sy) + 1] : s.clearStart[std::size_t(sy)]);
            }
            std::uint32_t* kept = beneath.data();
            for (; piece != end; ++piece) {
                const int a = std::max(x0, piece->begin), b = std::min(x1, piece->end);
                if (a >= b)
                    continue;
                std::uint32_t* d = to + (a - x0);
                const std::uint32_t* src = from + (a - piece->shift);
                const int n = b - a;
                if (!repeats || (piece->cover == Cover::Opaque && alpha >= 256)) {
                    draw(piece->cover, d, src, n);
                    continue;
                }
                if (again && std::equal(d, d + n, kept)) {
                    std::memcpy(d, reinterpret_cast<const uchar*>(d) - stride, std::size_t(n) * 4);
                } else {
                    std::copy_n(d, n, kept);
                    blendPixels(d, src, n, alpha);
                }
                kept += n;
            }
            const int a = std::max(x0, first), b = std::min(x1, second + shift);
            if (a >= b)
                continue;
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
        }
    }
}

} // namespace ovra
