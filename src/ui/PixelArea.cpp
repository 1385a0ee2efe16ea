#include "ui/PixelArea.h"

#include <algorithm>

namespace ovra {

namespace {

// The end of the band that starts at `from`.
std::size_t bandEnd(const std::vector<QRect>& rects, std::size_t from)
{
    std::size_t end = from + 1;
    while (end < rects.size() && rects[end].top() == rects[from].top())
        ++end;
    return end;
}

bool sameSpans(const QRect* a, const QRect* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (a[i].left() != b[i].left() || a[i].right() != b[i].right())
            return false;
    return true;
}

// Appends the bands of rectangles [from, from + size) to `to`, a band joining the one before it
// when they touch and hold the same spans (as QRegion keeps them, so an area taken apart box by
// box stays short).
void appendJoined(const QRect* from, std::size_t size, std::vector<QRect>& to)
{
    std::size_t lastBand = to.size();
    while (lastBand > 0 && to[lastBand - 1].top() == to.back().top())
        --lastBand;
    for (std::size_t i = 0; i < size;) {
        std::size_t end = i + 1;
        while (end < size && from[end].top() == from[i].top())
            ++end;
        const std::size_t count = end - i;
        const std::size_t lastCount = to.size() - lastBand;
        if (lastCount == count && count > 0 && to[lastBand].bottom() + 1 == from[i].top() &&
            sameSpans(&to[lastBand], &from[i], count)) {
            for (std::size_t j = lastBand; j < to.size(); ++j)
                to[j].setBottom(from[i].bottom());
        } else {
            lastBand = to.size();
            to.insert(to.end(), from + i, from + end);
        }
        i = end;
    }
}

} // namespace

QRegion bandedRegion(const std::vector<QRect>& rects)
{
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region;
}

PixelArea::PixelArea(const QRegion& region) : rects_(region.begin(), region.end()) {}

QRegion PixelArea::region() const { return bandedRegion(rects_); }

QRegion PixelArea::takeWithin(const QRect& box)
{
    if (rects_.empty() || box.isEmpty())
        return {};
    // The bands the box's rows cross. Bands lie in order and apart, so both ends are sorted.
    const auto first = std::partition_point(rects_.begin(), rects_.end(),
                                            [&](const QRect& r) { return r.bottom() < box.top(); });
    const auto last = std::partition_point(first, rects_.end(), [&](const QRect& r) { return r.top() <= box.bottom(); });
    // Scratch kept between calls: a frame takes hundreds of boxes.
    thread_local std::vector<QRect> taken, rest, joined;
    taken.clear();
    for (auto it = first; it != last; ++it) {
        const int left = std::max(it->left(), box.left()), right = std::min(it->right(), box.right());
        if (left <= right)
            taken.emplace_back(QPoint(left, std::max(it->top(), box.top())),
                               QPoint(right, std::min(it->bottom(), box.bottom())));
    }
    if (taken.empty())
        return {};

    // Those bands again without the box: each split into the rows above it, beside it and below it.
    std::size_t from = std::size_t(first - rects_.begin());
    std::size_t to = std::size_t(last - rects_.begin());
    rest.clear();
    for (std::size_t i = from; i < to;) {
        const std::size_t end = bandEnd(rects_, i);
        const int top = rects_[i].top(), bottom = rects_[i].bottom();
        if (top < box.top())
            for (std::size_t j = i; j < end; ++j)
                rest.emplace_back(QPoint(rects_[j].left(), top), QPoint(rects_[j].right(), box.top() - 1));
        const int midTop = std::max(top, box.top()), midBottom = std::min(bottom, box.bottom());
        for (std::size_t j = i; j < end; ++j) {
            const QRect& r = rects_[j];
            if (r.left() < box.left())
                rest.emplace_back(QPoint(r.left(), midTop), QPoint(std::min(r.right(), box.left() - 1), midBottom));
            if (r.right() > box.right())
                rest.emplace_back(QPoint(std::max(r.left(), box.right() + 1), midTop), QPoint(r.right(), midBottom));
        }
        if (bottom > box.bottom())
            for (std::size_t j = i; j < end; ++j)
                rest.emplace_back(QPoint(rects_[j].left(), box.bottom() + 1), QPoint(rects_[j].right(), bottom));
        i = end;
    }

    // Rejoined with the bands either side, which may now hold the same spans.
    joined.clear();
    if (from > 0) {
        std::size_t before = from - 1;
        while (before > 0 && rects_[before - 1].top() == rects_[from - 1].top())
            --before;
        joined.assign(rects_.begin() + std::ptrdiff_t(before), rects_.begin() + std::ptrdiff_t(from));
        from = before;
    }
    appendJoined(rest.data(), rest.size(), joined);
    if (to < rects_.size()) {
        const std::size_t after = bandEnd(rects_, to);
        appendJoined(rects_.data() + to, after - to, joined);
        to = after;
    }
    const std::size_t replaced = to - from;
    if (joined.size() > replaced)
        rects_.insert(rects_.begin() + std::ptrdiff_t(to), joined.size() - replaced, QRect());
    else
        rects_.erase(rects_.begin() + std::ptrdiff_t(from + joined.size()), rects_.begin() + std::ptrdiff_t(to));
    std::copy(joined.begin(), joined.end(), rects_.begin() + std::ptrdiff_t(from));
    return bandedRegion(taken);
}

QRegion PixelArea::takeWithin(const QRegion& within)
{
    if (within.rectCount() <= 1)
        return takeWithin(within.boundingRect());
    QRegion taken;
    for (const QRect& r : within)
        if (QRegion part = takeWithin(r); !part.isEmpty())
            taken += part;
    return taken;
}

} // namespace ovra
