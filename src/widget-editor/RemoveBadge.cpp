/*
 * Draws a round minus button that grows and brightens under the pointer and runs the given action
 * when clicked. Hover is the component's own state; the action is copied into the closures, so
 * they don't depend on the struct staying alive.
 */
#include "widget-editor/RemoveBadge.h"

#include "ui/views/View.h"

namespace ovra {

View RemoveBadge::body() const
{
    auto act = action;
    return Component("RemoveBadge", [act](Scope& s) {
        auto hover = s.state(false);
        bool on = hover.get();
        View face = SymbolView("minus", 10)
                        .font(Font::system(10, FontWeight::Heavy))
                        .foreground(Color::white())
                        .frame(diameter, diameter)
                        .background(Circle(Color::white(on ? 0.38 : 0.26)))
                        .overlay(StrokeBorder([](Rect r) { return Path::ellipse(r); }, Color::white().opacity(0.25)))
                        .shadow(Color::black().opacity(0.25), 3, 0, 1)
                        .scaleEffect(on ? 1.12 : 1)
                        .animation(ViewAnimation::springy(Spring::withResponse(0.2, 0.7)), on);
        // The padding comes before the hit shape, so the clickable circle is 20 + 2 * 4 = 28
        // across.
        return Button(face.padding(hitMargin).contentShape([](Rect r) { return Path::ellipse(r); }),
                      [act] {
                          // Calling an empty std::function throws, so a badge without an action
                          // ignores the click.
                          if (act)
                              act();
                      })
            .buttonStyle(ButtonStyle::plain())
            .onHover([hover](bool inside) { hover.set(inside); })
            .help("Remove");
    });
}

} // namespace ovra
