/*
 * Turns a layer's values into something key paths can reach: a path names a field of the state,
 * part of one, or an entry in the sorted table of kind-specific properties. Reads and writes try
 * the built-in paths first and fall back to that table, so an entry under a built-in name would
 * never be reached. Writes are strict about type and report failure without changing anything. The
 * table is kept in key order by its insertions, which its equality relies on. The separate scale,
 * rotation and translation components stay apart from the stored matrix until they are combined
 * for placement.
 */
#include "ui/LayerState.h"

#include <algorithm>

namespace ovra {

namespace {

// The order the table is sorted in. Insertions search with it, so changing it means changing both
// of them together.
bool keyBefore(const LayerProperties::value_type& item, std::string_view key) { return item.first < key; }

// A kind's keys mostly differ in length or in their first or last letter, looked at before the
// bytes are compared.
bool sameKey(std::string_view a, std::string_view b)
{
    // The empty test comes before front() and back(), which must not be called on an empty view.
    return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a.back() == b.back() && a == b));
}

// Succeeds only when the value holds exactly T, with no conversion. On a mismatch the field keeps
// its old value, which lets callers return the result directly.
template <class T>
bool assign(T& field, const AnimatableValue& v)
{
    if (auto* p = std::get_if<T>(&v)) {
        field = *p;
        return true;
    }
    return false;
}

} // namespace

// Items may come in any order, since each is inserted at its sorted place. With a repeated key the
// first one wins: {"a", 1}, {"a", 2} keeps 1.
LayerProperties::LayerProperties(std::initializer_list<value_type> items)
{
    items_.reserve(items.size());
    for (const value_type& item : items)
        add(item);
}

// A straight scan that doesn't depend on the order; a missing key gives the end iterator.
LayerProperties::iterator LayerProperties::find(std::string_view key)
{
    return std::find_if(items_.begin(), items_.end(), [key](const value_type& item) { return sameKey(item.first, key); });
}

LayerProperties::const_iterator LayerProperties::find(std::string_view key) const
{
    return std::find_if(items_.begin(), items_.end(), [key](const value_type& item) { return sameKey(item.first, key); });
}

// Compares position by position. That is enough because both tables are sorted by key, so the
// order in which entries were added doesn't matter.
bool operator==(const LayerProperties& a, const LayerProperties& b)
{
    return std::equal(a.items_.begin(), a.items_.end(), b.items_.begin(), b.items_.end(),
                      [](const LayerProperties::value_type& x, const LayerProperties::value_type& y) {
                          return sameKey(x.first, y.first) && x.second == y.second;
                      });
}

// Adds a default value when the key is missing, so looking up an unknown key here changes the
// table; `find` doesn't.
AnimatableValue& LayerProperties::operator[](std::string_view key)
{
    auto at = std::lower_bound(items_.begin(), items_.end(), key, keyBefore);
    if (at == items_.end() || at->first != key)
        at = items_.insert(at, {std::string(key), AnimatableValue{}});
    return at->second;
}

// Merges without overwriting: keys already here keep their values. An empty table copies the other
// whole, which is already sorted and free of duplicates.
void LayerProperties::insert(const LayerProperties& other)
{
    if (items_.empty()) {
        items_ = other.items_;
        return;
    }
    for (const value_type& item : other.items_)
        add(item);
}

void LayerProperties::add(const value_type& item)
{
    auto at = std::lower_bound(items_.begin(), items_.end(), std::string_view(item.first), keyBefore);
    if (at == items_.end() || at->first != item.first)
        items_.insert(at, item);
}

Transform3D LayerState::effectiveTransform() const
{
    // With every component neutral the matrix is returned exactly as stored. isUntransformed tests
    // these same seven components, so a new one has to be added in both places.
    if (scaleX == 1 && scaleY == 1 && rotationX == 0 && rotationY == 0 && rotationZ == 0 && translationX == 0 && translationY == 0)
        return transform;
    Transform3D t = Transform3D::scale(scaleX, scaleY);
    if (rotationX != 0)
        t = t.rotated(rotationX, 1, 0, 0);
    if (rotationY != 0)
        t = t.rotated(rotationY, 0, 1, 0);
    if (rotationZ != 0)
        t = t.rotated(rotationZ, 0, 0, 1);
    // Translation comes after scale, so it isn't scaled itself: with scaleX 2 and translationX 10,
    // x = 3 lands on 2 × 3 + 10 = 16. The stored matrix applies last, to that result.
    return t.translated(translationX, translationY).concat(transform);
}

