#include "menu/WidgetsPage.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "ui/views/View.h"
#include "menu/MenuNavigation.h"
#include "widgets/MyWidgets.h"
#include "widgets/ScreenWidgets.h"
#include "widgets/WidgetEditState.h"

namespace ovra {

View WidgetsPage::emptyState(const OverlayTheme& theme, std::function<void()> add)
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

View WidgetsPage::body() const
{
    OverlayTheme t = theme;
    auto editing = nav ? nav->widgetEditState() : nullptr;
    std::weak_ptr<MenuNavigation> weak = nav;
    return Component("WidgetsPage", [t, editing, weak](Scope& s) {
        auto& mine = MyWidgets::shared();
        s.observe(observing(mine));
        if (editing)
            s.observe(editing);
        // The invitation shows only for an empty board outside the editor.
        bool empty = mine.widgets(WidgetScreen::Widgets).empty() && !(editing && editing->boards.get());
        ScreenWidgets board{WidgetScreen::Widgets, t, editing};
        std::function<void()> edit;
        if (!weak.expired()) {
            board.onPress = [weak, t](const WidgetsLayer::Press& press) {
                if (auto nav = weak.lock())
                    nav->widgetPress(press, WidgetScreen::Widgets, t);
            };
            edit = [weak, t] {
                if (auto nav = weak.lock())
                    nav->editWidgets(t, WidgetScreen::Widgets);
            };
            board.onEdit = edit;
            board.onRemove = [weak, t](int index) {
                if (auto nav = weak.lock())
                    nav->removeWidget(index, WidgetScreen::Widgets, t);
            };
        }
        return ZStack({Rectangle(Color::clear()).contentShape([](Rect r) { return Path::rect(r); }), board.body(),
                       empty ? emptyState(t, edit) : EmptyView()})
            .frame(Frame::fill());
    });
}

} // namespace ovra
