#include "ui/DamageTracker.h"

#include "ui/Layer.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace ovra {

namespace {

// Many small rectangles cost more to clip and flush than their bounding box.
constexpr int maxDamageRects = 512;

bool sameOwner(const std::weak_ptr<const Layer>& a, const std::weak_ptr<const Layer>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

bool sameContents(const LayerState& a, const LayerState& b)
{
    return a.bounds.width == b.bounds.width && a.bounds.height == b.bounds.height && a.cornerRadius == b.cornerRadius &&
           a.borderWidth == b.borderWidth && a.borderColor == b.borderColor && a.backgroundColor == b.backgroundColor &&
           a.blurRadius == b.blurRadius && a.shadowOpacity == b.shadowOpacity && a.shadowRadius == b.shadowRadius &&
           a.shadowOffset == b.shadowOffset && a.shadowColor == b.shadowColor && a.extra == b.extra;
}

bool sameDrawing(const DrawnLayer& a, const DrawnLayer& b)
{
    return sameOwner(a.layer, b.layer) && !a.alwaysChanged && !b.alwaysChanged && a.rect == b.rect &&
           a.device == b.device && a.opacity == b.opacity && a.order == b.order && a.blend == b.blend &&
           a.contentVersion == b.contentVersion && a.maskVersion == b.maskVersion && a.group == b.group &&
           sameContents(a.state, b.state);
}

// The same layer landing where it landed, drawn with the same opacity, order and blending (what
// it draws may differ).
bool samePlace(const DrawnLayer& a, const DrawnLayer& b)
{
    return sameOwner(a.layer, b.layer) && !a.alwaysChanged && !b.alwaysChanged && a.rect == b.rect &&
           a.device == b.device && a.opacity == b.opacity && a.order == b.order && a.blend == b.blend &&
           a.group == b.group && a.reads == b.reads;
}

} // namespace

void DamageTracker::begin(QSize target, double scale, bool full)
{
    static std::atomic<std::uint64_t> frames{0};
    full_ = full || target != size_ || scale != scale_;
    size_ = target;
    scale_ = scale;
    current_.clear();
    frame_ = ++frames;
}

void DamageTracker::record(const Layer* layer, DrawnLayer drawn) { current_[layer] = std::move(drawn); }

bool DamageTracker::carry(const Layer* layer, int shift)
{
    auto node = previous_.extract(layer);
    if (node.empty())
        return false;
    node.mapped().sequence += shift;
    node.mapped().carried = true;
    current_.insert(std::move(node));
    return true;
}

QRegion DamageTracker::finish()
{
    QRect all(QPoint(0, 0), size_);
    QRegion damage;
    stale_.clear();
    whole_ = full_;
    if (full_) {
        damage = all;
    } else {
        // Each change with its place in drawing order (a layer gone counts as drawn first).
        std::vector<std::pair<int, QRect>> changes;
        struct Material {
            const Layer* layer;
            const DrawnLayer* drawn;
            bool changed;
        };
        std::vector<Material> materials;
        for (auto& [layer, now] : current_) {
            if (now.carried) {
                if (!now.reads.isEmpty())
                    materials.push_back({layer, &now, false});
                continue;
            }
            auto old = previous_.find(layer);
            bool changed = old == previous_.end() || !sameDrawing(old->second, now);
            if (old == previous_.end()) {
                if (!now.insideCompared)
                    changes.emplace_back(now.sequence, now.rect);
            } else if (now.changedPart && samePlace(old->second, now)) {
                // Compared pixel for pixel (its own drawing and its sublayers' alike).
                if (!now.changedPart->isEmpty())
                    changes.emplace_back(now.sequence, *now.changedPart);
            } else if ((changed || now.changedPart) && !now.insideCompared) {
                changes.emplace_back(now.sequence, now.rect);
                changes.emplace_back(now.sequence, old->second.rect);
            }
            if (!now.reads.isEmpty())
                materials.push_back({layer, &now, changed || old->second.reads != now.reads});
        }
        for (auto& [layer, old] : previous_)
            if (!current_.count(layer))
                changes.emplace_back(-1, old.rect);
        for (auto& change : changes)
            damage += change.second;
        std::sort(materials.begin(), materials.end(),
                  [](const Material& a, const Material& b) { return a.drawn->sequence < b.drawn->sequence; });
        QRegion refreshed; // what fresh backdrops of earlier materials cover
        for (const Material& m : materials) {
            QRect reads = m.drawn->reads & all;
            bool stale = m.changed || refreshed.intersects(reads);
            for (auto it = changes.begin(); !stale && it != changes.end(); ++it)
                stale = it->first < m.drawn->sequence && it->second.intersects(reads);
            if (stale) {
                stale_.insert(m.layer);
                damage += reads;
                refreshed += m.drawn->rect;
            }
        }
        damage &= all;
        if (damage.rectCount() > maxDamageRects)
            damage = damage.boundingRect();
        whole_ = damage == QRegion(all);
    }
    previous_.swap(current_);
    current_.clear();
    previousFrame_ = frame_;
    return damage;
}

const DrawnLayer* DamageTracker::drawn(const Layer* layer) const
{
    auto it = previous_.find(layer);
    return it == previous_.end() ? nullptr : &it->second;
}

} // namespace ovra