std::optional<AnimatableValue> LayerState::get(std::string_view k) const
{
    if (k == "bounds") return bounds;
    if (k == "bounds.size") return bounds.size();
    if (k == "bounds.origin") return bounds.origin();
    if (k == "position") return position;
    if (k == "position.x") return position.x;
    if (k == "position.y") return position.y;
    if (k == "anchorPoint") return anchorPoint;
    if (k == "zPosition") return zPosition;
    if (k == "transform") return transform;
    if (k == "sublayerTransform") return sublayerTransform;
    // Read straight from the matrix's translation row, unlike "transform.translation.x", which has
    // a field of its own beside the matrix.
    if (k == "sublayerTransform.translation.x") return sublayerTransform.m[3][0];
    if (k == "sublayerTransform.translation.y") return sublayerTransform.m[3][1];
    if (k == "opacity") return opacity;
    if (k == "cornerRadius") return cornerRadius;
    if (k == "borderWidth") return borderWidth;
    if (k == "borderColor") return borderColor;
    if (k == "backgroundColor") return backgroundColor;
    if (k == "shadowColor") return shadowColor;
    if (k == "shadowOpacity") return shadowOpacity;
    if (k == "shadowRadius") return shadowRadius;
    if (k == "shadowOffset") return shadowOffset;
    if (k == "filters.blur" || k == "blurRadius") return blurRadius;
    if (k == "filters.brightness") return brightness;
    if (k == "filters.saturation") return saturation;
    // Reads the X factor alone: with factors 2 and 3 it gives 2.
    if (k == "transform.scale") return scaleX;
    if (k == "transform.scale.x") return scaleX;
    if (k == "transform.scale.y") return scaleY;
    if (k == "transform.rotation.x") return rotationX;
    if (k == "transform.rotation.y") return rotationY;
    if (k == "transform.rotation" || k == "transform.rotation.z") return rotationZ;
    if (k == "transform.translation.x") return translationX;
    if (k == "transform.translation.y") return translationY;
    if (k == "transform.translation") return Point{translationX, translationY};
    if (auto it = extra.find(k); it != extra.end())
        return it->second;
    return std::nullopt;
}

// Accepts the same paths as `get`, with the same value types. False means an unknown path or a
// wrong type, and the state is then untouched.
bool LayerState::set(std::string_view k, const AnimatableValue& v)
{
    if (k == "bounds") return assign(bounds, v);
    if (k == "bounds.size") {
        // Goes through a local so a wrong type changes nothing. The origin stays: bounds at (10,
        // 20) sized 100 × 50, given 30 × 40, remain at (10, 20).
        Size s;
        if (!assign(s, v)) return false;
        bounds.width = s.width;
        bounds.height = s.height;
        return true;
    }
    if (k == "bounds.origin") {
        Point p;
        if (!assign(p, v)) return false;
        bounds.x = p.x;
        bounds.y = p.y;
        return true;
    }
    if (k == "position") return assign(position, v);
    if (k == "position.x") return assign(position.x, v);
    if (k == "position.y") return assign(position.y, v);
    if (k == "anchorPoint") return assign(anchorPoint, v);
    if (k == "zPosition") return assign(zPosition, v);
    if (k == "transform") return assign(transform, v);
    if (k == "sublayerTransform") return assign(sublayerTransform, v);
    if (k == "sublayerTransform.translation.x") return assign(sublayerTransform.m[3][0], v);
    if (k == "sublayerTransform.translation.y") return assign(sublayerTransform.m[3][1], v);
    if (k == "opacity") return assign(opacity, v);
    if (k == "cornerRadius") return assign(cornerRadius, v);
    if (k == "borderWidth") return assign(borderWidth, v);
    if (k == "borderColor") return assign(borderColor, v);
    if (k == "backgroundColor") return assign(backgroundColor, v);
    if (k == "shadowColor") return assign(shadowColor, v);
    if (k == "shadowOpacity") return assign(shadowOpacity, v);
    if (k == "shadowRadius") return assign(shadowRadius, v);
    if (k == "shadowOffset") return assign(shadowOffset, v);
    if (k == "filters.blur" || k == "blurRadius") return assign(blurRadius, v);
    if (k == "filters.brightness") return assign(brightness, v);
    if (k == "filters.saturation") return assign(saturation, v);
    if (k == "transform.scale") {
        double s;
        if (!assign(s, v)) return false;
        scaleX = scaleY = s;
        return true;
    }
    if (k == "transform.scale.x") return assign(scaleX, v);
    if (k == "transform.scale.y") return assign(scaleY, v);
    if (k == "transform.rotation.x") return assign(rotationX, v);
    if (k == "transform.rotation.y") return assign(rotationY, v);
    if (k == "transform.rotation" || k == "transform.rotation.z") return assign(rotationZ, v);
    if (k == "transform.translation.x") return assign(translationX, v);
    if (k == "transform.translation.y") return assign(translationY, v);
    if (k == "transform.translation") {
        Point p;
        if (!assign(p, v)) return false;
        translationX = p.x;
        translationY = p.y;
        return true;
    }
    if (auto it = extra.find(k); it != extra.end()) {
        // An entry keeps the type it was declared with, which Layer::property counts on when it
        // calls std::get. Undeclared keys aren't added here but fall through to false.
        if (it->second.index() != v.index())
            return false;
        it->second = v;
        return true;
    }
    return false;
}

} // namespace ovra
