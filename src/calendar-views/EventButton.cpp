/*
 * Makes the whole rectangle of its content clickable and presents the meeting's popover from an
 * anchor kept in the component's state, which each rebuild finds again.
 */
#include "calendar-views/EventButton.h"

#include "calendar-views/EventPopover.h"
#include "kit/PopupCenter.h"
#include "ui/views/Component.h"
#include "ui/views/View.h"

namespace ovra {

View EventButton::body() const
{
    auto self = *this;
    return Component("EventButton", [self](Scope& s) {
        PopupAnchor anchor = s.state(makePopupAnchor()).get();
        return popupAnchor(self.content.contentShape([](Rect r) { return Path::rect(r); }).onTapGesture([self, anchor] {
            self.show(anchor);
        }),
                           anchor);
    });
}

void EventButton::show(const std::shared_ptr<ViewAnchor>& from) const
{
    // The popover is built by a callback that can run after this call, so it captures copies
    // instead of `this`.
    auto close = onClose;
    auto meeting = this->meeting;
    auto theme = this->theme;
    PopupRequest request;
    request.placement = PopupPlacement::beside(false);
    request.passesClicks = true;
    PopupCenter::shared().present(from, theme, std::move(request), [meeting, theme, close] {
        EventPopover popover{meeting, theme};
        popover.dismiss = [] { PopupCenter::shared().close(0, true); };
        // The popup closes first, then the menu; without an `onClose`, just the popup closes.
        popover.onClose = [close] {
            PopupCenter::shared().close(0, true);
            if (close)
                close();
        };
        return popover.body();
    });
}

} // namespace ovra
