/*
 * Draws the widget page's editor as a stack of layers around a Canvas object that holds the
 * interaction state. body() keeps one Canvas across builds, binds it to the current values and
 * observes it with the session and any size stores. Each build takes one EditLayout from the
 * canvas, and the handles, the popover and the lifted copy all read their boxes from it. Gestures
 * report back to the canvas, whose published changes lead to the next build. Page size and the
 * first show are posted to the main loop instead of being applied during the build.
 */
#include "widget-editor/HomeWidgetEditor.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "themes/Scene.h"
#include "ui/views/View.h"
#include "widget-editor/HomeWidgetEditorViews.h"
#include "widget-editor/RemoveBadge.h"
#include "widget-editor/ResizeDot.h"
#include "widget-editor/WidgetGallery.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetSizes.h"
#include "widgets/WidgetView.h"
#include "widgets/WidgetsLayer.h"

#include <algorithm>
#include <tuple>

namespace ovra {

namespace {

using Canvas = HomeWidgetEditor::Canvas;

constexpr const char* originKey = "widgetEditorOrigin";
constexpr const char* fullText = "That's the most widgets a page can have";

Size asSize(Point p) { return {p.x, p.y}; }

// True when the text's luminance is below 0.5, so the text is dark; the capsules behind it are
// then white instead of near black.
bool lightText(const OverlayTheme& theme) { return luminance(theme.text) < 0.5; }

// Places a view of `size` with its centre at `centre` in a top-leading stack.
View centredAt(View v, Size size, Point centre)
{
    // Turns a centre into the top-left offset the stack needs: 40 × 20 centred at (100, 50) is
    // moved by (80, 40).
    return v.frame(size.width, size.height).offset(centre.x - size.width / 2, centre.y - size.height / 2);
}

// The widgets layer that draws a spot as the live page does, in the style in effect.
WidgetsLayer drawing(const WidgetEditSession& session, bool live)
{
    WidgetsLayer layer;
    layer.theme = session.base;
    layer.look = WidgetGrid::look(session.base, session.mine());
    layer.live = live;
    return layer;
}

// The handle rows shown when the handles came: they need no fade of their own.
struct HandleRows {
    std::string key;  // the handles' id, empty while they are hidden
    std::vector<int> ids;

