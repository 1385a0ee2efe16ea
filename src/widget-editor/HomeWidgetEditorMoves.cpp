/*
 * Turns presses, gallery drags and resize drags into changes of the session's board. A press
 * enters through pressed(), which selects on a short click or else runs moved() until letGo()
 * trashes or places the widget and finishMove() clears the state. Beginning, letting go and
 * finishing each raise dragToken, and the delayed steps compare it with the value they captured,
 * so a step left over from an earlier phase does nothing. Board changes go through the session,
 * with a key where a run of them belongs together.
 */
#include "widget-editor/HomeWidgetEditor.h"

#include "themes/Scene.h"
#include "ui/views/ViewAnimation.h"
#include "widget-editor/WidgetGallery.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetEditState.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetView.h"

#include <cmath>

namespace ovra {

namespace {

Duration seconds(double s) { return std::chrono::duration_cast<Duration>(Seconds(s)); }

ViewAnimation landingSpring() { return ViewAnimation::springy(Spring::withResponse(0.22, 1.0)); }

int boardCount(const WidgetEditSession& session)
{
    return int(session.scene().widgets.size());
}

} // namespace

double HomeWidgetEditor::galleryLine(Size page)
{
    return WidgetGallery::top(page) + WidgetGallery::sunkDrop - 12;
}

double HomeWidgetEditor::dropLine(Size page) { return WidgetGallery::top(page) - 8; }

// An index alone is not enough, since an undo or a removal can shift the board during a move. The
// id kept at the start must still be at this index, and the index must also fit the board, because
// callers go on to use it there. Without a kept id the answer is false.
bool HomeWidgetEditor::Canvas::stillMoving(int index) const
{
    std::vector<int> ids = session_->ids();
    return index >= 0 && index < int(ids.size()) && draggingID_ && ids[std::size_t(index)] == *draggingID_ &&
           index < boardCount(*session_);
}

// Glides only from one mark to another; appearing and disappearing are set without the spring. An
// equal rectangle returns early, so pointer moves within one landing place publish nothing here.
void HomeWidgetEditor::Canvas::setTarget(std::optional<Rect> rect, bool glide)
{
    if (rect == target)
        return;
    if (glide && rect && target)
        withAnimation(landingSpring(), [&] {
            target = rect;
            publishChange();
        });
    else {
        target = rect;
        publishChange();
    }
}

void HomeWidgetEditor::Canvas::moved(int i, Size t, std::optional<Point> at, Size page, const EditLayout& layout)
{
    std::optional<Rect> box = layout.box(i);
    if (i < 0 || i >= boardCount(*session_) || !box)
        return;
    // Runs once per move, on its first report. The raised token also disowns the delayed steps of
    // a widget that is still settling or being trashed.
    if (dragging != i) {
        deselect();
        ++dragToken;
        trashing = false;
        dragging = i;
        std::vector<int> ids = session_->ids();
        draggingID_ = i < int(ids.size()) ? std::optional<int>(ids[std::size_t(i)]) : std::nullopt;
        session_->shared->lifted.set(WidgetEditState::Lifted{session_->screen(), i});
        int token = dragToken;
        // On the next turn, so that the lift animates from rest.
        MainLoop::main().post(life_.guard([this, token, i] {
            if (dragToken != token || dragging != i)
                return;
            withAnimation(ViewAnimation::springy(Spring::withResponse(0.28, 0.8)), [&] {
                up = true;
                publishChange();
            });
        }));
    }
    dragOffset = t;
    // Without a pointer location the move never counts as over the gallery. Over it there is no
    // landing place, so the mark goes away.
    bool over = at && at->y > galleryLine(page);
    overGallery = over;
    publishChange();
    std::optional<Rect> landed;
    if (!over) {
        const WidgetSpot spot = session_->scene().widgets[std::size_t(i)];
        // The dragged box, not the pointer, decides the place: the resting box is shifted by the
        // whole translation since the press began, then turned into a spot.
        WidgetSpot placed = TileGrid::spot(spot, box->offsetBy(t.width, t.height), page);
        landed = session_->landing(placed, i, naturalOf(i, spot), page);
    }
    setTarget(landed, true);
}

void HomeWidgetEditor::Canvas::letGo(int i, Size t, Size page, const EditLayout& layout)
{
    std::optional<Rect> box = layout.box(i);
    if (dragging != i || !box)
        return;
    target.reset();
    // Stops a lift still waiting for its turn, which would otherwise set `up` again after the
    // release. The new value is what the delayed step below checks.
    int k = ++dragToken;
    if (!stillMoving(i)) {
        // An undo or a removal moved another widget to this index meanwhile.
        finishMove();
        return;
    }
    if (overGallery) {
        overGallery = false;
        withAnimation(ViewAnimation::easeIn(0.18), [&] {
            trashing = true;
            publishChange();
        });
        // The removal waits until the trashing animation has run, and the identity is checked
        // again because the board can change during the wait. If another widget now sits at this
        // index, nothing is removed, but the move still ends.
        trash_ = MainLoop::main().after(seconds(trashSeconds), life_.guard([this, k, i] {
            if (dragToken != k)
                return;
            if (stillMoving(i))
                withAnimation(ViewAnimation::springy(reflow()), [&] { session_->remove(i); });
            finishMove();
        }));
        return;
    }
    withAnimation(ViewAnimation::springy(settle()), [&] {
        up = false;
        // A drag brought back to within a point of its start leaves the board alone, so no edit is
        // recorded: (0.5, 0.5) sums to 1 and is skipped, (1, 0.5) is stored.
        if (std::abs(t.width) + std::abs(t.height) > 1) {
            Rect dropped = box->offsetBy(t.width, t.height);
            session_->change(std::nullopt, [&](Scene& scene) {
                scene.widgets[std::size_t(i)] = TileGrid::spot(scene.widgets[std::size_t(i)], dropped, page);
            });
        }
        // Cleared in the same animation that stores the new spot, so the offset and the resting
        // place change together instead of one after the other.
        dragOffset = {};
        publishChange();
    });
    // `dragging` and the session's lifted mark stay set while the widget settles. If another
    // widget is picked up within these 0.3 seconds, the token differs and its move is left alone.
    settling_ = MainLoop::main().after(seconds(settleSeconds), life_.guard([this, k] {
        if (dragToken == k)
            finishMove();
    }));
}

// Also called when no move is under way, for a plain click; raising the token and clearing empty
// state is harmless there.
void HomeWidgetEditor::Canvas::finishMove()
{
    ++dragToken;
    releaseWatch_.cancel();
    withAnimation(ViewAnimation::easeOut(0.15), [&] {
        dragging.reset();
        draggingID_.reset();
        dragOffset = {};
        trashing = false;
        up = false;
        publishChange();
    });
    session_->shared->lifted.set(std::nullopt);
}

// By value: ending the press clears the session's copy while this still reads it.
void HomeWidgetEditor::Canvas::pressed(WidgetEditSession::Press press, Size page)
{
    EditLayout layout = this->layout(page);
    if (!handlesShown) {
        handlesShown = true;
        publishChange();
    }
    // The straight distance separates a click from a move: (3, 2) is about 3.6 and still a click,
    // (3, 3) is about 4.2 and moves. Once the widget is being dragged, coming back closer than 4
    // points keeps it a move.
    double d = std::hypot(press.translation.width, press.translation.height);
    std::optional<Point> at;
    if (press.at)
        at = toCanvas(*press.at);
    if (press.ended) {
        session_->press.set(std::nullopt);
        // The press ended without having moved this widget. It selects only if it stayed within
        // the click distance and its index is still on the board.
        if (dragging != press.index) {
            finishMove();
            if (d <= tapTranslation && press.index >= 0 && press.index < boardCount(*session_)) {
                session_->clearCoalescing();
                session_->selected.set(press.index);
            }
        } else {
            letGo(press.index, press.translation, page, layout);
        }
        return;
    }
    if (dragging == press.index || d > tapTranslation) {
        moved(press.index, press.translation, at, page, layout);
        watchRelease(press.index, page);
    }
}

void HomeWidgetEditor::Canvas::watchRelease(int i, Size page)
{
    // Checked every half second for as long as the move lasts, so that a release the menu never
    // reported ends the move also when the pointer rested before it.
    if (releaseWatch_.active())
        return;
    int k = dragToken;
    // Any held button keeps the move going. Otherwise the move ends at the last known offset, with
    // the layout computed afresh because the board may have changed since the watch began.
    releaseWatch_ = MainLoop::main().every(seconds(releaseWatchSeconds), life_.guard([this, k, i, page] {
        if (dragToken != k || dragging != i) {
            releaseWatch_.cancel();
            return;
        }
        if (pressedButtons_ && pressedButtons_() != 0)
            return;
        releaseWatch_.cancel();
        session_->press.set(std::nullopt);
        letGo(i, dragOffset, page, layout(page));
    }));
}

// Centres the new widget on the pointer: a 144 by 64 widget dropped at (400, 300) is placed from
// the box starting at (328, 268).
WidgetSpot HomeWidgetEditor::Canvas::dropSpot(WidgetKind kind, Point at, Size page) const
{
    WidgetSpot s = WidgetGrid::onGrid(TileGrid::starter(kind, session_->screen()));
    Size n = s.w && s.h ? Size{*s.w, *s.h} : WidgetView::natural(s);
    return TileGrid::spot(s, {at.x - n.width / 2, at.y - n.height / 2, n.width, n.height}, page);
}

std::optional<Rect> HomeWidgetEditor::Canvas::landing(WidgetKind kind, Point at, Size page) const
{
    WidgetSpot s = WidgetGrid::onGrid(TileGrid::starter(kind, session_->screen()));
    Size n = s.w && s.h ? Size{*s.w, *s.h} : WidgetView::natural(s);
    // No index is given, since the widget is not on the board yet.
    return session_->landing(dropSpot(kind, at, page), std::nullopt, n, page);
}

void HomeWidgetEditor::Canvas::setGhost(std::optional<GalleryGhost> g)
{
    if (g == ghost)
        return;
    ghost = g;
    publishChange();
    if (ghost && ghost->at.y < dropLine(page_))
        setTarget(landing(ghost->kind, ghost->at, page_), true);
    else
        setTarget(std::nullopt, false);
}

// The mark is cleared first, so it also goes when the drop falls at or below the line and adds
// nothing.
void HomeWidgetEditor::Canvas::drop(WidgetKind kind, Point at, Size page)
{
    setTarget(std::nullopt, false);
    if (at.y >= dropLine(page))
        return;
    withAnimation(ViewAnimation::springy(reflow()), [&] { session_->add(kind, dropSpot(kind, at, page)); });
}

void HomeWidgetEditor::Canvas::resized(int i, Size t, Rect box, Size page)
{
    if (i < 0 || i >= boardCount(*session_))
        return;
    if (resizing != i) {
        deselectIfOther(i);
        resizing = i;
        // The box at the start is kept because the translation counts from there; adding it to the
        // already resized box would count the same movement again.
        resizeStart = box;
        session_->clearCoalescing();
        publishChange();
    }
    if (!resizeStart)
        return;
    Rect S = *resizeStart;
    const WidgetSpot spot = session_->scene().widgets[std::size_t(i)];
    auto [minimum, maximum] = WidgetSpot::sizeLimits(spot.kind, spot.look());
    // Space from the box's top left corner to the last grid line, less the 8-point margin. On a
    // 1000-point width the last line is at 980, so a box at x 28 has 944 points, which is 12
    // tiles.
    Size room{page.width - std::fmod(page.width, 80) / 2 - 8 - S.minX(),
              page.height - std::fmod(page.height, 80) / 2 - 8 - S.minY()};
    // A run of n tiles measures 80n - 16. Starting at 144 and dragged by 50, (144 + 50 + 16) / 80
    // is 2.625, so 3 tiles or 224 points. The least size rounds up and the greatest rounds down,
    // and the least wins when the room is too small for it.
    auto tiles = [](double least, double most, double start, double moved, double fits) {
        double lo = std::max(std::ceil((least + 16) / 80), 1.0);
        double wanted = std::max(std::round((start + moved + 16) / 80), lo);
        double hi = std::max(std::floor((std::min(most, fits) + 16) / 80), lo);
        return std::min(wanted, hi) * 80 - 16;
    };
    double w = tiles(minimum.width, maximum.width, S.width, t.width, room.width);
    double h = tiles(minimum.height, maximum.height, S.height, t.height, room.height);
    session_->change("resize:" + std::to_string(i), [&](Scene& scene) {
        WidgetSpot& s = scene.widgets[std::size_t(i)];
        s = TileGrid::spot(s, {S.minX(), S.minY(), w, h}, page);
        s.w = w;
        s.h = h;
        // layout() multiplies the natural size by this scale, so it goes back to 1 and does not
        // enlarge the tile size a second time.
        s.size = 1;
    });
}

// Closes the run of edits, so the next resize of the same widget becomes an undo step of its own.
void HomeWidgetEditor::Canvas::endResize()
{
    session_->clearCoalescing();
    resizing.reset();
    resizeStart.reset();
    publishChange();
}

// Without its own width and height the widget falls back to its measured size or its kind's; the
// scale stays as it is.
void HomeWidgetEditor::Canvas::resetSize(int i)
{
    if (i < 0 || i >= boardCount(*session_))
        return;
    withAnimation(ViewAnimation::springy(reflow()), [&] {
        session_->change(std::nullopt, [&](Scene& scene) {
            scene.widgets[std::size_t(i)].w.reset();
            scene.widgets[std::size_t(i)].h.reset();
        });
    });
}

} // namespace ovra
