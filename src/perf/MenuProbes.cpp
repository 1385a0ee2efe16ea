/*
 * Drives the menu with synthetic pointer events and checks that widget rows take clicks and that a
 * long press opens widget editing. Each probe is a chain of delayed callbacks: act, wait for the
 * interface to settle, read the state, print a line, go on. Clicks are judged by the last tapped
 * row that BluetoothAudio records, holds by a reading of the navigation's editing state. Failures
 * add up in one shared record, and the last callback ends the session with 1 if there were any,
 * else 0.
 */
#include "perf/MenuProbes.h"

#include "menu/MenuNavigation.h"
#include "music/BluetoothAudio.h"
#include "overlay/OverlayWindow.h"
#include "perf/ClickProbe.h"
#include "platform/Printf.h"
#include "themes/Scene.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <memory>

namespace ovra::MenuProbes {

namespace {

constexpr double pageSettles = 1.5;
constexpr double rowClickSettles = 0.3;
// How long the press stays down before the editing state is first read; it must outlast the menu's
// own long-press delay.
constexpr double holdFor = 1.3;
constexpr double releaseSettles = 0.8;
constexpr double editorCloses = 1.2;

using Type = WindowEvent::Type;

std::string yesNo(bool b)
{
    return b ? "true" : "false";
}

// Shared by all callbacks of a row probe, which keep it alive between them. It only refers to the
// session and window, so both must outlive the whole chain.
struct Run {
    ClickProbe::Session& session;
    OverlayWindow& window;
    Size content;
    bool failed = false;

    MenuNavigation& nav() const { return *session.nav(); }
    Point rowPoint() const { return ClickProbe::widgetPoint(rowX, rowY, content, rowRight, rowDown); }

