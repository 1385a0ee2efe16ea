/*
 * Gives view tests a board store in a temporary folder, a main loop whose time moves only on
 * request, and helpers that act on a ViewHost as a user would. Events go straight into the host,
 * and results are read back from its accessibility tree, by label or by text. The input helpers
 * end in settle(), and those that look something up begin with it, so a test can chain them
 * without pumping the loop itself. Time-based changes need wait(), which advances the virtual
 * clock first.
 */
#pragma once

#include "board/BoardStore.h"
#include "support/AccessibilityTree.h"
#include "platform/Files.h"
#include "platform/VirtualLoop.h"
#include "support/PresetThemes.h"
#include "themes/OverlayTheme.h"
#include "ui/WindowBackend.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ovra::testing {

// The test binary in its second-writer role (see BoardSecondWriterTests.cpp).
int runWriterRole(const std::string& role);

// Makes a folder that no other run shares. mkdtemp replaces the six X's inside the string itself,
// so the same string is returned as the path of the folder it created.
inline std::string makeTestFolder()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/ovra-board-views-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A designed or minimal theme by id, resolved.
inline OverlayTheme theme(const std::string& id) { return preset(id); }

// Unlike the test folder, this one has a fixed name and is left in place, so a later run
// overwrites pictures of the same name. Creating it when it already exists does nothing.
inline std::string pictureDir()
{
    auto dir = std::filesystem::temp_directory_path() / "ovra-board-views-pictures";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Monday 5 January 2026, 09:00 UTC (10:00 in Berlin).
inline SystemTime monday() { return std::chrono::sys_days(std::chrono::year(2026) / 1 / 5) + std::chrono::hours(9); }

// The first element of the accessibility tree with this label (depth first).
inline const AccessibilityElement* findElement(const std::vector<AccessibilityElement>& tree, const std::string& label)
{
    return ovra::testing::findLabelled(tree, label);
}
// The element points into the tree, so the tree must outlive it: keep a reading in a variable.
const AccessibilityElement* findElement(std::vector<AccessibilityElement>&& tree, const std::string& label) = delete;

// Looks for a case-sensitive part of a label or value at any depth, so “Completed 3” is also found
// in “Completed 31”. An empty text matches any tree that has an element.
inline bool hasText(const std::vector<AccessibilityElement>& tree, const std::string& text)
{
    for (const auto& e : tree)
        if (e.label.find(text) != std::string::npos || e.value.find(text) != std::string::npos || hasText(e.children, text))
            return true;
    return false;
}

// Views over a store of their own on the virtual loop.
class BoardViewTest : public ::testing::Test {
protected:
    // The virtual loop becomes the main loop before the store is made, so the store finds it from
    // its first moment.
    BoardViewTest() : loop(monday()), folder(makeTestFolder())
    {
        MainLoop::setMain(&loop);
        store = std::make_unique<BoardStore>(folder + "/board.json");
    }
    ~BoardViewTest() override
    {
        // The store goes first, while its loop is still the main one and its folder still exists;
        // the folder is removed last.
        store.reset();
        MainLoop::setMain(nullptr);
        files::remove(folder);
    }

    // An update can queue work on the loop, and that work can change the views again, so the two
    // alternate. Six rounds is a fixed limit, so views that ask for an update every time do not
    // keep it going, and the last update takes in what the final loop run changed.
    void settle(ViewHost& host)
    {
        for (int i = 0; i < 6; ++i) {
            host.update();
            loop.runUntilIdle();
        }
        host.update();
    }
    // Advances the clock by the whole time in one step and updates the host only afterwards; no
    // frames are drawn on the way.
    void wait(ViewHost& host, double seconds)
    {
        loop.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
        settle(host);
    }
    // Moves pass 0 as the button, since none is pressed.
    static WindowEvent pointer(WindowEvent::Type type, Point p, int button = 1)
    {
        WindowEvent e{type, p, {}, button, 0, {}, 0};
        return e;
    }
    void move(ViewHost& host, Point p)
    {
        host.handle(pointer(WindowEvent::Type::PointerMove, p, 0));
        settle(host);
    }
    // Sends a move, press and release for each count and settles once at the end, so a double
    // click's two presses reach the host with no time between them.
    void click(ViewHost& host, Point p, int count = 1, int button = 1)
    {
        for (int i = 0; i < count; ++i) {
            host.handle(pointer(WindowEvent::Type::PointerMove, p, 0));
            host.handle(pointer(WindowEvent::Type::PointerDown, p, button));
            host.handle(pointer(WindowEvent::Type::PointerUp, p, button));
        }
        settle(host);
    }
    // Clicks the middle of the element with this label; fails when there is none.
    bool clickLabel(ViewHost& host, const std::string& label)
    {
        settle(host);
        auto tree = host.accessibilityTree();
        const AccessibilityElement* e = findElement(tree, label);
        // The failure is not fatal by itself; a test that cannot go on without the click wraps the
        // call in ASSERT_TRUE.
        if (!e) {
            ADD_FAILURE() << "nothing labelled " << label;
            return false;
        }
        click(host, {e->frame.midX(), e->frame.midY()});
        return true;
    }
    // The middle of the first element with this label.
    Point at(ViewHost& host, const std::string& label)
    {
        settle(host);
        auto tree = host.accessibilityTree();
        const AccessibilityElement* e = findElement(tree, label);
        EXPECT_TRUE(e) << "nothing labelled " << label;
        // A missing label is recorded as a failure but the test carries on with the point (0, 0).
        return e ? Point{e->frame.midX(), e->frame.midY()} : Point{};
    }
    // Sends the press and the release with the same code, text and modifiers.
    void key(ViewHost& host, int code, const std::string& text = {}, unsigned modifiers = 0)
    {
        host.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, code, text, modifiers});
        host.handle(WindowEvent{WindowEvent::Type::KeyUp, {}, {}, 0, code, text, modifiers});
        settle(host);
    }
    void type(ViewHost& host, const std::string& text)
    {
        // Sends one key press per byte with key code 0 and no release, so the text should be
        // ASCII: a curly quote would arrive as three separate pieces.
        for (char c : text)
            host.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, std::string(1, c), 0});
        settle(host);
    }
    bool shows(ViewHost& host, const std::string& text)
    {
        settle(host);
        // Passing the tree as a temporary is fine here, as only a yes or no comes out of it and no
        // pointer into it.
        return hasText(host.accessibilityTree(), text);
    }

    // Declared before the store so that it is built earlier and destroyed later.
    VirtualLoop loop;
    std::string folder;
    std::unique_ptr<BoardStore> store;
};

} // namespace ovra::testing
