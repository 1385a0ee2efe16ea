#include "calendar-views/EventButton.h"

#include "calendar-views/EventPopover.h"
#include "kit/PopupCenter.h"
#include "ui/views/View.h"

namespace ovra {

View EventButton::body() const
{
    auto self = *this;
    return content.contentShape([](Rect r) { return Path::rect(r); }).onTapGesture([self] { self.show(); });
}

void EventButton::show() const
{
    auto close = onClose;
    auto meeting = this->meeting;
    auto theme = this->theme;
    PopupCenter::shared().presentAtPointer(theme, PopupPlacement::beside(false), {}, [meeting, theme, close] {
        EventPopover popover{meeting, theme};
        popover.dismiss = [] { PopupCenter::shared().close(0, true); };
        popover.onClose = [close] {
            PopupCenter::shared().close(0, true);
            if (close)
                close();
        };
        return popover.body();
    });
}

} // namespace ovra
