/*
 * Chooses what lies over the widgets board from two facts, whether an editor is open and whether
 * the board holds widgets, and fades between the results. The choice is made afresh on each run of
 * the component, which observes both the store and the edit state, so no caller has to switch the
 * parts.
 */
#include "menu/WidgetsPageChrome.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "menu/EditWidgetsButton.h"
#include "ui/views/View.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

namespace ovra {

WidgetsPageChrome::Shows WidgetsPageChrome::shows() const
{
    // Tested before the store, so an empty board that is being edited shows neither the invitation
    // nor the button.
    if (editing && editing->boards.get())
        return Shows::Nothing;
    // body() has to observe the same store that is picked here, or the choice would go stale.
    const MyWidgets& store = mine ? *mine : MyWidgets::shared();
    return store.widgets(WidgetScreen::Widgets).empty() ? Shows::EmptyState : Shows::EditButton;
}

View WidgetsPageChrome::emptyState(const OverlayTheme& theme, std::function<void()> add)
{
    View button = add ? Button(Label("Add Widgets", "plus"), std::move(add)).buttonStyle(SmallThemedButtonStyle(theme, true))
                      : EmptyView();
    return VStack(Spacing(18), HAlign::Center,
                  {SymbolView("square.grid.2x2", 30)
                       .foreground(theme.accent)
                       .frame(64, 64)
                       .background(RoundedRectangle(18, theme.text.opacity(0.08))),
                   VStack(Spacing(6), HAlign::Center,
                          {Text("Widgets").font(themeSystemFont(theme, 28, FontWeight::Semibold)),
                           Text("A page of your own: clocks, your day, music, notes and more.\n"
                                "They stay put whichever theme you use.")
                               .font(themeSystemFont(theme, 14))
                               .foreground(theme.text.opacity(0.6))
                               .multilineAlignment(HAlign::Center)}),
                   button})
        .foreground(theme.text)
        .padding(Edge::Bottom, 60);
}

View WidgetsPageChrome::body() const
{
    WidgetsPageChrome self = *this;
    return Component("WidgetsPageChrome", [self](Scope& s) {
        s.observe(observing(self.mine ? *self.mine : MyWidgets::shared()));
        if (self.editing)
            s.observe(self.editing);
        Shows shows = self.shows();
        // Both parts stay built and fade by opacity: a part that went from the tree would vanish
        // at once, before the editor's ease-out has begun.
        auto part = [](View v, bool shown) {
            // Opacity alone would leave the hidden part clickable and open to screen readers, so
            // both are switched off with it.
            return v.opacity(shown ? 1 : 0).allowsHitTesting(shown).accessibilityHidden(!shown);
        };
        View button = part(EditWidgetsButton{self.theme, self.edit}.body(), shows == Shows::EditButton)
                          .padding(EdgeInsets{0, 0, 24, 28})
                          .frame(Frame::fill().align(Alignment::bottomTrailing()));
        // The animation follows the editing state only: opening or closing the editor fades over
        // 0.2 s, while a change between empty state and button doesn't start it.
        return ZStack({part(emptyState(self.theme, self.edit), shows == Shows::EmptyState), std::move(button)})
            .animation(ViewAnimation::easeOut(0.2), shows == Shows::Nothing);
    });
}

} // namespace ovra