    void clickRow()
    {
        // Cleared first, so a tap left from an earlier page can't pass for this one.
        BluetoothAudio::lastTapped.reset();
        session.click(window, rowPoint());
    }
    void reportRow(const std::string& page)
    {
        if (!BluetoothAudio::lastTapped)
            failed = true;
        session.print(rowLine(page, BluetoothAudio::lastTapped, rowPoint()));
    }
};

} // namespace

// Editing must have begun while the pointer was still down and must last after the release, with
// nothing left lifted or pressed. A drag is then judged by how far the first widget moved to the
// right, a plain hold by whether that widget, index 0, is selected; no selection fails.
bool passes(const HoldReading& r)
{
    if (r.lifted || !r.editingAtHold || !r.editing || r.pressPending)
        return false;
    if (r.drag > 0)
        return r.xAfter - r.xBefore > movedAtLeast;
    return r.selected == 0;
}

std::string holdLine(const std::string& page, const HoldReading& r)
{
    // Press and selection are known only while editing, so without an editor they print as "clear"
    // and "none" whatever the reading holds.
    return page + " hold: " + (passes(r) ? "OK" : "STUCK") + " (editing " + yesNo(r.editing) + ", lifted " +
           yesNo(r.lifted) + ", press " + (r.editing && r.pressPending ? "pending" : "clear") + ", selected " +
           (r.editing && r.selected ? std::to_string(*r.selected) : "none") + ")";
}

std::string dragLine(const std::string& page, const HoldReading& r)
{
    return page + formatted(" hold and drag: moved %.3f across", r.xAfter - r.xBefore);
}

std::string rowLine(const std::string& page, const std::optional<std::string>& tapped, Point at)
{
    return page + " row click: " + (tapped ? "reached " + *tapped : "LOST") + " at " + ClickProbe::text(at);
}

// Presses the first widget of the page showing, optionally drags it right by `drag`, releases, and
// hands the verdict to `then`. It returns right after the press; the rest happens in callbacks, so
// session and window must still exist then.
void probeHold(ClickProbe::Session& session, OverlayWindow& window, Size content, const std::string& page,
               double drag, std::function<void(bool passed)> then)
{
    MenuNavigation& nav = *session.nav();
    std::vector<WidgetSpot> board =
        MyWidgets::shared().widgets(nav.showingWidgets() ? WidgetScreen::Widgets : WidgetScreen::Home);
    const WidgetSpot* first = board.empty() ? nullptr : &board.front();
    // With no widgets on the board the press goes to the spot the row clicks use, and the printed
    // position is -1.
    Point press = ClickProbe::widgetPoint(first ? first->x : rowX, first ? first->y : rowY, content, pressRight, pressDown);
    auto reading = std::make_shared<HoldReading>();
    reading->xBefore = first ? first->x : 0;
    reading->drag = drag;
    session.print("  " + page + ": window " + std::to_string(int(content.width)) + "x" +
                  std::to_string(int(content.height)) +
                  formatted(", widget at (%.3f, %.3f) ", first ? first->x : -1.0, first ? first->y : -1.0) +
                  (first ? first->align : "-") + ", pressing " + ClickProbe::text(press));
    session.send(window, Type::PointerDown, press);

    session.after(holdFor, [&session, &window, content, page, drag, press, reading, then] {
        // Taken before the moves and the release, to show that the hold alone opened the editor.
        reading->editingAtHold = session.nav()->widgetEdit() != nullptr;
        if (drag > 0)
            for (int i = 1; i <= dragSteps; ++i)
                session.send(window, Type::PointerMove, {press.x + drag * i / dragSteps, press.y});
        session.send(window, Type::PointerUp, {press.x + drag, press.y});

        session.after(releaseSettles, [&session, page, reading, then] {
            MenuNavigation& nav = *session.nav();
            const auto& edit = nav.widgetEdit();
            HoldReading& r = *reading;
            r.editing = edit != nullptr;
            r.lifted = nav.widgetEditState()->lifted.get().has_value();
            // Assumes no movement until the editor's scene says otherwise, so a drag without an
            // editor or widgets reads as 0 and fails.
            r.xAfter = r.xBefore;
            if (edit) {
                r.pressPending = edit->press.get().has_value();
                r.selected = edit->selected.get();
                Scene scene = edit->scene();
                if (!scene.widgets.empty())
                    r.xAfter = scene.widgets.front().x;
            }
            if (r.drag > 0)
                session.print(dragLine(page, r));
            session.print(holdLine(page, r));
            // Judged before editing is ended on the next line. The wait after that lets the editor
            // close, so the next probe doesn't press into it.
            bool passed = passes(r);
            nav.endWidgetEditing(false);
            session.after(editorCloses, [then, passed] { then(passed); });
        });
    });
}

// Runs in a fixed order: a row click on the widgets page, one on the home page, a hold there, then
// a hold and a drag of 160 back on the widgets page. Each stage starts inside the callback of the
// one before, as they share one window. The waits alone add up to 15.0.
void probeRows(ClickProbe::Session& session, OverlayWindow& window, Size content)
{
    auto run = std::make_shared<Run>(Run{session, window, content});
    run->nav().setShowingWidgets(true);
    session.after(pageSettles, [run] {
        run->clickRow();
        run->session.after(rowClickSettles, [run] {
            run->reportRow("Widgets page");
            run->nav().setShowingWidgets(false);
            run->session.after(pageSettles, [run] {
                run->clickRow();
                run->session.after(rowClickSettles, [run] {
                    run->reportRow("Up next");
                    auto& s = run->session;
                    probeHold(s, run->window, run->content, "Up next", 0, [run](bool ok) {
                        // Adds to the record instead of replacing it, so an earlier failure
                        // survives later passes and the remaining probes still run and print.
                        run->failed |= !ok;
                        run->nav().setShowingWidgets(true);
                        run->session.after(pageSettles, [run] {
                            probeHold(run->session, run->window, run->content, "Widgets page", 0, [run](bool ok) {
                                run->failed |= !ok;
                                probeHold(run->session, run->window, run->content, "Widgets page", 160,
                                          [run](bool ok) {
                                              run->failed |= !ok;
                                              run->session.exit(run->failed ? 1 : 0);
                                          });
                            });
                        });
                    });
                });
            });
        });
    });
}

} // namespace ovra::MenuProbes
