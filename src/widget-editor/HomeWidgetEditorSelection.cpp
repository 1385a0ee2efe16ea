/*
 * Keeps the canvas in step with its session, computes where widgets sit and handles selection.
 * Session notifications do not say what changed, so sessionChanged() compares the page, the
 * closing flag and the press with the values it last saw. Showing needs both show() and a page
 * size, in either order; until then presses are not acted on. layout() supplies the boxes that the
 * move code works with.
 */
#include "widget-editor/HomeWidgetEditor.h"

#include "themes/Scene.h"
#include "ui/views/ViewAnimation.h"
#include "widgets/MenuSceneBackdrop.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetSizes.h"
#include "widgets/WidgetView.h"
#include "widgets/WidgetsLayer.h"

namespace ovra {

namespace {

Duration seconds(double s) { return std::chrono::duration_cast<Duration>(Seconds(s)); }

constexpr double handlesDelay = 0.04;
// Counted from the moment the handles appear, so the gallery follows 0.13 seconds after showing
// begins.
constexpr double galleryDelay = 0.09;

} // namespace

// Board indices and positions in the layout differ once a widget is hidden: with board widgets 0
// and 2 on the page, index 2 is found at position 1. A hidden or unknown index gives nothing.
std::optional<WidgetSpot> HomeWidgetEditor::EditLayout::spot(int index) const
{
    for (std::size_t k = 0; k < onPage.size(); ++k)
        if (onPage[k] == index)
            return arranged[k];
    return std::nullopt;
}

std::optional<Rect> HomeWidgetEditor::EditLayout::box(int index) const
{
    for (std::size_t k = 0; k < onPage.size(); ++k)
        if (onPage[k] == index)
            return boxes[k];
    return std::nullopt;
}

// The page and closing flag are read from session_, which is declared before them and so is
// already set, while the parameter has been moved from. Starting from the current values keeps the
// first notification from looking like a change.
HomeWidgetEditor::Canvas::Canvas(std::shared_ptr<WidgetEditSession> session)
    : session_(std::move(session)), screen_(session_->screen()), closing_(session_->closing.get())
{
    sessionWatch_ = session_->subscribe([this] { sessionChanged(); });
}

// The posted steps and timers capture a bare `this`, so they must be ended before the members go.
HomeWidgetEditor::Canvas::~Canvas() { life_.end(); }

void HomeWidgetEditor::Canvas::bind(const HomeWidgetEditor& editor)
{
    homeSizes_ = editor.homeSizes;
    pageSizes_ = editor.pageSizes;
    done_ = editor.done;
    pressedButtons_ = editor.pressedButtons;
}

void HomeWidgetEditor::Canvas::setPage(Size page)
{
    if (page == page_)
        return;
    page_ = page;
    // The session is fitted to the page before showing, because show() may at once replay a press
    // that is laid out on it.
    session_->fit(page);
    if (showAsked_ && !shown_)
        show();
}

void HomeWidgetEditor::Canvas::sessionChanged()
{
    if (session_->screen() != screen_) {
        screen_ = session_->screen();
        screenChanged();
    }
    if (session_->closing.get() != closing_) {
        closing_ = session_->closing.get();
        if (closing_)
            withAnimation(ViewAnimation::easeIn(0.18), [&] {
                handlesShown = false;
                galleryShown = false;
                publishChange();
            });
    }
    const auto& press = session_->press.get();
    if (press != lastPress_) {
        // Stored before pressed() runs: that call can clear the session's press, and a
        // notification raised by it must compare against the current value.
        lastPress_ = press;
        if (press && shown_)
            pressed(*press, page_);
    }
}

void HomeWidgetEditor::Canvas::show()
{
    showAsked_ = true;
    // A press handed over with the editor is placed on the page, so it waits for its size.
    if (shown_ || !(page_.width > 0 && page_.height > 0))
        return;
    shown_ = true;
    // Takes the press as it is now, so that the next notification does not handle the same one
    // again.
    lastPress_ = session_->press.get();
    if (lastPress_)
        pressed(*lastPress_, page_);
    showing_ = MainLoop::main().after(seconds(handlesDelay), life_.guard([this] {
        if (session_->closing.get())
            return;
        withAnimation(ViewAnimation::easeOut(0.22), [&] {
            handlesShown = true;
            publishChange();
        });
        showing_ = MainLoop::main().after(seconds(galleryDelay), life_.guard([this] {
            // Asked again because closing may have begun during the second wait; the gallery would
            // otherwise appear after the handles were hidden.
            if (session_->closing.get())
                return;
            withAnimation(ViewAnimation::springy(Spring::withResponse(0.38, 0.88)), [&] {
                galleryShown = true;
                publishChange();
            });
        }));
    }));
}

// The landing mark and the move belong to the page just left, so the move ends without storing a
// spot.
void HomeWidgetEditor::Canvas::screenChanged()
{
    target.reset();
    if (dragging)
        finishMove();
    publishChange();
}

std::optional<Size> HomeWidgetEditor::Canvas::natural(int index) const
{
    // Measured sizes are looked up by board index, and Home has its own table, so the same index
    // on another page cannot return the wrong widget's size.
    const auto& sizes = session_->screen() == WidgetScreen::Home ? homeSizes_ : pageSizes_;
    if (!sizes)
        return std::nullopt;
    auto it = sizes->natural.get().find(index);
    if (it == sizes->natural.get().end())
        return std::nullopt;
    return it->second;
}

Size HomeWidgetEditor::Canvas::naturalOf(int index, const WidgetSpot& spot) const
{
    if (auto n = natural(index))
        return *n;
    if (spot.w && spot.h)
        return {*spot.w, *spot.h};
    return WidgetView::natural(spot);
}

HomeWidgetEditor::EditLayout HomeWidgetEditor::Canvas::layout(Size page) const
{
    EditLayout out;
    const std::vector<WidgetSpot> board = session_->scene().widgets;
    bool home = session_->screen() == WidgetScreen::Home;
    std::vector<WidgetSpot> shown;
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (home && TileGrid::hiddenOnHome(board[i]))
            continue;
        out.onPage.push_back(int(i));
        shown.push_back(board[i]);
    }
    std::optional<Rect> avoid;
    // On Home the arrangement gets the home block as a region to avoid; elsewhere there is none.
    if (home)
        avoid = MenuSceneBackdrop::middle(page);
    out.arranged = WidgetsLayer::arrange(shown, page, avoid);
    for (std::size_t k = 0; k < out.arranged.size(); ++k) {
        const WidgetSpot& s = out.arranged[k];
        Size n = naturalOf(out.onPage[k], s);
        // x names the edge or middle chosen by the alignment, y the top. On a 1000-point page, x
        // 0.5 and natural width 144 at scale 1.5 give w 216: centred it starts at 392, trailing at
        // 284, otherwise at 500.
        double w = n.width * s.size, h = n.height * s.size;
        double x = page.width * s.x;
        if (s.align == "trailing")
            x -= w;
        else if (s.align == "center")
            x -= w / 2;
        out.boxes.push_back({x, page.height * s.y, w, h});
    }
    return out;
}

