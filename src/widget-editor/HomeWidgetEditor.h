#pragma once

#include "platform/Geometry.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "themes/WidgetKind.h"
#include "themes/WidgetSpot.h"
#include "ui/Spring.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"
#include "widget-editor/GalleryGhost.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/WidgetScreen.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class WidgetSizes;

// The surface on which the widgets of one menu page are edited, laid over the live page: an
// outline per widget with its remove badge and resize dot, the 80-point grid, the zone kept for
// the home clock, the landing mark of a dragged widget, a copy of the lifted widget, the gallery,
// the page switch and the full-page notice.
struct HomeWidgetEditor {
    std::shared_ptr<WidgetEditSession> session;
    std::shared_ptr<WidgetSizes> homeSizes;
    std::shared_ptr<WidgetSizes> pageSizes;
    bool swiping = false;  // the user pulls between menu pages
    std::function<void(WidgetScreen)> go;
    std::function<void()> done;
    // The mouse buttons held now (the release watch asks); unset: none ever is.
    std::function<unsigned()> pressedButtons;

    // The canvas's coordinate space, in which every gesture location is taken.
    static constexpr const char* space = "widgetEditor";
    static Spring settle() { return Spring::withResponse(0.34, 0.84); }
    static Spring reflow() { return Spring::withResponse(0.35, 0.82); }

    static constexpr double outlineDistance = 3;
    static constexpr double dotDistance = 1;
    static constexpr double tapTranslation = 4;
    static constexpr double trashSeconds = 0.18;
    static constexpr double settleSeconds = 0.3;
    static constexpr double releaseWatchSeconds = 0.5;
    static constexpr double deselectGuardSeconds = 0.4;

    // The widgets shown on the page and where they sit, from one arrangement of the board.
    struct EditLayout {
        std::vector<int> onPage;  // board indices, in board order
        std::vector<WidgetSpot> arranged;
        std::vector<Rect> boxes;
        std::optional<WidgetSpot> spot(int index) const;
        std::optional<Rect> box(int index) const;
    };

    // The pointer over the gallery while a placed widget moves: 12 points above its lowered top.
    static double galleryLine(Size page);
    // Ghosts and drops count on the page only this far above the gallery.
    static double dropLine(Size page);
    // The grid's lines along a side: at half of (side mod 80) plus 80·k, up to the side itself.
    static std::vector<double> gridLines(double side);
    // The free zone drawn on Home: the home block's rectangle grown, kept on the page, shrunk.
    static std::optional<Rect> freeZone(Size page);

    class Canvas;
    View body() const;

    // The selected widget as the option popover edits it: reads the board at `index` (a placeholder
    // when out of range), writes it as one "widget:<index>" edit of the session, so a run of edits
    // to one widget is one undo step. Writes out of range, or after the session ended, are dropped.
    static Binding<WidgetSpot> spotBinding(const std::shared_ptr<WidgetEditSession>& session, int index);
    // The option popover of the selected widget, anchored on its box.
    static View popover(const std::shared_ptr<Canvas>& canvas, int index, Rect box, Size page);
};

// The canvas's view-local state and its gestures: moving, letting go, trashing, dropping from the
// gallery and resizing, with the delayed steps each guarded by the move's token.
class HomeWidgetEditor::Canvas : public Observable {
public:
    explicit Canvas(std::shared_ptr<WidgetEditSession> session);
    ~Canvas() override;

    // The inputs of the latest build.
    void bind(const HomeWidgetEditor& editor);
    // The page size and the canvas's place in the window, as laid out.
    void setPage(Size page);
    void setOrigin(Point origin) { origin_ = origin; }
    Size page() const { return page_; }
    // A window point in the canvas's space.
    Point toCanvas(Point window) const { return {window.x - origin_.x, window.y - origin_.y}; }

    std::optional<int> dragging;
    Size dragOffset;
    bool up = false;
    bool trashing = false;
    std::optional<Rect> target;
    bool overGallery = false;
    std::optional<GalleryGhost> ghost;
    std::optional<int> hovered;
    std::optional<int> resizing;
    std::optional<Rect> resizeStart;
    bool handlesShown = false;
    bool galleryShown = false;
    int dragToken = 0;
    std::optional<SystemTime> deselectedAt;  // the last deselection

    const WidgetEditSession& session() const { return *session_; }
    const std::shared_ptr<WidgetEditSession>& sharedSession() const { return session_; }
    std::optional<Size> natural(int index) const;
    EditLayout layout(Size page) const;
    // The natural size a spot is boxed at: measured, else its own box, else its kind's.
    Size naturalOf(int index, const WidgetSpot& spot) const;

    // Showing, once the page size is known: the outlines fade in, then the gallery; closing hides
    // both.
    void show();
    // Selection.
    void tap(int index);
    void tappedBackground();
    void deselect();
    void deselectIfOther(int index);
    void remove(int index);
    // The popover of `index` shows while it is selected and nothing moves; closing it deselects.
    bool popoverShown(int index) const;
    void setPopoverShown(int index, bool shown);
    // Moves.
    void moved(int index, Size translation, std::optional<Point> at, Size page, const EditLayout& layout);
    void letGo(int index, Size translation, Size page, const EditLayout& layout);
    void finishMove();
    void pressed(WidgetEditSession::Press press, Size page);
    void watchRelease(int index, Size page);
    // Drops from the gallery.
    WidgetSpot dropSpot(WidgetKind kind, Point at, Size page) const;
    std::optional<Rect> landing(WidgetKind kind, Point at, Size page) const;
    void setGhost(std::optional<GalleryGhost> ghost);
    void drop(WidgetKind kind, Point at, Size page);
    // Resizing.
    void resized(int index, Size translation, Rect box, Size page);
    void endResize();
    void resetSize(int index);
    // The session's board or page switched.
    void screenChanged();

private:
    void sessionChanged();
    void setTarget(std::optional<Rect> rect, bool glide);
    // The identity the moved widget had when the move began is still at its index.
    bool stillMoving(int index) const;

    std::shared_ptr<WidgetEditSession> session_;
    std::shared_ptr<WidgetSizes> homeSizes_;
    std::shared_ptr<WidgetSizes> pageSizes_;
    std::function<void()> done_;
    std::function<unsigned()> pressedButtons_;
    Size page_;
    Point origin_;
    std::optional<int> draggingID_;
    std::optional<WidgetEditSession::Press> lastPress_;
    WidgetScreen screen_;
    bool closing_ = false;
    bool shown_ = false;
    bool showAsked_ = false;
    Subscription sessionWatch_;
    Timer showing_;
    Timer trash_;
    Timer settling_;
    Timer releaseWatch_;
    Lifetime life_;
};

} // namespace ovra
