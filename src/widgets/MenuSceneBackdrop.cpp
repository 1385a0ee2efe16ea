/*
 * Draws the Home widgets in a component that observes the page's flag and fades them with it.
 */
#include "widgets/MenuSceneBackdrop.h"

#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "widgets/HomeParts.h"
#include "widgets/MenuFlag.h"
#include "widgets/MyWidgets.h"
#include "widgets/ScreenWidgets.h"
#include "widgets/WidgetEditState.h"

#include <cmath>

namespace ovra {

Rect MenuSceneBackdrop::middle(Size page)
{
    const auto& parts = HomeParts::shared().parts.get();
    if (parts && std::abs(parts->size.width - page.width) < 1 && std::abs(parts->size.height - page.height) < 1)
        return parts->rect;
    // A 1000 × 1000 page gives 472 × 622 at (264, 166.6), its centre about 22 above the page's.
    double w = 0.472 * page.width, h = 0.622 * page.height;
    return {page.width / 2 - w / 2, page.height / 2 - 0.536 * h, w, h};
}

View MenuSceneBackdrop::body() const
{
    MenuSceneBackdrop self = *this;
    return Component("MenuSceneBackdrop", [self](Scope& s) {
        if (self.shown)
            s.observe(self.shown);
        // The widgets stay in the tree at opacity 0, so both directions of the fade have something
        // to animate.
        bool on = !self.shown || self.shown->on.get();
        ScreenWidgets home{WidgetScreen::Home, self.theme, self.editing, nullptr, self.clickThrough, self.onPress,
                           self.onEdit, self.onRemove};
        return ZStack({home.body()})
            .opacity(on ? 1 : 0)
            .animation(ViewAnimation::easeOut(0.25), on);
    });
}

} // namespace ovra
