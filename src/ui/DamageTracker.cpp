#include "ui/DamageTracker.h"

#include "ui/Layer.h"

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

} // namespace

void DamageTracker::begin(QSize target, double scale, bool full)
{
    full_ = full || target != size_ || scale != scale_;
    size_ = target;
    scale_ = scale;
    current_.clear();
}

void DamageTracker::record(const Layer* layer, DrawnLayer drawn) { current_[layer] = std::move(drawn); }

QRegion DamageTracker::finish()
{
    QRect all(QPoint(0, 0), size_);
    QRegion damage;
    if (full_) {
        damage = all;
    } else {
        for (auto& [layer, now] : current_) {
            auto old = previous_.find(layer);
            if (old == previous_.end()) {
                damage += now.rect;
            } else if (!sameDrawing(old->second, now)) {
                damage += now.rect;
                damage += old->second.rect;
            }
        }
        for (auto& [layer, old] : previous_)
            if (!current_.count(layer))
                damage += old.rect;
        damage &= all;
        if (damage.rectCount() > maxDamageRects)
            damage = damage.boundingRect();
    }
    previous_.swap(current_);
    current_.clear();
    return damage;
}

const DrawnLayer* DamageTracker::drawn(const Layer* layer) const
{
    auto it = previous_.find(layer);
    return it == previous_.end() ? nullptr : &it->second;
}

} // namespace ovra
