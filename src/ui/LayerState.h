#pragma once

#include "ui/AnimatableValue.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra {

// A layer kind's own properties by key. A kind has a few (a shape's six), kept sorted in one block:
// a state is copied, compared and looked up many times a frame, and a tree of nodes costs an
// allocation each for what a scan of a few keys finds.
class LayerProperties {
public:
    using value_type = std::pair<std::string, AnimatableValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    LayerProperties() = default;
    LayerProperties(std::initializer_list<value_type> items); // the first of a repeated key wins

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    std::size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    // The value under `key`, inserted (holding 0) when there is none.
    AnimatableValue& operator[](std::string_view key);
    // Adds the other's items whose keys are not here yet.
    void insert(const LayerProperties& other);

    friend bool operator==(const LayerProperties& a, const LayerProperties& b);

private:
    void add(const value_type& item); // unless its key is here

    std::vector<value_type> items_; // sorted by key
};

// The animatable properties of a layer: the model values, or (on a copy) the values on screen at a
// moment with the running animations applied.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    Transform3D transform;
    Transform3D sublayerTransform;
    double opacity = 1;
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color backgroundColor;
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    double shadowRadius = 3;
    Point shadowOffset{0, 3};
    double blurRadius = 0;
    // Colour filters of the layer and its sublayers: brightness added to each component (−1…1),
    // saturation scaling the distance from grey (0 grey, 1 unchanged, above 1 more vivid).
    double brightness = 0, saturation = 1;
    // The "transform.*" key paths: components applied (scale, rotations x/y/z, translation) before
    // the transform; neutral in the model, so an animation on one of them moves only that component.
    double scaleX = 1, scaleY = 1, rotationX = 0, rotationY = 0, rotationZ = 0, translationX = 0, translationY = 0;
    // Properties of layer kinds (a shape's "strokeEnd", a gradient's "startPoint", …).
    LayerProperties extra;

    // The transform with the component key paths applied.
    Transform3D effectiveTransform() const;

    // Key-path access: "bounds", "bounds.size", "position", "position.x", "opacity", "transform",
    // "transform.scale", "transform.rotation.z", "backgroundColor", "filters.blur", … and the extras.
    std::optional<AnimatableValue> get(std::string_view keyPath) const;
    bool set(std::string_view keyPath, const AnimatableValue& value);
};

} // namespace ovra