    void seen(const std::string& now, const std::vector<int>& shown)
    {
        // A different key means another page, or handles that were hidden and are back. All rows
        // shown now then count as having come together.
        if (now != key) {
            key = now;
            ids = shown;
            return;
        }
        // A row that leaves is new when it comes back.
        std::erase_if(ids, [&](int id) { return std::find(shown.begin(), shown.end(), id) == shown.end(); });
    }
    bool first(int id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// Builds one widget's handle: an outline that takes taps and drags, a remove badge at the top-left
// corner and a resize dot at the bottom-right. B is the widget's box in page coordinates, and i is
// the index the canvas calls take.
View handle(const std::shared_ptr<Canvas>& canvas, int i, const WidgetSpot& s, Rect B, Size page)
{
    const WidgetEditSession& session = canvas->session();
    const OverlayTheme& theme = session.base;
    bool selected = session.selected.get() == i;
    bool hovered = canvas->hovered == i;
    bool moving = canvas->dragging == i;
    // The spot's own style is merged over the page's look, so the outline can follow a radius set
    // on this widget alone.
    WidgetStyle style = WidgetGrid::look(theme, session.mine()).merged(s.style);
    // The corner scales with the widget, then grows by the outline's 6-point margin. At size 1.5
    // with no radius set, that is 1.5 × 16 + 6 = 30.
    double r = s.size * style.radius.value_or(16) + 6;
    auto shape = [r](Rect b) { return Path::roundedRect(b, r); };
    Paint rim = selected ? Paint(theme.accent) : Paint(theme.text.opacity(hovered ? 0.55 : 0.28));
    // While its widget moves, the outline drops to opacity 0.001 but stays in the tree, because it
    // carries the drag gesture in progress.
    View outline = RoundedRectangle(r, hovered && !selected ? theme.text.opacity(0.04) : Color::clear())
                       .overlay(StrokeBorder(shape, rim, StrokeStyle{.width = selected ? 2.0 : 1.0}))
                       .animation(ViewAnimation::easeOut(0.15), hovered)
                       .contentShape([](Rect b) { return Path::rect(b); })
                       .opacity(moving ? 0.001 : 1)
                       .onHover([canvas, i](bool inside) {
                           // Leaving clears the hover only if it is still this widget's. If the
                           // pointer's entry into a neighbour is reported first, the late exit
                           // must not wipe out the neighbour's hover.
                           if (inside)
                               canvas->hovered = i;
                           else if (canvas->hovered == i)
                               canvas->hovered.reset();
                           canvas->publishChange();
                       })
                       .onTapGesture([canvas, i] { canvas->tap(i); })
                       .onDrag(
                           [canvas, i, page](const DragValue& v) {
                               // The layout is asked for again on each drag event instead of being
                               // captured, so the canvas works from the arrangement at that
                               // moment.
                               canvas->moved(i, asSize(v.translation), canvas->toCanvas(v.location), page,
                                             canvas->layout(page));
                           },
                           [canvas, i, page](const DragValue& v) {
                               canvas->letGo(i, asSize(v.translation), page, canvas->layout(page));
                           },
                           HomeWidgetEditor::outlineDistance);
    // The outline reaches 6 points past the box on each side: a 100 × 60 box at (20, 30) gets a
    // 112 × 72 outline at (14, 24).
    Views parts{outline.frame(B.width + 12, B.height + 12).offset(B.x - 6, B.y - 6)};
    if (!moving) {
        // The frame includes the hit margin on both sides, so the visible badge, not just its hit
        // area, is centred 5 points outside the corner.
        double badge = RemoveBadge::diameter + 2 * RemoveBadge::hitMargin;
        parts.push_back(centredAt(RemoveBadge{[canvas, i] { canvas->remove(i); }}.body(), {badge, badge},
                                  {B.minX() - 5, B.minY() - 5})
                            .transition(Transition::opacity().combined(Transition::scale(0.3))));
        bool resizing = canvas->resizing == i;
        // Resizing is a condition of its own, so the dot stays when the pointer runs off the
        // widget in the middle of a resize.
        if (hovered || selected || resizing) {
            std::optional<std::string> label;
            if (resizing)
                label = WidgetGrid::tiles(B.width) + " × " + WidgetGrid::tiles(B.height);
            View dot = ResizeDot{theme, resizing, label}
                           .body()
                           .onHover([canvas, i](bool inside) {
                               // Hovering the dot counts as hovering its widget, which is one of
                               // the conditions that keep the dot on show. The comparison avoids
                               // publishing when nothing changed.
                               if (inside && canvas->hovered != i) {
                                   canvas->hovered = i;
                                   canvas->publishChange();
                               }
                           })
                           .onTapGesture([canvas, i] { canvas->resetSize(i); }, 2)
                           .onDrag([canvas, i, B, page](const DragValue& v) { canvas->resized(i, asSize(v.translation), B, page); },
                                   [canvas](const DragValue&) { canvas->endResize(); }, HomeWidgetEditor::dotDistance);
            // Half the hit diameter is taken off so that the dot's centre, not its corner, lies 2
            // points outside the box's bottom-right corner.
            double r = ResizeDot::hitDiameter / 2;
            parts.push_back(dot.offset(B.maxX() + 2 - r, B.maxY() + 2 - r)
                                .transition(Transition::opacity().combined(Transition::scale(0.4))));
        }
    }
    // The stack fills the page, so the parts' offsets can be read as page coordinates.
    return ZStack(std::move(parts), Alignment::topLeading()).frame(page.width, page.height, Alignment::topLeading());
}

// Draws the dragged widget a second time, above the handles, at its box plus the current drag
// offset. It ignores the pointer, so the gesture stays with the outline beneath it.
View liftedCopy(const Canvas& canvas, const WidgetSpot& s, Rect B)
{
    WidgetsLayer layer = drawing(canvas.session(), true);
    // Kept while the pointer moves it: only its place changes, so its contents aren't drawn again.
    const OverlayTheme& base = canvas.session().base;
    View copy = layer.widget(s).body().equatable(
        std::tuple{s, layer.look, base.styleKey.empty() ? base.id : base.styleKey, B.width, B.height});
    // Trashing wins over being lifted: the copy then shrinks to 0.55 and fades out, even if it is
    // still up.
    double scale = canvas.trashing ? 0.55 : canvas.up ? 1.05 : 1;
    // The order matters: the widget's own size is applied from the top-left corner and framed to
    // its box first, so the lift then scales the finished box as a whole.
    View v = copy.fixedSize()
                 .scaleEffect(s.size, UnitPoint::topLeading())
                 .frame(B.width, B.height, Alignment::topLeading())
                 .scaleEffect(scale)
                 .opacity(canvas.trashing ? 0 : 1);
    if (canvas.up)
        v = v.shadow(Color::black().opacity(0.32), 22, 0, 12);
    return v.animation(ViewAnimation::springy(Spring::withResponse(0.28, 0.8)), canvas.up)
        .animation(ViewAnimation::easeIn(0.18), canvas.trashing)
        .allowsHitTesting(false)
        .offset(B.x + canvas.dragOffset.width, B.y + canvas.dragOffset.height);
}

// Draws the widget dragged from the gallery as it would start on the session's current page,
// centred on the pointer. It isn't drawn live, unlike the lifted copy.
View ghostView(const Canvas& canvas, const GalleryGhost& ghost)
{
    const WidgetEditSession& session = canvas.session();
    WidgetSpot start = TileGrid::starter(ghost.kind, session.screen());
    // The starter's stored size is used only when both sides are set, the same rule the gallery
    // tile follows.
    Size n = start.w && start.h ? Size{*start.w, *start.h} : WidgetView::natural(start);
    View v = drawing(session, false).widget(start).body();
    return centredAt(v.fixedSize()
                         .scaleEffect(1.03)
                         .shadow(Color::black().opacity(0.3), 20, 0, 10)
                         .opacity(0.92)
                         .allowsHitTesting(false),
                     n, ghost.at);
}

View pageSwitch(const OverlayTheme& theme, WidgetScreen screen, const std::function<void(WidgetScreen)>& go)
{
    // The getter returns the page captured at build time, so choosing a segment only asks go to
    // switch. The control shows the new page once it is rebuilt with it.
    Binding<WidgetScreen> choice([screen] { return screen; },
                                 [go](WidgetScreen s) {
                                     if (go)
                                         go(s);
                                 });
    View control = ThemedSegmented(theme, choice,
                                   std::vector<std::pair<WidgetScreen, std::string>>{{WidgetScreen::Widgets, "Widgets"},
                                                                                      {WidgetScreen::Home, "Up next"}})
                       .frame(240, std::nullopt);
    // The key covers the theme, the text colour and the page. A changed go callback alone doesn't
    // make the switch count as different.
    return VStack(Spacing(6), HAlign::Center,
                  {control, Text("Swipe to edit the other page")
                                .font(themeSystemFont(theme, 11.5))
                                .foreground(theme.text.opacity(0.45))})
        .padding(8)
        .fixedSize()
        .background(Capsule(lightText(theme) ? Color::white(1, 0.85) : Color::white(0.08, 0.75)))
        .equatable(std::tuple{theme.styleKey.empty() ? theme.id : theme.styleKey, theme.text, int(screen)});
}

View fullNotice(const OverlayTheme& theme)
{
    return Label(fullText, "square.grid.2x2")
        .font(themeSystemFont(theme, 12.5, FontWeight::Medium))
        .foreground(theme.text.opacity(0.85))
        .padding(EdgeInsets{8, 14, 8, 14})
        .background(Capsule(lightText(theme) ? Color::white(1, 0.85) : Color::white(0.10, 0.8)))
        .overlay(StrokeBorder([](Rect r) { return Path::capsule(r); }, theme.text.opacity(0.10)))
        .fixedSize()
        .allowsHitTesting(false);
}

} // namespace

View HomeWidgetEditor::body() const
{
    HomeWidgetEditor self = *this;
    return Component("HomeWidgetEditor", [self](Scope& s) {
        // The state holds a shared pointer, so the same canvas, with its drag, hover and ghost,
        // survives each rebuild and stays alive in the closures that capture it.
        auto slot = s.state(std::shared_ptr<Canvas>());
        std::shared_ptr<Canvas> canvas = slot.get();
        if (!canvas) {
            canvas = std::make_shared<Canvas>(self.session);
            slot.set(canvas);
        }
        // Bound again on each build, before the layout is asked for, so the canvas works with this
        // build's values instead of those it was created with.
        canvas->bind(self);
        // The rows record isn't observed: it is updated in the middle of a build and must not
        // cause another one.
        auto rowsSlot = s.state(std::shared_ptr<HandleRows>());
        std::shared_ptr<HandleRows> handleRows = rowsSlot.get();
        if (!handleRows) {
            handleRows = std::make_shared<HandleRows>();
            rowsSlot.set(handleRows);
        }
        s.observe(self.session);
        s.observe(canvas);
        if (self.homeSizes)
            s.observe(self.homeSizes);
        if (self.pageSizes)
            s.observe(self.pageSizes);
        return GeometryReader([self, canvas, handleRows, life = s.life().token()](Size page) {
            // Only a real, changed size is posted. Without the comparison each build would post
            // again, and the resulting change could rebuild without end. The life token drops the
            // call if the component has gone by the time it runs.
            if (page.width > 0 && page.height > 0 && !(page == canvas->page()))
                MainLoop::main().post([canvas, page, life] {
                    if (life)
                        canvas->setPage(page);
                });
            const WidgetEditSession& session = *self.session;
            const OverlayTheme& theme = session.base;
            bool home = session.screen() == WidgetScreen::Home;
            // Uses the size of this build, because the canvas's stored page may not be updated
            // until the posted call runs.
            EditLayout layout = canvas->layout(page);
            const std::vector<int> ids = session.ids();

            Views layers;
            // The lowest layer, so it gets the taps that nothing above it takes. The content shape
            // gives the clear rectangle a hit area over the whole page.
            layers.push_back(Rectangle(Color::clear())
                                 .contentShape([](Rect r) { return Path::rect(r); })
                                 .onTapGesture([canvas] { canvas->tappedBackground(); })
                                 .frame(page.width, page.height));
            // The guides stay in the stack at opacity 0 when nothing is being dragged, which lets
            // them fade both in and out.
            bool guiding = canvas->dragging || canvas->ghost;
            layers.push_back(editorGuides(theme, page, home)
                                 .opacity(guiding ? 1 : 0)
                                 .animation(ViewAnimation::easeOut(0.15), guiding));
            // A layer with nothing to draw still adds an empty view, so those after it keep their
            // position in the stack.
            layers.push_back(canvas->target ? editorLandingMark(theme, *canvas->target) : EmptyView());

            View handles = EmptyView();
            if (canvas->handlesShown && !self.swiping) {
                std::string key = std::string("handles:") + std::string(rawValue(session.screen()));
                std::vector<int> rowIds;
                // Rows go by the session's id, not by their index, so a row keeps its identity
                // when the order changes. An index without an id gets ~i, which is negative: 0
                // gives -1 and 2 gives -3.
                for (int i : layout.onPage)
                    rowIds.push_back(i < int(ids.size()) ? ids[std::size_t(i)] : ~i);
                // Must come before first() is asked below, which reads the record this call brings
                // up to date.
                handleRows->seen(key, rowIds);
                std::vector<std::pair<std::string, View>> rows;
                for (std::size_t k = 0; k < layout.onPage.size(); ++k) {
                    int id = rowIds[k];
                    // The rows that come with the handles fade with them; one added later fades
                    // on its own, and any goes with its own fade.
                    Transition t = handleRows->first(id) ? Transition::asymmetric(Transition::identity(), Transition::opacity())
                                                         : Transition::opacity();
                    rows.push_back({std::to_string(id),
                                    handle(canvas, layout.onPage[k], layout.arranged[k], layout.boxes[k], page).transition(t)});
                }
                // The key contains the page's name, so switching pages replaces the whole group of
                // handles instead of moving one page's rows into the other's.
                handles = ForEach(std::move(rows))
                              .animation(ViewAnimation::springy(reflow()), session.scene().widgets)
                              .id(key)
                              .transition(Transition::opacity());
            } else {
                // Clears the record, so when the handles return, even on the same page, their rows
                // count as arriving together again.
                handleRows->seen("", {});
            }
            layers.push_back(handles);
            // The selected widget's option popover anchors on its box.
            View anchor = EmptyView();
            // The popover needs both a selection and a box for it in this layout; a selected
            // widget that isn't laid out here gets none.
            if (auto selected = session.selected.get())
                if (auto box = layout.box(*selected))
                    anchor = popover(canvas, *selected, *box, page);
            layers.push_back(anchor);

            View lifted = EmptyView();
            // Comes after the handles in the stack, so the moving copy passes over the other
            // widgets' outlines and badges.
            if (canvas->dragging)
                if (auto spot = layout.spot(*canvas->dragging))
                    lifted = liftedCopy(*canvas, *spot, *layout.box(*canvas->dragging));
            layers.push_back(lifted);
            layers.push_back(canvas->ghost ? ghostView(*canvas, *canvas->ghost) : EmptyView());

            View gallery = EmptyView();
            View pager = EmptyView();
            if (canvas->galleryShown) {
                // Tiles read the ghost straight from the canvas but write through setGhost, so the
                // canvas handles each move and the final clearing.
                Binding<std::optional<GalleryGhost>> ghost([canvas] { return canvas->ghost; },
                                                           [canvas](std::optional<GalleryGhost> g) { canvas->setGhost(g); });
                // The panel is told of a widget drag only until trashing starts. Its drop callback
                // passes on this build's page size with the point.
                WidgetGallery panel{self.session,
                                    theme,
                                    page,
                                    ghost,
                                    self.done,
                                    canvas->dragging && !canvas->trashing,
                                    canvas->overGallery,
                                    [canvas, page](WidgetKind kind, Point at) { canvas->drop(kind, at, page); },
                                    [canvas](Point p) { return canvas->toCanvas(p); }};
                // Centres the panel: on a page 1000 wide, a panel 800 wide starts at 500 - 400 =
                // 100.
                double width = WidgetGallery::width(page);
                gallery = panel.body()
                              .equatable(panel)
                              .frame(width, WidgetGallery::height)
                              .offset(page.width / 2 - width / 2, WidgetGallery::top(page))
                              .transition(Transition::opacity().combined(Transition::offset({0, 28})));
                pager = pageSwitch(theme, session.screen(), self.go)
                            .frame(page.width, 88)
                            .transition(Transition::opacity().combined(Transition::offset({0, -10})));
            }
            layers.push_back(gallery);
            layers.push_back(pager);
            // The notice waits for the handles and leaves during a swipe, even though the page may
            // be full all along.
            bool full = session.isFull() && canvas->handlesShown && !self.swiping;
            layers.push_back(full ? fullNotice(theme)
                                        .frame(page.width, 200)
                                        .transition(Transition::opacity().combined(Transition::offset({0, -8})))
                                  : EmptyView());

            // Once the session is closing, the whole stack stops taking input, so no late tap or
            // drag can change the page. The stack also reports its global frame, which tells the
            // canvas where its origin lies.
            return ZStack(std::move(layers), Alignment::topLeading())
                .frame(page.width, page.height, Alignment::topLeading())
                .coordinateSpace(space)
                .allowsHitTesting(!session.closing.get())
                .animation(ViewAnimation::easeOut(0.2), std::string(session.isFull() ? fullText : ""))
                .animation(ViewAnimation::easeOut(0.18), self.swiping)
                .framePreference(originKey, CoordinateSpace::global())
                .onPreferenceChange(originKey,
                                    [canvas](const std::vector<std::any>& values) {
                                        if (values.empty())
                                            return;
                                        // The pointer form of any_cast gives null for a value of
                                        // another type instead of throwing, so such a value leaves
                                        // the origin as it was.
                                        if (auto r = std::any_cast<Rect>(&values.back()))
                                            canvas->setOrigin(r->origin());
                                    })
                .onAppear([canvas, life] {
                    // Runs show() on a later turn of the main loop instead of inside the appear
                    // callback, and skips it if the editor has gone by then.
                    MainLoop::main().post([canvas, life] {
                        if (life)
                            canvas->show();
                    });
                });
        });
    });
}

} // namespace ovra
