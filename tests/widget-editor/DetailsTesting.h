/*
 * The fixture feeds a board through the settings into a store, opens an edit session on it and
 * hosts the inspector over a binding to one widget. Tests then act through pointer and key events
 * and read results from two sides: the accessibility tree for what is shown, and the session's
 * scene for what is stored. open() has to come before the lookups, events and widget reads,
 * because it creates the host and the session. The loop, the clock, the settings and the popup
 * centre are shared with the rest of the process, so set-up and tear-down put them in a known
 * state around each test.
 */
#pragma once

// A session over a Widgets board and the inspector of one of its widgets in a host of its own, with
// clicks, typing and lookups by the texts the inspector shows.
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "kit/PopupCenter.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widget-editor/HomeWidgetEditor.h"
#include "widget-editor/WidgetEditSession.h"
#include "widget-editor/WidgetDetails.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovra::testing {

// Gives the path of a PNG for that name and makes its folder if needed. OVRA_EDITOR_RENDERS picks
// the folder; without it the pictures go into "ovra-editor-renders" under the temporary folder.
inline std::string editorRender(const std::string& name)
{
    const char* chosen = std::getenv("OVRA_EDITOR_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-editor-renders").string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

class DetailsTest : public ::testing::Test {
protected:
    using Type = WindowEvent::Type;

    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The clock is pinned to the loop's time at this moment.
        OvraClock::override = loop.now();
        // Settings would otherwise carry over from one test to the next, as they are shared by the
        // process.
        Settings::standard().removePersistentDomain();
        backend.setScreens({Screen{"s", "s", {0, 0, 1440, 900}, {0, 0, 1440, 900}, 1, true, 60}});
        // With reduced motion reported, tests needn't step through popup animations.
        PopupCenter::shared().reduceMotion = [] { return true; };
    }
    // Taken down from the outside in: popups, then the host whose view observes the session, then
    // the session, and last the store the session points into. The main loop is unset at the end,
    // while the loop object itself still exists.
    void TearDown() override
    {
        PopupCenter::shared().close(0, false);
        PopupCenter::shared().releaseIdle();
        host.reset();
        window.reset();
        session.reset();
        store.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    // The board and the inspector of its widget at `index`.
    void open(std::vector<WidgetSpot> board, int index = 0, WidgetScreen screen = WidgetScreen::Widgets)
    {
        // open() may be called several times in a test. The old session holds a pointer into the
        // store, so it and its host must go before the store is rebuilt below.
        PopupCenter::shared().close(0, false);
        host.reset();
        session.reset();
        MyWidgets::Stored r;
        r.boards[screen == WidgetScreen::Widgets ? "widgets" : "home"] = std::move(board);
        r.pages = std::map<std::string, Size>{{"widgets", page}, {"home", page}};
        // The board takes the same way as saved data, encoded into the settings and read from
        // there. The store is therefore built after this write.
        Settings::standard().setData(MyWidgets::key, r.encode());
        store.emplace(Settings::standard());
        session = std::make_shared<WidgetEditSession>(theme, shared, screen, WidgetEditSession::Services{&*store, [] {}});
        session->fit(page);
        auto s = session;
        host.emplace(
            [s, index] {
                // Observing the session makes the view rebuild after an edit, so a test sees the
                // rows that follow from its own clicks.
                return Component("DetailsUnderTest", [s, index](Scope& scope) {
                    scope.observe(s);
                    return WidgetDetails{HomeWidgetEditor::spotBinding(s, index), s->screen(), [] {}}.body().fixedSize();
                });
            },
            Size{420, 760});
        // The window is made by the first open() and kept for later ones; each new host is
        // attached to it.
        if (!window) {
            WindowOptions o;
            o.frame = {100, 60, 420, 760};
            window = std::make_unique<Window>(backend, o);
        }
        host->attach(*window);
        window->show();
        window->makeKey();
        settle();
    }
    void settle()
    {
        // An update can queue work on the loop, and that work can change state that needs another
        // update. Several rounds let such chains run out, and the update after them shows what the
        // last run of the loop changed.
        for (int i = 0; i < 4; ++i) {
            host->update();
            loop.runUntilIdle();
        }
        host->update();
    }
    WidgetSpot widget(int index = 0) const;
    // A widget without options reads as one with empty options. Tests that care about the
    // difference look at widget().options.
    WidgetOptions options(int index = 0) const { return widget(index).options.value_or(WidgetOptions{}); }

    // Flattens the tree depth first, each parent ahead of its children, so lookups that take the
    // first match prefer the outer element.
    static void collect(const std::vector<AccessibilityElement>& tree, std::vector<AccessibilityElement>& out)
    {
        for (const auto& e : tree) {
            out.push_back(e);
            collect(e.children, out);
        }
    }
    std::vector<AccessibilityElement> elements()
    {
        std::vector<AccessibilityElement> out;
        collect(host->accessibilityTree(), out);
        return out;
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (const auto& e : elements())
            if (!e.label.empty())
                out.push_back(e.label);
        return out;
    }
    // Compares whole labels, so a part of a longer text doesn't count as shown.
    bool shows(const std::string& text)
    {
        auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    std::optional<Rect> frameOf(const std::string& label)
    {
        for (const auto& e : elements())
            if (e.label == label)
                return e.frame;
        return std::nullopt;
    }
    // The text field in the row of that label.
    std::optional<Rect> fieldBeside(const std::string& label)
    {
        auto row = frameOf(label);
        if (!row)
            return std::nullopt;
        // Picks the text field whose middle is nearest in height to the label's. With the label at
        // 100 and fields at 60 and 104, the distances are 40 and 4, so the second one wins; on a
        // tie the earlier one stays.
        std::optional<Rect> best;
        for (const auto& e : elements())
            if (e.role == AccessibilityRole::TextField &&
                (!best || std::abs(e.frame.midY() - row->midY()) < std::abs(best->midY() - row->midY())))
                best = e.frame;
        return best;
    }
    // Sends the event straight to the host. A pointer move carries a click count of 0, a press or
    // release a count of 1.
    void send(Type type, Point p)
    {
        WindowEvent e{type, p, {}, type == Type::PointerMove ? 0 : 1, 0, {}, 0};
        host->handle(e);
    }
    // Apart in time, so two clicks never make a double click.
    void click(Point p)
    {
        loop.advance(std::chrono::milliseconds(600));
        send(Type::PointerMove, p);
        send(Type::PointerDown, p);
        send(Type::PointerUp, p);
        settle();
    }
    bool clickOn(const std::string& label)
    {
        auto f = frameOf(label);
        if (!f)
            return false;
        click(f->center());
        return true;
    }
    // Opens the picker showing `current` and picks `entry` from its list.
    bool choose(const std::string& current, const std::string& entry)
    {
        PopupCenter& center = PopupCenter::shared();
        if (!clickOn(current))
            return false;
        loop.runUntilIdle();
        // Clicking the label may not open a list at all, in which case there is no popup to choose
        // from.
        if (center.count() == 0)
            return false;
        // The popup opened last is the one at the end.
        ViewHost& list = center.host(center.count() - 1);
        list.update();
        std::vector<AccessibilityElement> rows;
        collect(list.accessibilityTree(), rows);
        for (const auto& e : rows)
            if (e.label == entry) {
                Point p = e.frame.center();
                // The rows' frames belong to the popup's own host, so the events go there and not
                // through send(), which would deliver them to the inspector.
                list.handle(WindowEvent{Type::PointerMove, p, {}, 0, 0, {}, 0});
                list.handle(WindowEvent{Type::PointerDown, p, {}, 1, 0, {}, 0});
                list.handle(WindowEvent{Type::PointerUp, p, {}, 1, 0, {}, 0});
                loop.runUntilIdle();
                settle();
                return true;
            }
        return false;
    }
    // Unlike click() and type(), this leaves the loop alone. A test can therefore send several
    // keys before any queued work runs.
    void key(int code, std::string text = {}, unsigned modifiers = 0)
    {
        host->handle(WindowEvent{Type::KeyDown, {}, {}, 0, code, std::move(text), modifiers});
        host->update();
    }
    void type(const std::string& text)
    {
        // Sends one key event per byte, so the text should be plain ASCII; a longer UTF-8
        // character would arrive in pieces.
        for (char c : text)
            key(0, std::string(1, c));
        settle();
    }

    // Members are destroyed in reverse order, so the loop and the backend, declared first, outlast
    // the window, the session and the host.
    VirtualLoop loop;
    FakeWindowBackend backend;
    std::unique_ptr<Window> window;
    Size page{1440, 900};
    OverlayTheme theme = OverlayTheme::named("midnight");
    std::optional<MyWidgets> store;
    std::shared_ptr<WidgetEditState> shared = std::make_shared<WidgetEditState>();
    std::shared_ptr<WidgetEditSession> session;
    std::optional<ViewHost> host;
};

} // namespace ovra::testing
