/*
 * Checks when the "Edit Widgets" capsule and the empty state appear on the widgets and home pages,
 * where the capsule sits and how it fades. A test stores a board in the shared `MyWidgets`, builds
 * a view tree in a host on virtual time and lets that time pass with `settle()`. It then looks up
 * elements by their accessibility label, or compares rendered pixels with the bare ground. Clicks
 * go in as window events, and their effect is read back from the navigation object the page was
 * given. The main loop and the widget store are shared by the whole process, so the fixture sets
 * them up and clears them around each test.
 */
#include "menu/EditWidgetsButton.h"
#include "menu/MenuChrome.h"
#include "menu/MenuNavigation.h"
#include "menu/WidgetsPage.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Image.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace ovra {
namespace {

using namespace std::chrono_literals;

std::string out(const std::string& name)
{
    // The variable lets a caller choose where the pictures go; without it they land in a folder
    // under the system's temporary directory. With the name `x` the result is that folder followed
    // by `/x.png`.
    const char* chosen = std::getenv("OVRA_EDITOR_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-editor-renders").string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

// Searches depth first, a parent before its children, and returns the first match or null. The
// result points into `elements`, so that vector has to outlive it.
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& label)
{
    for (const auto& e : elements) {
        if (e.label == label)
            return &e;
        if (const auto* inner = find(e.children, label))
            return inner;
    }
    return nullptr;
}

// The Widgets page alone on a 1440 × 900 page, over a plain ground.
class WidgetsPageChromeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        nav = std::make_shared<MenuNavigation>(false, false, false);
        WindowOptions o;
        o.frame = {0, 0, page.width, page.height};
        window.emplace(backend, o, FrameClock::Mode::Manual);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of use: the host is attached to the window, and its
        // views hold the navigation.
        host.reset();
        window.reset();
        nav.reset();
        // The store is shared by every test in the process, so a board left here would show up in
        // the next one.
        MyWidgets::shared().save({});
        // The loop is a member of this fixture and goes away with it, so the global pointer must
        // not keep its address.
        MainLoop::setMain(nullptr);
    }
    void show(const OverlayTheme& shown)
    {
        // Kept in the member because the builder below reads `theme` from the fixture whenever it
        // runs, not from the argument.
        theme = shown;
        // The ground contrasts with the theme's text: dark text gets the light ground, light text
        // the dark one.
        Color ground = luminance(theme.text) < 0.5 ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
        host.emplace([this, ground] { return ZStack({Rectangle(ground), WidgetsPage{theme, nav}.body()}); }, page);
        // In a window, so that changes animate on its clock.
        host->attach(*window);
        settle(0.5);
    }
    void settle(double seconds)
    {
        // Steps of 50 ms, with a view update after each so that animations advance gradually. The
        // tolerance absorbs rounding: ten additions of 0.05 give slightly less than 0.5, which
        // would otherwise add an eleventh step to `settle(0.5)`.
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            loop.advance(50ms);
            host->update();
        }
    }
    const AccessibilityElement* element(const std::string& label)
    {
        // The tree is held in a member because the returned pointer points into it; the next call
        // replaces it.
        tree = host->accessibilityTree();
        return find(tree, label);
    }
    // The most opaque pixel the chrome draws over the ground in that rectangle.
    double strongest(Rect r)
    {
        Image image = host->renderImage();
        // The same dark ground that `show()` picks for light text, drawn alone at the same size.
        // The difference is meaningful just for such themes, as the default one here is used; over
        // the light ground each pixel would differ.
        Image ground = ViewHost([] { return Rectangle(Color::hex(0x1B2033)); }, page).renderImage();
        double most = 0;
        for (int y = int(r.y); y < int(r.maxY()); ++y)
            for (int x = int(r.x); x < int(r.maxX()); ++x) {
                Color a = image.pixel(x, y), b = ground.pixel(x, y);
                // The largest difference in any one colour channel counts, so 0 means the
                // rectangle shows bare ground.
                most = std::max({most, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
            }
        return most;
    }
    void send(WindowEvent::Type type, Point p)
    {
        host->handle(WindowEvent{type, p, {}, 1, 0, {}, 0});
        // Updates at once, so that the views have taken in this event before the next one is sent
        // or a check reads them.
        host->update();
    }

    VirtualLoop loop;
    Size page{1440, 900};
    OverlayTheme theme = OverlayTheme::named("midnight");
    std::shared_ptr<MenuNavigation> nav;
    // Declared before the window that is built on it, so it is destroyed after it.
    FakeWindowBackend backend;
    std::optional<Window> window;
    std::optional<ViewHost> host;
    std::vector<AccessibilityElement> tree;
};

TEST_F(WidgetsPageChromeTest, TheChromeFollowsTheWidgetsBoardAndTheEditor)
{
    // What a case expects to see. The three values exclude each other, and `Nothing` requires both
    // the button and the empty state to be absent.
    enum class Shows { Nothing, EditButton, EmptyState };
    struct Case {
        const char* what;
        std::function<void(MyWidgets::Stored&)> board;
        bool editing;
        Shows shows;
    };
    std::vector<Case> cases{
        {"no widgets board", [](MyWidgets::Stored&) {}, false, Shows::EmptyState},
        {"an empty widgets board", [](MyWidgets::Stored& r) { r.boards["widgets"] = {}; }, false, Shows::EmptyState},
        {"one widget", [](MyWidgets::Stored& r) { r.boards["widgets"] = {WidgetSpot(WidgetKind::Music, 0.1, 0.1)}; }, false,
         Shows::EditButton},
        {"widgets only on Home", [](MyWidgets::Stored& r) { r.boards["home"] = {WidgetSpot(WidgetKind::Music, 0.1, 0.1)}; },
         false, Shows::EmptyState},
        {"editing a board with widgets",
         [](MyWidgets::Stored& r) { r.boards["widgets"] = {WidgetSpot(WidgetKind::Music, 0.1, 0.1)}; }, true, Shows::Nothing},
        {"editing an empty board", [](MyWidgets::Stored&) {}, true, Shows::Nothing},
    };
    for (const Case& c : cases) {
        // Starts from a fresh record, so saving it also removes the boards of the case before.
        MyWidgets::Stored record;
        c.board(record);
        MyWidgets::shared().save(record);
        show(theme);
        if (c.editing) {
            // The editor opens after the page is up, as it would for a user, and the wait outlasts
            // the fade of the chrome.
            nav->editWidgets(theme, WidgetScreen::Widgets);
            settle(0.5);
        }
        const AccessibilityElement* edit = element("Edit Widgets");
        EXPECT_EQ(edit != nullptr, c.shows == Shows::EditButton) << c.what;
        EXPECT_EQ(element("Add Widgets") != nullptr, c.shows == Shows::EmptyState) << c.what;
        EXPECT_EQ(element("A page of your own: clocks, your day, music, notes and more.\n"
                          "They stay put whichever theme you use.") != nullptr,
                  c.shows == Shows::EmptyState)
            << c.what;
        if (edit) {
            EXPECT_NEAR(edit->frame.maxX(), page.width - 28, 0.5) << c.what << ": 28 pt from the trailing edge";
            EXPECT_NEAR(edit->frame.maxY(), page.height - 24, 0.5) << c.what << ": 24 pt above the bottom";
        }
        // Called for the cases that never opened the editor too, so each case starts outside
        // editing.
        nav->endWidgetEditing(false);
    }
}

TEST_F(WidgetsPageChromeTest, TheCapsuleOpensTheEditorAndFadesOutWhileItIsOpen)
{
    MyWidgets::Stored record;
    record.boards["widgets"] = {WidgetSpot(WidgetKind::Music, 0.1, 0.1)};
    MyWidgets::shared().save(record);
    show(theme);
    const AccessibilityElement* edit = element("Edit Widgets");
    ASSERT_TRUE(edit);
    // The frame is copied because the rectangle is still measured once the capsule has left the
    // accessibility tree.
    Rect capsule = edit->frame;
    // Measured before the pointer comes near, this resting strength is what the later readings are
    // compared with.
    double shown = strongest(capsule);
    EXPECT_GT(shown, 0.1);

    send(WindowEvent::Type::PointerMove, capsule.center());
    send(WindowEvent::Type::PointerDown, capsule.center());
    send(WindowEvent::Type::PointerUp, capsule.center());
    ASSERT_TRUE(nav->widgetEdit()) << "a click on the capsule opens the editor";
    EXPECT_EQ(nav->widgetEdit()->screen(), WidgetScreen::Widgets);

    // Two steps of 50 ms, half of the 0.2 s fade: the capsule must be weaker than at rest but not
    // yet gone. An instant change would fail one of the two checks.
    settle(0.1);
    double midway = strongest(capsule);
    EXPECT_GT(midway, 0.01) << "halfway through the 0.2 s fade";
    EXPECT_LT(midway, shown);
    // Brings the total to 0.3 s, past the end of the fade.
    settle(0.2);
    EXPECT_LT(strongest(capsule), 0.005) << "gone once the fade ends";

    nav->endWidgetEditing(false);
    // Moves the pointer off the capsule, since `shown` was measured without the hover look.
    send(WindowEvent::Type::PointerMove, {10, 10});
    settle(0.5);
    EXPECT_NEAR(strongest(capsule), shown, 0.02) << "back once editing ended";
}

// Home shows the capsule whatever its board holds, in its bottom-trailing corner; it opens the
// editor on Home.
TEST_F(WidgetsPageChromeTest, HomesCapsuleOpensTheEditorOnHome)
{
    MyWidgets::shared().save({});
    // Built directly instead of through `show()`, because the home page comes from `MenuChrome`;
    // no ground is drawn, as no pixels are compared.
    host.emplace([this] {
        MenuChrome chrome;
        chrome.theme = theme;
        chrome.nav = nav;
        return chrome.home();
    }, page);
    host->attach(*window);
    settle(0.5);
    const AccessibilityElement* edit = element("Edit Widgets");
    ASSERT_TRUE(edit) << "shown with no widgets stored";
    // On the 1440 × 900 page the capsule must end at x = 1412 and y = 876, the same corner
    // distances as on the widgets page.
    EXPECT_NEAR(edit->frame.maxX(), page.width - 28, 0.5);
    EXPECT_NEAR(edit->frame.maxY(), page.height - 24, 0.5);
    Point at = edit->frame.center();
    send(WindowEvent::Type::PointerMove, at);
    send(WindowEvent::Type::PointerDown, at);
    send(WindowEvent::Type::PointerUp, at);
    ASSERT_TRUE(nav->widgetEdit());
    EXPECT_EQ(nav->widgetEdit()->screen(), WidgetScreen::Home);
}

// Off-screen renders of the capsule at rest and under the pointer, and of the empty state, in
// daylight and midnight.
TEST_F(WidgetsPageChromeTest, RendersInDaylightAndMidnight)
{
    for (const char* id : {"daylight", "midnight"}) {
        // Empties the store for each theme, as the previous pass left a widget in it.
        MyWidgets::shared().save({});
        show(OverlayTheme::named(id));
        // Nothing compares the pictures; the test fails just when one can't be written.
        ASSERT_TRUE(host->writePng(out(std::string("widgets-page-empty-") + id), 1)) << id;
        MyWidgets::Stored record;
        record.boards["widgets"] = {WidgetSpot(WidgetKind::Music, 0.1, 0.1)};
        MyWidgets::shared().save(record);
        // The host stays the same, so the page has to pick up the newly saved board by itself.
        settle(0.5);
        ASSERT_TRUE(host->writePng(out(std::string("widgets-page-edit-button-") + id), 1)) << id;
        const AccessibilityElement* edit = element("Edit Widgets");
        ASSERT_TRUE(edit) << id;
        send(WindowEvent::Type::PointerMove, edit->frame.center());
        settle(0.3);
        ASSERT_TRUE(host->writePng(out(std::string("widgets-page-edit-button-hover-") + id), 2)) << id;
    }
}

} // namespace
} // namespace ovra
