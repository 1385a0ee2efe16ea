/*
 * Opens popups on behalf of ordinary views, either while a flag is raised or on a secondary click.
 * Both modifiers keep an anchor in component state, wrap the view with it, and hand that anchor to
 * the popup center, which does the placing and closing. The flag version also tracks whether its
 * own popup is up, so that flag changes, outside closes and the view's disappearance all end in
 * the same state.
 */
#include "kit/Popovers.h"

#include "kit/OvraPicker.h"
#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "platform/MainLoop.h"
#include "ui/Window.h"
#include "ui/views/Component.h"
#include "ui/views/ViewAnchor.h"

#include <algorithm>

namespace ovra {

View themedPopover(View view, Binding<bool> isPresented, const OverlayTheme& theme, PopupPlacement placement,
                   std::function<View()> popover)
{
    return Component("OvraPopoverModifier", [=](Scope& s) {
        PopupAnchor anchor = s.state(makePopupAnchor()).get();
        State<bool> shown = s.state(false); // this popover has a popup on screen
        // The window it opened over: the disappearance handler runs after the view (and so the
        // anchor) has gone, and still closes the popup through it.
        State<Window*> over = s.state<Window*>(nullptr);
        Lifetime::Token alive = s.life().token();
        auto show = [=] {
            if (*shown)
                return;
            // Everything is checked again here, since by the next turn the flag may be lowered,
            // the view gone or an earlier queued show already done.
            MainLoop::main().post([=] {
                if (!alive.alive() || !isPresented.get() || *shown || !anchor->window())
                    return;
                shown.set(true);
                over.set(anchor->window());
                PopupRequest request;
                request.placement = placement;
                request.takesKey = true;
                request.passesClicks = true;
                // After hide() the flag is usually down already and is left alone; after an
                // outside click it is still up and gets lowered here.
                request.onDismiss = [shown, isPresented] {
                    shown.set(false);
                    if (isPresented.get())
                        isPresented.set(false);
                };
                PopupCenter::shared().present(anchor, theme, std::move(request), popover);
            });
        };
        auto hide = [=] {
            // The stored window may have been destroyed, so its address is only compared with the
            // live windows before use.
            Window* window = anchor->empty() ? *over : anchor->window();
            if (!*shown || !window || std::count(Window::all().begin(), Window::all().end(), window) == 0)
                return;
            shown.set(false);
            PopupCenter::shared().dismissAbove(window);
        };
        auto follow = [=] { isPresented.get() ? show() : hide(); };
        return popupAnchor(view, anchor)
            .onAppear(follow)
            .onChange(isPresented.get() ? "on" : "off", follow)
            .onDisappear(hide);
    });
}

View onContextClick(View view, const OverlayTheme& theme, std::function<std::vector<OvraMenuItem>()> items)
{
    return Component("ContextClickCatcher", [=](Scope& s) {
        PopupAnchor anchor = s.state(makePopupAnchor()).get();
        auto open = [=](Point local) {
            if (!items)
                return;
            std::vector<PopupRow> rows;
            for (OvraMenuItem& item : items())
                rows.push_back(std::move(item.row));
            auto frame = anchor->screenFrame();
            if (rows.empty() || !frame)
                return;
            // A click at (12, 8) in a view whose frame starts at (300, 200) opens the menu at
            // (312, 208).
            Point pointer{frame->x + local.x, frame->y + local.y};
            presentList(std::move(rows), anchor, theme, PopupPlacement::at(pointer));
        };
        return popupAnchor(view.onSecondaryClick(open), anchor);
    });
}

} // namespace ovra