void HomeWidgetEditor::Canvas::tap(int index)
{
    session_->clearCoalescing();
    // A second tap on the selected widget deselects it.
    session_->selected.set(session_->selected.get() == index ? std::nullopt : std::optional<int>(index));
}

void HomeWidgetEditor::Canvas::deselect()
{
    session_->clearCoalescing();
    // Only a real deselection sets the time, so repeated calls with nothing selected do not
    // prolong the guard in tappedBackground().
    if (session_->selected.get())
        deselectedAt = MainLoop::main().now();
    session_->selected.set(std::nullopt);
}

void HomeWidgetEditor::Canvas::deselectIfOther(int index)
{
    if (auto s = session_->selected.get(); s && *s != index)
        session_->selected.set(std::nullopt);
}

// The first tap beside the widgets deselects and a later one ends editing. The wait covers a click
// that already deselected by closing the popover: after a deselection at 0, a tap at 0.3 seconds
// does not end editing, one at 0.5 does.
void HomeWidgetEditor::Canvas::tappedBackground()
{
    if (!session_->selected.get() &&
        (!deselectedAt || MainLoop::main().now() - *deselectedAt >= seconds(deselectGuardSeconds))) {
        if (done_)
            done_();
        return;
    }
    deselect();
}

void HomeWidgetEditor::Canvas::remove(int index)
{
    withAnimation(ViewAnimation::springy(reflow()), [&] { session_->remove(index); });
}

} // namespace ovra
