/*
 * Builds a caption that states how many widgets there are, with a button beneath it.
 * widgetsSection counts the boards once, and that number decides both the caption's wording and
 * whether the button is emphasised. Pressing the button only posts a notification, so the opening
 * is left to whatever listens for it.
 */
#include "widget-editor/EditWidgetsLink.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "overlay/OverlayNotifications.h"
#include "platform/NotificationCenter.h"
#include "ui/views/View.h"
#include "widgets/MyWidgets.h"
#include "widgets/TileGrid.h"

#include <algorithm>

namespace ovra {

View EditWidgetsLink::body() const
{
    return Button(Label("Edit Widgets", "square.grid.2x2"), [] { NotificationCenter::shared().post(ovraMenuEditWidgets); })
        .buttonStyle(SmallThemedButtonStyle(theme, primary, false));
}

int WidgetsSection::count(const std::vector<WidgetSpot>& widgetsBoard, const std::vector<WidgetSpot>& homeBoard)
{
    // With 2 spots on the Widgets board and 3 on Home, one of them hidden there, the total is 4.
    auto shownOnHome = std::count_if(homeBoard.begin(), homeBoard.end(), [](const WidgetSpot& s) { return !TileGrid::hiddenOnHome(s); });
    return int(widgetsBoard.size()) + int(shownOnHome);
}

int WidgetsSection::count(const MyWidgets& store)
{
    return count(store.widgets(WidgetScreen::Widgets), store.widgets(WidgetScreen::Home));
}

std::string WidgetsSection::caption(int count)
{
    // Both branches end in a space because the closing sentence is appended directly. A count of 1
    // drops the plural "s", and zero gives the introduction instead of a number.
    std::string text = count > 0 ? "You have " + std::to_string(count) + " widget" + (count == 1 ? "" : "s") + ". "
                                 : "Clocks, your day, music, notes and more, on the Widgets page and around Up next. ";
    return text + "They're the same on every theme; a theme only sets how they look.";
}

View widgetsSection(const OverlayTheme& theme, const MyWidgets* store)
{
    int n = WidgetsSection::count(store ? *store : MyWidgets::shared());
    return VStack(Spacing(10), HAlign::Leading,
                  {Text(WidgetsSection::caption(n))
                       .font(themeSystemFont(theme, 11.5))
                       .foreground(theme.text.opacity(0.5))
                       .fixedSize(false, true),
                   EditWidgetsLink{theme, n == 0}.body()});
}

} // namespace ovra
