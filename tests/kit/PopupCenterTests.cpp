// The popup center on fake windows: child windows over their parent, keys, clicks, the pool.
#include "PopupTesting.h"

#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "kit/PopupShell.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/KeyPress.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnchor.h"

namespace ovra {
namespace {

using PopupCenterTest = testing::PopupTest;

TEST_F(PopupCenterTest, AListOpensAsAChildWindowAboveItsParentAndTakesTheKeys)
{
    std::string picked;
    int dismissed = 0;
    presentList(fruit(&picked), anchor, theme, PopupPlacement::below(true), [&] { ++dismissed; });
    ASSERT_EQ(center.count(), 1);
    // The reference is still used after the list has closed. That works because a closed shell
    // goes to the pool and is not destroyed.
    Window& panel = center.panel(0);
    EXPECT_EQ(panel.native().parent(), &parent->native());
    EXPECT_EQ(int(panel.native().level()), 101);
    EXPECT_TRUE(panel.native().isVisible());
    EXPECT_TRUE(panel.isKey());
    // Under the chip, trailing edges aligned: the chip is at (200, 150) 80 wide on screen.
    Rect f = panel.native().frame();
    // Three short titles give the narrowest list, 160 points and 10 more around the rows. The chip
    // ends at 200 + 80 = 280, so the frame starts at x 110.
    EXPECT_EQ(f.x + 170, 280);
    EXPECT_EQ(f.y, 150 + 24 + 6);
    EXPECT_TRUE(fake(panel).shape().has_value());
    // Nothing is highlighted at first, so the first Down lands on Apple and the second on Banana.
    key(panel, keys::Down);
    key(panel, keys::Down);
    key(panel, keys::Return);
    EXPECT_EQ(picked, "Banana");
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(center.count(), 0);
    EXPECT_TRUE(parent->isKey()) << "focus returns to the window that had it";
    EXPECT_FALSE(panel.native().isVisible()) << "pooled shells stay unmapped";
    EXPECT_EQ(center.idleCount(), 1);
}

TEST_F(PopupCenterTest, EscapeClosesOnlyTheTopmostAndKeysForTheWindowBelowAreHeldBack)
{
    std::string picked;
    presentList(fruit(&picked), anchor, theme, PopupPlacement::below());
    Window& first = center.panel(0);
    // Opened over the first popup's window and not over the parent, which is what makes it a child
    // of that popup and puts it one level higher.
    center.present(first, {10, 10, 20, 20}, {0, 0, 1280, 800}, theme, PopupRequest{}, Text("Inner"));
    ASSERT_EQ(center.count(), 2);
    EXPECT_EQ(center.panel(1).native().parent(), &first.native());
    EXPECT_EQ(int(center.panel(1).native().level()), 102);
    key(center.panel(1), keys::Escape);
    EXPECT_EQ(center.count(), 1);
    EXPECT_TRUE(center.panel(0).isKey());
    WindowEvent down{WindowEvent::Type::KeyDown, {}, {}, 0, keys::Down, {}, 0};
    WindowEvent letter{WindowEvent::Type::KeyDown, {}, {}, 0, 'Q', "q", keys::Control};
    WindowEvent tab{WindowEvent::Type::KeyDown, {}, {}, 0, keys::Tab, {}, 0};
    // handleKey is given the window the key was headed for, and true means the key must not reach
    // it. Down and Tab for the parent are held back while the list is open.
    EXPECT_TRUE(center.handleKey(down, parent.get()));
    EXPECT_TRUE(center.handleKey(tab, parent.get()));
    EXPECT_FALSE(center.handleKey(letter, parent.get())) << "a shortcut the list leaves goes on to the window";
    // The same Tab headed for the popup's own window is not held back, so the window argument
    // decides the answer as much as the key does.
    EXPECT_FALSE(center.handleKey(tab, &center.panel(0)));
}

TEST_F(PopupCenterTest, OutsideClicksCloseAndOnlyPopoversLetThemThrough)
{
    std::string picked;
    presentList(fruit(&picked), anchor, theme, PopupPlacement::below());
    clickAt(*parent, {20, 250});
    EXPECT_EQ(center.count(), 0);
    EXPECT_EQ(parentTaps, 0) << "a list swallows the click that closes it";
    // The one setting that differs from a default request here; it decides whether the click that
    // closes the popup also counts in parentTaps.
    PopupRequest popover;
    popover.passesClicks = true;
    center.present(anchor, theme, popover, [] { return Text("Popover").padding(12); });
    ASSERT_EQ(center.count(), 1);
    // The same point as for the list above, so the two results differ by the kind of popup and not
    // by where the click lands.
    clickAt(*parent, {20, 250});
    EXPECT_EQ(center.count(), 0);
    EXPECT_EQ(parentTaps, 1) << "a popover's closing click reaches the window below";
    // Scrolling outside closes nothing and is swallowed.
    center.present(anchor, theme, popover, [] { return Text("Popover").padding(12); });
    fake(*parent).send(WindowEvent{WindowEvent::Type::Scroll, {20, 250}, {0, 4}, 0, 0, {}, 0});
    EXPECT_EQ(center.count(), 1);
}

TEST_F(PopupCenterTest, AClickInsideALowerPopupClosesTheOnesAbove)
{
    center.present(anchor, theme, PopupRequest{}, [] { return Text("Zero").frame(200, 100); });
    Window& zero = center.panel(0);
    center.present(zero, {10, 10, 20, 20}, {0, 0, 1280, 800}, theme, PopupRequest{}, Text("One"));
    ASSERT_EQ(center.count(), 2);
    // The press alone closes the popup above, as no release is sent. The popup that was pressed
    // stays open.
    fake(zero).send(pointer(WindowEvent::Type::PointerDown, {50, 50}));
    EXPECT_EQ(center.count(), 1);
}

TEST_F(PopupCenterTest, ClosingFourLeavesThreePooledAndStacksOverAScreenSaverWindow)
{
    open(WindowLevel::ScreenSaver);
    Window* over = parent.get();
    // Each popup opens over the one before it, so the levels climb by one: 1001, 1002, 1003, 1004.
    for (int i = 0; i < 4; ++i) {
        center.present(*over, {10, 10, 20, 20}, {0, 0, 1280, 800}, theme, PopupRequest{}, Text("Popup"));
        over = &center.panel(i);
        EXPECT_EQ(int(over->native().level()), 1001 + i);
    }
    // Counted while all four popups are open, so the difference below is what closing destroys.
    std::size_t windows = backend.windows().size();
    // Closing the lowest popup closes the three above it too. Of the four shells the pool keeps
    // three and one is destroyed, so one window fewer is left.
    center.close(0, false);
    EXPECT_EQ(center.idleCount(), 3);
    EXPECT_EQ(backend.windows().size(), windows - 1);
    for (FakeWindow* w : backend.windows())
        if (w != &fake(*parent))
            EXPECT_FALSE(w->isVisible());
}

TEST_F(PopupCenterTest, LongListsBuildOnlyTheRowsInViewAndDrawThemWhereThePointerFindsThem)
{
    // 400 items under a header every 50, with a divider half way through each part.
    std::vector<PopupRow> rows;
    std::string highlighted, picked;
    for (int i = 0; i < 400; ++i) {
        if (i % 50 == 0)
            rows.push_back(PopupRow::header("Part " + std::to_string(i / 50)));
        if (i % 50 == 25)
            rows.push_back(PopupRow::divider());
        std::string title = "Row " + std::to_string(i);
        // The title is copied into both closures because it is local to this round of the loop,
        // while the closures run much later.
        rows.push_back(PopupRow::item(title, [&picked, title] { picked = title; }));
        rows.back().onHighlight = [&highlighted, title] { highlighted = title; };
    }
    // 400 items, 8 headers and 8 dividers make 416 rows, so the last id is 415. Ids count headers
    // and dividers as well as items.
    int last = int(rows.size()) - 1;
    presentList(rows, anchor, theme, PopupPlacement::below());
    ASSERT_EQ(center.count(), 1);
    Window& panel = center.panel(0);
    ViewHost& list = center.host(0);
    settle(list);
    // Id 1 is Row 0, since the header Part 0 takes id 0.
    EXPECT_TRUE(list.frameOf("1")) << "the first rows are built";
    EXPECT_FALSE(list.frameOf(std::to_string(last))) << "the last is not";

    // Down past three headers and two dividers (the first Down lands on Row 0): the list scrolls
    // with the highlight.
    for (int i = 0; i < 120; ++i)
        key(panel, keys::Down);
    settle(list);
    EXPECT_EQ(highlighted, "Row 119");
    // Headers come before rows 0, 50 and 100, and dividers before rows 25 and 75, which gives id
    // 124 for Row 119.
    int id = 119 + 3 + 2; // the rows before it: 119 items, 3 headers, 2 dividers
    auto shown = list.frameOf(std::to_string(id));
    ASSERT_TRUE(shown) << "the highlighted row is built";
    // Placed at the origin because frameOf answers in the list's own coordinates, while the
    // center's card is placed on the screen; just its size is taken.
    Rect card{0, 0, center.card(0).width, center.card(0).height};
    EXPECT_TRUE(card.contains({shown->midX(), shown->midY()})) << "and in view at y " << shown->y;
    EXPECT_FALSE(list.frameOf("1")) << "rows far above are let go";

    // The pointer on a row drawn a few rows up highlights that row.
    auto above = list.frameOf(std::to_string(id - 6));
    ASSERT_TRUE(above);
    fake(panel).send(pointer(WindowEvent::Type::PointerMove, {above->midX(), above->midY()}, 0));
    loop.runUntilIdle();
    EXPECT_EQ(highlighted, "Row 113") << "the row under the pointer is the row drawn there";
    // Return runs the row the pointer highlighted, so pointer and keys share one highlight and the
    // last to move it wins.
    key(panel, keys::Return);
    EXPECT_EQ(picked, "Row 113");
}

TEST_F(PopupCenterTest, WarmUpAttachesAnIdleShellToTheWindow)
{
    center.warmUp(parent.get());
    ASSERT_EQ(center.idleCount(), 1);
    // Taken after the warm-up, so the shell made there is already counted and a second one would
    // show as a larger number.
    std::size_t windows = backend.windows().size();
    // A null target is fine here because no row is chosen, so the action that writes through it
    // does not run.
    presentList(fruit(nullptr), anchor, theme, PopupPlacement::below());
    EXPECT_EQ(backend.windows().size(), windows) << "the first popup reused the warmed shell";
    EXPECT_EQ(center.idleCount(), 0);
}

TEST_F(PopupCenterTest, ListsRenderLightAndDark)
{
    for (const char* name : {"light", "dark"}) {
        OverlayTheme t = std::string(name) == "light" ? testing::lightTheme() : testing::darkTheme();
        std::vector<PopupRow> rows;
        rows.push_back(PopupRow::header("Calendars"));
        rows.push_back(PopupRow::item("Work", {}));
        rows.back().dot = Color::rgb(0.9, 0.3, 0.3);
        rows.back().checked = true;
        rows.push_back(PopupRow::item("Family", {}));
        rows.back().dot = Color::rgb(0.3, 0.7, 0.4);
        rows.push_back(PopupRow::divider());
        rows.push_back(PopupRow::item("Settings", {}));
        rows.back().icon = "gearshape";
        rows.push_back(PopupRow::item("Unavailable", {}));
        rows.back().enabled = false;
        rows.push_back(PopupRow::item("Delete", {}));
        rows.back().destructive = true;
        auto model = std::make_shared<PopupListModel>(rows, popupListFont(t));
        // Id 4 is Settings, after the header, Work, Family and the divider. Without this call the
        // highlight would start on Work, the checked item.
        model->highlight(4);
        Size size = popupListSize(*model);
        ViewHost list([&] { return popupCard(PopupListView(model, t), t); }, size);
        settle(list);
        // The view is laid out on its own here and compared with the size worked out from the rows
        // alone, so a change to row heights or insets has to be made in both places.
        EXPECT_EQ(list.fittingSize(), size) << "the drawn list is the size the model gives";
        ASSERT_TRUE(list.writePng(testing::pictureDir() + "/list-" + name + ".png", 2));

        auto filtered = std::make_shared<PopupListModel>(std::vector<PopupRow>{}, popupListFont(t));
        std::vector<PopupRow> many;
        for (int i = 0; i < 30; ++i)
            many.push_back(PopupRow::item("Sound " + std::to_string(i), {}));
        // Sound 20 has no 1 in it, so the filter below hides the checked row.
        many[20].checked = true;
        auto big = std::make_shared<PopupListModel>(many, popupListFont(t));
        // Thirty items are enough for filtering, so the typed 1 narrows the list to Sound 1, Sound
        // 10 to 19 and Sound 21, twelve rows.
        big->handle(KeyPress{0, "1", 0});
        ViewHost bigList([&] { return popupCard(PopupListView(big, t), t); }, popupListSize(*big));
        settle(bigList);
        ASSERT_TRUE(bigList.writePng(testing::pictureDir() + "/list-filtered-" + name + ".png", 2));
    }
}


// What a popup's content sees of its environment.
struct Seen {
    std::string page;
    ColorScheme scheme = ColorScheme::Light;
    std::string theme;
    // Whether the text case or disabling set around the chip reached the popup.
    bool styled = false;
};
// Reads as "none" wherever no view above has set it, which is how the test tells a popup that
// missed the page's environment.
const EnvironmentKey<std::string> pageKey{"test.page", "none"};

// Wraps the label in a component whose body writes what it reads from the environment into `seen`,
// so `seen` must outlive the popup's builds.
View seeing(Seen* seen, View label)
{
    return Component("Seeing", [seen, label](Scope& s) {
        auto theme = s.environment(popupTheme);
        // Looks the key up by name without its default, so an untouched key can be told from one
        // set to its default. An entry that holds an empty value counts as not set.
        auto set = [&](const char* key) {
            const std::any* v = s.environmentValue(key);
            return v && v->has_value();
        };
        *seen = {s.environment(pageKey), s.environment(colorScheme), theme ? theme->id : "",
                 set("textCase") || set("disabled")};
        return label;
    });
}

TEST_F(PopupCenterTest, ContentSeesTheEnvironmentOfTheViewItOpensFromUnderItsOwnTheme)
{
    // One chip in a page that sets a value, the colour scheme, (as a popup would) a theme and a
    // look of its own; one outside.
    PopupAnchor inPage = makePopupAnchor(), outside = makePopupAnchor();
    OverlayTheme light = testing::lightTheme();
    // The modifiers wrap the anchored chip from outside, so the anchor lies within the environment
    // they set. The second chip is their sibling and gets none of it.
    content = [&] {
        return HStack({popupAnchor(Text("In").frame(80, 24), inPage)
                           .environment(pageKey, "calendar")
                           .environment(colorScheme, ColorScheme::Dark)
                           .environment(popupTheme, std::optional<OverlayTheme>(light))
                           .textCase(TextCase::Upper)
                           .disabled(true),
                       popupAnchor(Text("Out").frame(80, 24), outside)});
    };
    // The window from SetUp was built before `content` was assigned. Opening again builds both
    // chips, which the anchors need before anything can open from them.
    open(WindowLevel::Normal);
    struct Case {
        const char* name;
        std::function<void(const std::function<View()>&)> present;
        Seen expected;
    };
    auto from = [&](const PopupAnchor& a) {
        return [&, a](const std::function<View()>& c) { center.present(a, theme, PopupRequest{}, c); };
    };
    // `env` is copied into the closure because it is a parameter and gone by the time a case runs.
    auto atPointer = [&](std::shared_ptr<const EnvironmentMap> env) {
        return [&, env](const std::function<View()>& c) {
            center.presentAtPointer(theme, PopupPlacement::below(), {}, c, env);
        };
    };
    const Case cases[] = {
        {"anchored in the page", from(inPage), {"calendar", ColorScheme::Dark, theme.id}},
        {"anchored outside", from(outside), {"none", ColorScheme::Light, theme.id}},
        {"at the pointer, the page's", atPointer(inPage->environment()), {"calendar", ColorScheme::Dark, theme.id}},
        {"at the pointer, none", atPointer(nullptr), {"none", ColorScheme::Light, theme.id}},
    };
    // With equal ids the theme checks below could not tell the card's own theme from the one set
    // on the page.
    ASSERT_NE(light.id, theme.id);
    for (const Case& c : cases) {
        // Starts as "unbuilt" so that content that did not run cannot pass for content that saw
        // the default page, "none".
        Seen seen{"unbuilt", ColorScheme::Light, ""};
        c.present([&] { return seeing(&seen, Text("Popup")); });
        ASSERT_EQ(center.count(), 1) << c.name;
        EXPECT_EQ(seen.page, c.expected.page) << c.name;
        EXPECT_EQ(seen.scheme, c.expected.scheme) << c.name;
        EXPECT_EQ(seen.theme, c.expected.theme) << c.name << ": the card's own theme";
        EXPECT_FALSE(seen.styled) << c.name << ": the popup starts from the default look";
        center.close(0, false);
    }

    // A popup opened from inside another sees what the first one saw, under its own theme.
    PopupAnchor inner = makePopupAnchor();
    Seen first, second;
    center.present(inPage, theme, PopupRequest{},
                   [&] { return seeing(&first, popupAnchor(Text("Inner").frame(60, 20), inner)); });
    // `inner` sits in the first popup's content, so the first popup has to be built before this
    // one can open from it. It uses the light theme so that the two popups' themes can be told
    // apart.
    center.present(inner, light, PopupRequest{}, [&] { return seeing(&second, Text("Second")); });
    ASSERT_EQ(center.count(), 2);
    EXPECT_EQ(second.page, "calendar");
    EXPECT_EQ(second.scheme, ColorScheme::Dark);
    EXPECT_EQ(second.theme, light.id);
    EXPECT_EQ(first.theme, theme.id);
}

} // namespace
} // namespace ovra
