#pragma once

#include "platform/Geometry.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

enum class AccessibilityRole { Automatic, Button, StaticText, Image, TextField, Toggle, Slider, Heading, Link, Group,
                               ProgressIndicator };

// A named action an assistive tool may perform ("press" for buttons).
struct AccessibilityAction {
    std::string name;
    std::function<void()> perform;
};

// One element of a host's accessibility tree, in root (window) points.
struct AccessibilityElement {
    AccessibilityRole role = AccessibilityRole::Group;
    std::string label, value;
    Rect frame;
    std::vector<AccessibilityAction> actions;
    std::vector<AccessibilityElement> children;

    // Runs the action of that name; false when the element has none.
    bool perform(const std::string& action) const;
};

} // namespace ovra
