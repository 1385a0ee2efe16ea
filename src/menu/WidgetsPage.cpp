#include "menu/WidgetsPage.h"

#include "kit/ThemeFont.h"
#include "ui/views/View.h"
#include "menu/MenuNavigation.h"
#include "widgets/MyWidgets.h"
#include "widgets/ScreenWidgets.h"
#include "widgets/WidgetEditState.h"

namespace ovra {

View WidgetsPage::emptyState(const OverlayTheme& theme)
{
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
                               .multilineAlignment(HAlign::Center)})})
        .foreground(theme.text)
        .padding(Edge::Bottom, 60);
}

View WidgetsPage::body() const
{
    OverlayTheme t = theme;
    auto editing = nav ? nav->widgetEditState() : nullptr;
    return Component("WidgetsPage", [t, editing](Scope& s) {
        auto& mine = MyWidgets::shared();
        s.observe(observing(mine));
        if (editing)
            s.observe(editing);
        // The invitation shows only for an empty board outside the editor.
        bool empty = mine.widgets(WidgetScreen::Widgets).empty() && !(editing && editing->boards.get());
        ScreenWidgets board{WidgetScreen::Widgets, t, editing};
        return ZStack({Rectangle(Color::clear()).contentShape([](Rect r) { return Path::rect(r); }), board.body(),
                       empty ? emptyState(t) : EmptyView()})
            .frame(Frame::fill());
    });
}

} // namespace ovra
