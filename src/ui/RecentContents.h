#pragma once

// Leaf contents drawn by recent frames (internal to the toolkit).

#include "ui/CompositorImpl.h"

#include <deque>
#include <unordered_map>

namespace ovra {

// Leaf layers whose contents recent frames drew (any compositor on the main thread): a layer
// shown again alike (a view tree built afresh, a window opened again, a row scrolled back into
// view) takes their pixels. Only layers with a drawing signature (text, plain shape layers) are
// kept: theirs are drawn again most often (labels, chips, ticks of rows built anew), and keeping few
// layers alive keeps the heap from fragmenting around them. Kept
// first in, first out, within a count and a number of pixel bytes.
class RecentContents {
public:
    const Layer* twin(const Layer& l, const LayerState& s, std::size_t key, double scale) const
    {
        if (!onGuiThread())
            return nullptr;
        auto [first, last] = byKey_.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (twinOf(*it->second, l, s, scale))
                return it->second;
        return nullptr;
    }

    // `signature` is the layer's drawingSignature.
    void keep(const Layer& l, std::size_t key, std::size_t signature)
    {
        if (!l.sublayers().empty() || l.hasAnimations() || signature == 0 || !onGuiThread())
            return;
        const qsizetype bytes = l.cache().contents.sizeInBytes();
        if (bytes > maxBytes / 8)
            return;
        kept_.push_back({key, const_cast<Layer&>(l).shared_from_this(), bytes});
        byKey_.emplace(key, kept_.back().layer.get());
        bytes_ += bytes;
        while (kept_.size() > maxCount || bytes_ > maxBytes) {
            Entry& oldest = kept_.front();
            auto [first, last] = byKey_.equal_range(oldest.key);
            for (auto it = first; it != last; ++it)
                if (it->second == oldest.layer.get()) {
                    byKey_.erase(it);
                    break;
                }
            bytes_ -= oldest.bytes;
            kept_.pop_front();
        }
    }

    void clear()
    {
        kept_.clear();
        byKey_.clear();
        bytes_ = 0;
    }

    // Lets go of layers that animate: one taken out of its tree while it animates must go with
    // it, so its transaction's completion comes when it would.
    void dropAnimating()
    {
        if (!onGuiThread() || std::none_of(kept_.begin(), kept_.end(), [](const Entry& e) { return e.layer->hasAnimations(); }))
            return;
        std::erase_if(kept_, [this](const Entry& e) {
            if (!e.layer->hasAnimations())
                return false;
            bytes_ -= e.bytes;
            return true;
        });
        byKey_.clear();
        for (const Entry& e : kept_)
            byKey_.emplace(e.key, e.layer.get());
    }

private:
    static constexpr size_t maxCount = 2048;
    static constexpr qsizetype maxBytes = 32 * 1024 * 1024;
    struct Entry {
        std::size_t key;
        LayerRef layer;
        qsizetype bytes;
    };
    std::deque<Entry> kept_;
    std::unordered_multimap<std::size_t, const Layer*> byKey_;
    qsizetype bytes_ = 0;
};


// Never destroyed: the layers it keeps may outlive the application's objects at exit.
RecentContents& recentlyDrawn();

} // namespace ovra
