/*
 * Sets up a fake screen, a parent window and a view host before each test and takes them down
 * afterwards, so tests can send events and look at the popups that result. Events go through the
 * fake window, and the helpers then run the loop until idle, so their effects have landed when a
 * helper returns. The popup center is shared by the whole process, so popups and pooled shells
 * must be cleared between tests. A test that sets `content` calls open() again to build it.
 */
#pragma once

// A parent window on the fake backend with a control at (100, 50), and the shared popup center.
#include "KitTesting.h"

#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "kit/PopupShell.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/KeyPress.h"
#include "ui/views/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra::testing {

class PopupTest : public KitTest {
protected:
    FakeWindowBackend backend;
    std::unique_ptr<Window> parent;
    std::unique_ptr<ViewHost> host;
    PopupAnchor anchor = makePopupAnchor();
    PopupCenter& center = PopupCenter::shared();
    OverlayTheme theme = testing::darkTheme();
    int parentTaps = 0;
    // The control at (100, 50) in the parent (a plain chip anchoring `anchor` when none).
    std::function<View()> content;

    void SetUp() override
    {
        KitTest::SetUp();
        backend.setScreens({Screen{"s", "s", {0, 0, 1280, 800}, {0, 0, 1280, 800}, 1, true, 60}});
        open(WindowLevel::Normal);
        center.reduceMotion = [] { return true; };
    }
    void open(WindowLevel level)
    {
        // The old host goes first, while the window it is attached to still exists; the assignment
        // to `parent` below destroys that window.
        host.reset();
        WindowOptions o;
        o.frame = {100, 100, 400, 300};
        o.level = level;
        parent = std::make_unique<Window>(backend, o);
        host = std::make_unique<ViewHost>([this] {
            View control = content ? content() : popupAnchor(Text("Chip").frame(80, 24), anchor);
            return ZStack({Rectangle(Color::white()).onTapGesture([this] { ++parentTaps; }),
                           control.padding(EdgeInsets{50, 100, 0, 0})},
                          Alignment::topLeading());
        });
        host->attach(*parent);
        parent->show();
        parent->makeKey();
        settle(*host);
    }
    void TearDown() override
    {
        // Closing puts shells in the pool and releaseIdle then empties it, in that order, so that
        // no shell outlives this test's backend and parent.
        center.close(0, false);
        center.releaseIdle();
        host.reset();
        parent.reset();
        KitTest::TearDown();
    }
    static FakeWindow& fake(Window& w) { return static_cast<FakeWindow&>(w.native()); }
    void key(Window& w, int code, std::string text = {})
    {
        fake(w).send(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, code, std::move(text), 0});
        loop.runUntilIdle();
    }
    void clickAt(Window& w, Point p)
    {
        fake(w).send(pointer(WindowEvent::Type::PointerDown, p));
        fake(w).send(pointer(WindowEvent::Type::PointerUp, p));
        loop.runUntilIdle();
    }
    // The actions keep the raw pointer, so it must stay valid for as long as a row can be chosen.
    std::vector<PopupRow> fruit(std::string* picked)
    {
        std::vector<PopupRow> rows;
        for (const char* t : {"Apple", "Banana", "Cherry"})
            rows.push_back(PopupRow::item(t, [picked, t] { *picked = t; }));
        return rows;
    }
};

} // namespace ovra::testing
