#pragma once

#include "platform/Geometry.h"
#include "ui/views/State.h"

#include <optional>

namespace ovra {

// Where the home page's own clock and agenda sit, as the menu measured them: home widgets, scene
// props and the widget editor keep clear of it. One shared instance; main thread only.
class HomeParts : public Observable {
public:
    struct Parts {
        Size size;  // the page the block was measured in
        Rect rect;  // whole-number edges
        bool operator==(const Parts&) const = default;
    };

    static HomeParts& shared();
    HomeParts() : parts(this, std::nullopt) {}
    Published<std::optional<Parts>> parts;

    // Publishes the smallest whole-number rectangle around `rect`, unless it is what is stored.
    void set(Rect rect, Size page);
};

} // namespace ovra
