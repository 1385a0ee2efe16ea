/*
 * Draws a 30-point round button whose disc brightens under the pointer. The component's closure
 * works on a copy of the struct, so it doesn't depend on how long the original lives, and the
 * hover flag sits in the scope's state.
 */
#include "widget-editor/GalleryIconButton.h"

#include "ui/views/View.h"

namespace ovra {

View GalleryIconButton::body() const
{
    GalleryIconButton self = *this;
    return Component("GalleryIconButton", [self](Scope& s) {
        auto hover = s.state(false);
        // Both must hold: a disabled button keeps the 0.08 disc even when the hover flag is set.
        bool lit = self.enabled && hover.get();
        View label = SymbolView(self.symbol, 13)
                         .font(Font::system(13, FontWeight::Semibold))
                         .foreground(self.theme.text.opacity(self.enabled ? 0.85 : 0.3))
                         .frame(30, 30)
                         .background(Circle(self.theme.text.opacity(lit ? 0.15 : 0.08)))
                         .contentShape([](Rect r) { return Path::ellipse(r); })
                         .animation(ViewAnimation::easeOut(0.12), lit);
        auto act = self.action;
        View button = Button(label, [act] {
                          // Calling an empty std::function throws, so a button without an action
                          // does nothing when pressed.
                          if (act)
                              act();
                      })
                          .buttonStyle(ButtonStyle::plain())
                          .disabled(!self.enabled)
                          .onHover([hover](bool inside) { hover.set(inside); })
                          .help(self.help);
        if (self.shortcutKey)
            button = button.keyboardShortcut(self.shortcutKey, self.shortcutModifiers);
        return button;
    });
}

} // namespace ovra
