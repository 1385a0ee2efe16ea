/*
 * Wraps a button's label in a component that keeps its own hover flag, and picks the scale from
 * that flag and the pressed state, with pressed winning.
 */
#include "layouts/PressStyle.h"

#include "ui/Spring.h"
#include "ui/views/View.h"

namespace ovra {

ButtonStyle PressStyle()
{
    return [](const ButtonConfiguration& c) {
        return Component("Pressable", [c](Scope& scope) {
            auto hovering = scope.state(false);
            bool hover = hovering.get();
            // The whole rectangle takes the pointer, gaps between letters included.
            return c.label.contentShape([](Rect r) { return Path::rect(r); })
                .scaleEffect(c.pressed ? 0.96 : hover ? 1.03 : 1)
                .animation(ViewAnimation::springy(Spring::withResponse(0.25, 1)), hover)
                .onHover([hovering](bool h) { hovering.set(h); });
        });
    };
}

} // namespace ovra
