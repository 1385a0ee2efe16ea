// The layouts recently made, which measuring and drawing share.
#include "ui/Text.h"

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ovra {

namespace {

// Whether two texts in their styles break, shrink and truncate alike: the same characters in the
// same fonts and tracking under the same limits (fills, decorations and alignment may differ).
bool laysOutAlike(const AttributedText& a, const TextStyle& as, const AttributedText& b, const TextStyle& bs)
{
    if (!(as.font == bs.font && as.lineLimit == bs.lineLimit && as.truncation == bs.truncation &&
          as.lineSpacing == bs.lineSpacing && as.tracking == bs.tracking && as.minimumScale == bs.minimumScale &&
          as.textCase == bs.textCase))
        return false;
    const auto& ra = a.runs();
    const auto& rb = b.runs();
    if (ra.size() != rb.size())
        return false;
    for (std::size_t i = 0; i < ra.size(); ++i)
        if (ra[i].text != rb[i].text || ra[i].attributes.font != rb[i].attributes.font ||
            ra[i].attributes.tracking != rb[i].attributes.tracking)
            return false;
    return true;
}

// Recent layouts: a view tree rebuilt every second measures the same texts again (a month of day
// numbers, clocks, rows), shaping them is most of a layout pass, and the layers draw the very
// layouts the views measured.
class LayoutCache {
public:
    using Shared = std::shared_ptr<const TextLayout>;

    Shared get(const AttributedText& text, const TextStyle& style, std::optional<double> width)
    {
        return get(hash(text, style, width), text, style, width);
    }

private:
    Shared get(std::size_t key, const AttributedText& text, const TextStyle& style, std::optional<double> width)
    {
        if (Shared hit = find(key, text, style, width))
            return hit;
        Shared made;
        std::size_t naturalKey = 0;
        if (width) {
            // A width the text fits in lays it out as the unbounded layout does; a width a little
            // narrower than the last one keeps its lines (a row measured, then placed at its own
            // rounded width).
            naturalKey = hash(text, style, std::nullopt);
            Shared natural = get(naturalKey, text, style, std::nullopt);
            if (natural->standsForWidth(*width))
                made = std::move(natural);
            else if (Shared wider = lastBounded(naturalKey, text, style); wider && wider->standsForWidth(*width))
                made = std::move(wider);
        }
        const bool reused = made != nullptr;
        if (!made) {
            // The same text laid out in a style that only fills or decorates it otherwise (a task
            // struck through as it is ticked) keeps its lines.
            if (Shared shaped = findLaidOutAlike(key, text, style, width))
                made = std::make_shared<const TextLayout>(*shaped, text, style);
            else
                made = std::make_shared<const TextLayout>(text, style, width);
        }
        std::lock_guard hold(lock_);
        if (Shared raced = findLocked(key, text, style, width))
            return raced;
        if (width && !reused && !made->isTruncated()) {
            if (bounded_.size() >= capacity)
                bounded_.clear();
            bounded_[naturalKey] = made;
        }
        entries_.push_front({key, text, style, width, made});
        index_.emplace(key, entries_.begin());
        if (entries_.size() > capacity) {
            auto [a, b] = index_.equal_range(entries_.back().key);
            for (auto it = a; it != b; ++it)
                if (it->second == std::prev(entries_.end())) {
                    index_.erase(it);
                    break;
                }
            entries_.pop_back();
        }
        return made;
    }

    static constexpr std::size_t capacity = 4096;
    struct Entry {
        std::size_t key;
        AttributedText text;
        TextStyle style;
        std::optional<double> width;
        Shared layout;
    };

    Shared find(std::size_t key, const AttributedText& text, const TextStyle& style, std::optional<double> width)
    {
        std::lock_guard hold(lock_);
        return findLocked(key, text, style, width);
    }

    Shared lastBounded(std::size_t naturalKey, const AttributedText& text, const TextStyle& style)
    {
        std::lock_guard hold(lock_);
        auto it = bounded_.find(naturalKey);
        if (it == bounded_.end() || !(it->second->style() == style && it->second->attributedText() == text))
            return nullptr;
        return it->second;
    }

    Shared findLaidOutAlike(std::size_t key, const AttributedText& text, const TextStyle& style,
                            std::optional<double> width)
    {
        std::lock_guard hold(lock_);
        auto [first, last] = index_.equal_range(key);
        for (auto it = first; it != last; ++it) {
            Entry& e = *it->second;
            if (e.width == width && laysOutAlike(e.text, e.style, text, style))
                return e.layout;
        }
        return nullptr;
    }

    Shared findLocked(std::size_t key, const AttributedText& text, const TextStyle& style, std::optional<double> width)
    {
        auto [first, last] = index_.equal_range(key);
        for (auto it = first; it != last; ++it) {
            Entry& e = *it->second;
            if (e.width == width && e.style == style && e.text == text) {
                entries_.splice(entries_.begin(), entries_, it->second);
                return entries_.front().layout;
            }
        }
        return nullptr;
    }

    static std::size_t hash(const AttributedText& text, const TextStyle& style, std::optional<double> width)
    {
        std::size_t h = std::hash<double>()(width.value_or(-1)) ^ (std::hash<double>()(style.font.size) << 1);
        for (const TextRun& run : text.runs())
            h = h * 1099511628211ull ^ std::hash<std::string>()(run.text);
        return h ^ (std::size_t(style.lineLimit.value_or(-1)) << 7);
    }
    std::mutex lock_;
    std::list<Entry> entries_; // most recent first
    std::unordered_multimap<std::size_t, std::list<Entry>::iterator> index_;
    std::unordered_map<std::size_t, Shared> bounded_; // per text and style, its last layout at a width
};

LayoutCache& layoutCache()
{
    static LayoutCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const TextLayout> sharedTextLayout(const AttributedText& text, const TextStyle& style,
                                                   std::optional<double> width)
{
    return layoutCache().get(text, style, width);
}

Size measureText(const AttributedText& text, const TextStyle& style, std::optional<double> width)
{
    return sharedTextLayout(text, style, width)->size();
}

double measureFirstBaseline(const AttributedText& text, const TextStyle& style, std::optional<double> width)
{
    return sharedTextLayout(text, style, width)->firstBaseline();
}

Size measureText(const std::string& text, const TextStyle& style, std::optional<double> width)
{
    return measureText(AttributedText(text), style, width);
}

} // namespace ovra
