#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>

namespace ovra {

class MyWidgets;
class WidgetEditState;

// What the Widgets page draws over its board: nothing while editing, the edit capsule over a
// board with widgets, else the invitation to add some.
struct WidgetsPageChrome {
    OverlayTheme theme;
    std::shared_ptr<WidgetEditState> editing;
    MyWidgets* mine = nullptr;  // the shared store when none
    std::function<void()> edit;

    enum class Shows { Nothing, EditButton, EmptyState };
    Shows shows() const;

    View body() const;
    // The empty state: the tile, the title, the line under it and, given an action, "Add Widgets".
    static View emptyState(const OverlayTheme& theme, std::function<void()> add = {});
};

} // namespace ovra
