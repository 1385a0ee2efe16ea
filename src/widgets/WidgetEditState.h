#pragma once

#include "platform/Geometry.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"
#include "ui/views/State.h"
#include "widgets/WidgetScreen.h"
#include "widgets/WidgetSizes.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

// Where the widget editor and the live menu pages meet: while editing, the session mirrors its
// boards, identities, style and page sizes here and the canvas marks the widget it drags; the live
// pages draw from it and report the sizes they measure. Made once with the menu; main thread only.
class WidgetEditState : public Observable {
public:
    struct Lifted {
        WidgetScreen screen = WidgetScreen::Home;
        int index = 0;
        bool operator==(const Lifted&) const = default;
    };

    WidgetEditState();

    Published<std::optional<std::map<WidgetScreen, std::vector<WidgetSpot>>>> boards;
    Published<std::optional<std::map<WidgetScreen, std::vector<int>>>> ids;
    Published<std::optional<WidgetStyle>> style;
    Published<std::optional<Lifted>> lifted;
    Published<std::map<WidgetScreen, Size>> pages;
    const std::shared_ptr<WidgetSizes> homeSizes = std::make_shared<WidgetSizes>();
    const std::shared_ptr<WidgetSizes> pageSizes = std::make_shared<WidgetSizes>();

    // Editing is over: everything but the measured sizes is cleared.
    void end();
    // The sizes of one board's page.
    WidgetSizes& sizes(WidgetScreen screen) const { return screen == WidgetScreen::Home ? *homeSizes : *pageSizes; }
};

} // namespace ovra
