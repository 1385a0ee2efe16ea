/*
 * Builds a capsule button whose text and fill brighten while the pointer is over it. The hover
 * flag is component state, and its change both picks the opacities and drives the animation.
 */
#include "menu/EditWidgetsButton.h"

#include "kit/ThemeFont.h"
#include "ui/views/View.h"

namespace ovra {

View EditWidgetsButton::body() const
{
    // Copied, because the component's closure can run after this struct is gone.
    EditWidgetsButton self = *this;
    return Component("EditWidgetsButton", [self](Scope& s) {
        auto hovering = s.state(false);
        bool lit = hovering.get();
        auto act = self.action;
        View face = Label("Edit Widgets", "square.grid.2x2")
                        .font(themeSystemFont(self.theme, 12.5, FontWeight::Medium))
                        .foreground(self.theme.text.opacity(lit ? 0.95 : 0.6))
                        .padding(EdgeInsets{7, 12, 7, 12})
                        .background(Capsule(self.theme.text.opacity(lit ? 0.12 : 0.06)))
                        .contentShape([](Rect r) { return Path::capsule(r); })
                        .animation(ViewAnimation::easeOut(0.15), lit);
        return Button(face,
                      [act] {
                          // Calling an empty std::function throws, so a button without an action
                          // ignores the click.
                          if (act)
                              act();
                      })
            .buttonStyle(ButtonStyle::plain())
            .onHover([hovering](bool inside) { hovering.set(inside); })
            .help(tooltip);
    });
}

} // namespace ovra
