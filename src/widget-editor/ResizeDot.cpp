/*
 * Draws the resize handle with an optional size read-out beside it. Whether a resize is under way
 * and what the read-out says come from the owner, while hover is kept in the component; both feed
 * the dot's scale.
 */
#include "widget-editor/ResizeDot.h"

#include "kit/ThemeFont.h"
#include "ui/views/View.h"

namespace ovra {

View ResizeDot::body() const
{
    ResizeDot self = *this;
    return Component("ResizeDot", [self](Scope& s) {
        auto hover = s.state(false);
        auto spring = ViewAnimation::springy(Spring::withResponse(0.2, 0.7));
        auto circle = [](Rect r) { return Path::ellipse(r); };
        // The animation watches active and hover as a pair, so a change in either one springs to
        // the new scale. Padding follows the scaling, and the hit circle is 14 + 2 * 8 = 30
        // across.
        View dot = Circle(self.theme.accent)
                       .overlay(StrokeBorder(circle, Color::white().opacity(0.9), StrokeStyle{.width = 2}))
                       .frame(diameter, diameter)
                       .shadow(Color::black().opacity(0.3), 3, 0, 1)
                       .scaleEffect(scale(self.active, hover.get()))
                       .animation(spring, std::pair(self.active, hover.get()))
                       .padding(hitMargin)
                       .contentShape(circle)
                       .cursor(CursorShape::Crosshair)
                       .onHover([hover](bool inside) { hover.set(inside); })
                       .help("Drag to resize. Double-click for its natural size.");
        // Without a label an empty view takes this place. The read-out ignores the pointer, so it
        // can't take a drag meant for the dot, and its equal-width digits keep it from jittering
        // as the size changes.
        View readout = EmptyView();
        if (self.label)
            readout = Text(*self.label)
                          .font(themeSystemFont(self.theme, 11, FontWeight::Semibold).withMonospacedDigits())
                          .foreground(self.theme.accentText)
                          .lineLimit(1)
                          .fixedSize()
                          .padding(EdgeInsets{3, 7, 3, 7})
                          .background(Capsule(self.theme.accent))
                          .fixedSize()
                          .offset(26, 22)
                          .allowsHitTesting(false)
                          .transition(Transition::opacity());
        // Beside the dot rather than over it, so the read-out is offered more than the dot's size.
        return ZStack({dot, readout}, Alignment::topLeading());
    });
}

} // namespace ovra
