/*
 * Stacks a clear hit area, the widgets board and the page's chrome, and passes the board's
 * presses, edits and removals to the menu navigation. The callbacks hold the navigation weakly and
 * do nothing once it is gone, while board and chrome share one edit state.
 */
#include "menu/WidgetsPage.h"

#include "ui/views/View.h"
#include "menu/MenuNavigation.h"
#include "menu/WidgetsPageChrome.h"
#include "widgets/MyWidgets.h"
#include "widgets/ScreenWidgets.h"
#include "widgets/WidgetEditState.h"

namespace ovra {

View WidgetsPage::body() const
{
    OverlayTheme t = theme;
    auto editing = nav ? nav->widgetEditState() : nullptr;
    std::weak_ptr<MenuNavigation> weak = nav;
    return Component("WidgetsPage", [t, editing, weak](Scope&) {
        ScreenWidgets board{WidgetScreen::Widgets, t, editing};
        // Stays empty without a navigation, and the chrome's empty state then leaves out its
        // button.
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
        // Clear, but with its full rectangle as content shape, so the gaps between widgets belong
        // to the page.
        return ZStack({Rectangle(Color::clear()).contentShape([](Rect r) { return Path::rect(r); }), board.body(),
                       WidgetsPageChrome{t, editing, &MyWidgets::shared(), edit}.body()})
            .frame(Frame::fill());
    });
}

} // namespace ovra
