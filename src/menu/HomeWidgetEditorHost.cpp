/*
 * Shows the widget editor while the navigation object has an editing session, and an empty view
 * otherwise. Observing that object rebuilds the component as sessions come and go, and the
 * editor's callbacks lead back to it, to switch the page or end the editing.
 */
#include "menu/HomeWidgetEditorHost.h"

#include "menu/MenuNavigation.h"
#include "ui/views/View.h"
#include "widget-editor/HomeWidgetEditor.h"
#include "widgets/WidgetEditState.h"

#include <cstdint>

namespace ovra {

View HomeWidgetEditorHost::body() const
{
    // Copied out, so that the component's closure shares the navigation and doesn't refer to this
    // struct.
    auto navigation = nav;
    auto buttons = pressedButtons;
    return Component("HomeWidgetEditorHost", [navigation, buttons](Scope& s) {
        s.observe(navigation);
        const auto& session = navigation->widgetEdit();
        if (!session)
            return EmptyView();
        const auto& shared = navigation->widgetEditState();
        // The editor's callbacks don't prolong the navigation's life, and do nothing once it is
        // gone.
        std::weak_ptr<MenuNavigation> weak = navigation;
        HomeWidgetEditor editor{session,
                                shared->homeSizes,
                                shared->pageSizes,
                                navigation->pulling().has_value(),
                                [weak](WidgetScreen screen) {
                                    if (auto nav = weak.lock())
                                        nav->setShowingWidgets(screen == WidgetScreen::Widgets);
                                },
                                [weak] {
                                    if (auto nav = weak.lock())
                                        nav->endWidgetEditing(true);
                                },
                                buttons};
        // A new session is a new canvas, with its state afresh.
        return editor.body().id("session:" + std::to_string(reinterpret_cast<std::uintptr_t>(session.get())));
    });
}

} // namespace ovra
