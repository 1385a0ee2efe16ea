#pragma once

#include "ui/views/Forward.h"

#include <functional>

namespace ovra {

// The round minus button at a placed widget's top-left corner in the widget editor.
struct RemoveBadge {
    std::function<void()> action;

    static constexpr double diameter = 20;
    // The visible circle plus this much on every side takes the click.
    static constexpr double hitMargin = 4;

    View body() const;
};

} // namespace ovra
