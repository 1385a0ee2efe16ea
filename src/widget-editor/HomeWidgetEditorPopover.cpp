/*
 * Ties the selected widget to its option popover. Whether it shows follows from the session's
 * selection, reads come from the session's board and edits go back as animated changes under one
 * key per widget. The closures hold the session and the canvas weakly, so an open popup does not
 * keep either alive.
 */
#include "kit/Popovers.h"
#include "themes/Scene.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnimation.h"
#include "widget-editor/HomeWidgetEditor.h"
#include "widget-editor/WidgetDetails.h"

namespace ovra {

namespace {

// The prefix keeps these edits apart from a resize of the same widget, which uses "resize:".
std::string coalescingKey(int index) { return "widget:" + std::to_string(index); }

} // namespace

bool HomeWidgetEditor::Canvas::popoverShown(int index) const
{
    return session_->selected.get() == index && !dragging;
}

// Opening is ignored, since selection alone opens the popover. The index check keeps a late close
// of one popover from deselecting a widget chosen meanwhile.
void HomeWidgetEditor::Canvas::setPopoverShown(int index, bool shown)
{
    if (!shown && session_->selected.get() == index)
        deselect();
}

Binding<WidgetSpot> HomeWidgetEditor::spotBinding(const std::shared_ptr<WidgetEditSession>& session, int index)
{
    std::weak_ptr<WidgetEditSession> weak = session;
    return Binding<WidgetSpot>(
        [weak, index] {
            auto s = weak.lock();
            if (!s)
                return WidgetSpot();
            const std::vector<WidgetSpot> widgets = s->scene().widgets;
            return index >= 0 && index < int(widgets.size()) ? widgets[std::size_t(index)] : WidgetSpot();
        },
        [weak, index](WidgetSpot spot) {
            auto s = weak.lock();
            if (!s || s->closing.get())
                return;
            withAnimation(ViewAnimation::springy(reflow()), [&] {
                s->change(coalescingKey(index), [&](Scene& scene) {
                    // Checked at the time of writing, because the board may have become shorter
                    // since the binding was made.
                    if (index >= 0 && index < int(scene.widgets.size()))
                        scene.widgets[std::size_t(index)] = spot;
                });
            });
        });
}

View HomeWidgetEditor::popover(const std::shared_ptr<Canvas>& canvas, int index, Rect box, Size page)
{
    std::weak_ptr<Canvas> weak = canvas;
    Binding<bool> shown(
        [weak, index] {
            auto c = weak.lock();
            return c && c->popoverShown(index);
        },
        [weak, index](bool on) {
            if (auto c = weak.lock())
                c->setPopoverShown(index, on);
        });
    const WidgetEditSession& session = canvas->session();
    // The popup holds no session of its own: once the session has gone, it shows nothing.
    std::weak_ptr<WidgetEditSession> ws = canvas->sharedSession();
    // True when the box's middle lies right of the page's: on a 1000-point page, 600 gives true
    // and 500 gives false.
    PopupPlacement placement = PopupPlacement::beside(page.width / 2 < box.midX());
    auto content = [ws, index, weak] {
        return Component("WidgetDetailsPopover", [ws, index, weak](Scope& s) {
            auto session = ws.lock();
            if (!session)
                return EmptyView();
            // Observing makes the popup follow board changes made elsewhere, such as an undo.
            s.observe(session);
            return WidgetDetails{spotBinding(session, index), session->screen(), [weak, index] {
                                       if (auto c = weak.lock())
                                           c->remove(index);
                                   }}
                .body();
        });
    };
    // An invisible frame 6 points outside the box that lets presses through. For a 144 by 64 box
    // at (100, 200) the padding below is 194 from the top and 94 from the left.
    View anchor = ColorView(Color::clear()).frame(box.width + 12, box.height + 12).allowsHitTesting(false);
    return themedPopover(anchor, shown, session.base, placement, content)
        .id("popover:" + std::to_string(index))
        // Placed by padding, not by an offset: the popup anchors on the laid-out frame.
        .padding(EdgeInsets{box.midY() - (box.height + 12) / 2, box.midX() - (box.width + 12) / 2, 0, 0});
}

} // namespace ovra
