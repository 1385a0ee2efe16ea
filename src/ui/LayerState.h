#pragma once

#include "ui/AnimatableValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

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
    std::map<std::string, AnimatableValue, std::less<>> extra;

    // The transform with the component key paths applied.
    Transform3D effectiveTransform() const;

    // Key-path access: "bounds", "bounds.size", "position", "position.x", "opacity", "transform",
    // "transform.scale", "transform.rotation.z", "backgroundColor", "filters.blur", … and the extras.
    std::optional<AnimatableValue> get(std::string_view keyPath) const;
    bool set(std::string_view keyPath, const AnimatableValue& value);
};

} // namespace ovra
