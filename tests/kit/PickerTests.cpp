// Pickers and menu buttons: their rows, the chip, opening from windows and popups, live previews.
#include "PopupTesting.h"

#include "kit/OvraPicker.h"
#include "ui/views/Accessibility.h"

namespace ovra {
namespace {

using testing::PopupTest;

// Writes rows as one line so that a whole list can be compared at once: a dash for a divider,
// brackets round a header, and a tick after a checked item.
std::string describe(const std::vector<PopupRow>& rows)
{
    std::string out;
    for (const PopupRow& r : rows) {
        if (!out.empty())
            out += ", ";
        out += r.kind == PopupRow::Kind::Divider  ? std::string("—")
               : r.kind == PopupRow::Kind::Header ? "[" + r.title + "]"
                                                  : r.title + (r.checked ? "✓" : "");
    }
    return out;
}

TEST(PickerRows, SectionsAndDividersFollowTheOptionOrder)
{
    using C = PickerChoice;
    // The checked flags run parallel to the choices. In a choice, the fifth field is the section
    // and the sixth asks for a divider before it. A new section brings its own divider, so D,
    // which has both, still gets a single one. No divider comes before the first row, even when A
    // asks for it, and B in the second case follows section S without one.
    struct Case {
        std::vector<PickerChoice> choices;
        std::vector<bool> checked;
        const char* expected;
    } cases[] = {
        {{C{"A"}, C{"B", {}, {}, {}, "S"}, C{"C", {}, {}, {}, {}, true}, C{"D", {}, {}, {}, "T", true}},
         {false, true, false, false},
         "A, —, [S], B✓, —, C, —, [T], D"},
        {{C{"A", {}, {}, {}, "S"}, C{"B"}}, {false, false}, "[S], A, B"},
        {{C{"A", {}, {}, {}, {}, true}, C{"B"}}, {true, true}, "A✓, B✓"},
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        auto rows = pickerRows(c.choices, c.checked, [](int) {}, {});
        EXPECT_EQ(describe(rows), c.expected);
        for (const PopupRow& r : rows) {
            // The ids stay 0 here; pickerRows doesn't number the rows.
            EXPECT_EQ(r.id, 0);
            EXPECT_TRUE(r.enabled);
            EXPECT_FALSE(r.onHighlight) << "no highlight function without onHighlight";
        }
    }
}

// Runs a picker whose selection is kept twice: in the Holder's state, which the picker reads, and
// in the selected member, which the tests read. The state starts from that member, so a test that
// wants another selection sets it before calling open again.
class PickerTest : public PopupTest {
protected:
    std::string selected = "b";
    std::vector<std::string> highlighted;
    bool withPreview = true;
    // Two options share the value b on purpose of the lookups below: the chip shows the first of
    // them, and the list ticks both. Gamma asks for a divider before it.
    std::vector<OvraOption<std::string>> options{
        {"a", "Alpha", {}, Color::rgb(0.9, 0.3, 0.3)},
        {"b", "Beta", {}, Color::rgb(0.3, 0.7, 0.4), {}, "Greek"},
        {"b", "Beta again"},
        {"c", "Gamma", "bell", {}, {}, {}, true},
    };
    void SetUp() override
    {
        PopupTest::SetUp();
        content = [this] {
            return Component("Holder", [this](Scope& s) {
                auto sel = s.state(selected);
                // The member is assigned first because the next statement moves the string into
                // the state; the other way round it would copy a moved-from value.
                Binding<std::string> binding{[sel] { return *sel; }, [this, sel](std::string v) {
                                                 selected = v;
                                                 sel.set(std::move(v));
                                             }};
                // Stays empty without a preview, so the picker gets no function to call on
                // highlights.
                std::function<void(const std::string&)> preview;
                if (withPreview)
                    preview = [this](const std::string& v) { highlighted.push_back(v); };
                return OvraPicker(theme, binding, options, preview).id("picker");
            });
        };
        open(WindowLevel::Normal);
    }
    // Returns the first button in the tree, parents before children, or an empty element if there
    // is none. A caller then sees an empty value rather than a null pointer.
    AccessibilityElement chip()
    {
        // The search returns pointers into this list, so it has to stay alive until the element
        // found has been copied into the result.
        std::vector<AccessibilityElement> all = host->accessibilityTree();
        std::function<const AccessibilityElement*(const std::vector<AccessibilityElement>&)> find =
            [&](const std::vector<AccessibilityElement>& list) -> const AccessibilityElement* {
            for (const AccessibilityElement& e : list) {
                if (e.role == AccessibilityRole::Button)
                    return &e;
                if (auto* in = find(e.children))
                    return in;
            }
            return nullptr;
        };
        auto* e = find(all);
        return e ? *e : AccessibilityElement{};
    }
};

TEST_F(PickerTest, AClickOpensTheChoicesUnderTheChipAndAPickSetsTheSelection)
{
    EXPECT_EQ(chip().value, "Beta") << "the first option with the selection's value";
    Rect f = *host->frameOf("picker");
    click(*host, {f.midX(), f.midY()});
    ASSERT_EQ(center.count(), 1);
    Window& panel = center.panel(0);
    Rect card = center.card(0);
    // The list hangs from the chip's trailing edge, unlike the menu button's popup, which lines up
    // with the leading one. The 100s turn the chip's coordinates into the card's.
    EXPECT_NEAR(card.maxX(), 100 + f.maxX(), 0.5) << "the list's trailing edge is on the chip's";
    EXPECT_NEAR(card.y, 100 + f.maxY() + 6, 0.5);
    // Rows: Alpha, [Greek], Beta✓, Beta again✓, —, Gamma; the list opens on the first checked one.
    key(panel, keys::Down);
    key(panel, keys::Down);
    key(panel, keys::Down);
    // The keys pass over the header and the divider. Beta and Beta again both stand for b, so
    // moving between them adds no second entry.
    EXPECT_EQ(highlighted, (std::vector<std::string>{"b", "c"})) << "each new highlight once";
    key(panel, keys::Return);
    EXPECT_EQ(selected, "c");
    EXPECT_EQ(center.count(), 0);
    // The pick changes the Holder's state, and the chip shows the new label only after its host
    // has been updated.
    settle(*host);
    EXPECT_EQ(chip().value, "Gamma");
}

TEST_F(PickerTest, ASelectionThatMatchesNothingShowsADashAndChecksNoRow)
{
    selected = "zz";
    withPreview = false;
    open(WindowLevel::Normal);
    // The accessibility value is empty when no option matches, so the unknown "zz" isn't passed
    // on.
    EXPECT_EQ(chip().value, "");
    EXPECT_TRUE(chip().perform("press"));
    ASSERT_EQ(center.count(), 1);
    // With no row checked there is no starting place in the list, so the first Down lands on the
    // first row, Alpha.
    key(center.panel(0), keys::Down);
    key(center.panel(0), keys::Return);
    EXPECT_EQ(selected, "a");
    EXPECT_TRUE(highlighted.empty());
}

TEST_F(PickerTest, OpeningFromAWindowClosesEveryPopupFromInsideOneKeepsIt)
{
    center.present(*parent, {10, 10, 20, 20}, {0, 0, 1280, 800}, theme, PopupRequest{}, Text("Other"));
    ASSERT_EQ(center.count(), 1);
    // The chip sits in the parent window, not in a popup, so its list replaces the one already
    // open instead of stacking on it.
    EXPECT_TRUE(chip().perform("press"));
    EXPECT_EQ(center.count(), 1) << "the earlier popup closed";

    // A picker inside a popup keeps that popup and replaces the one above it.
    center.close(0, false);
    PopupRequest outer;
    std::vector<std::pair<std::string, std::string>> pairs{{"a", "A"}, {"b", "B"}};
    center.present(*parent, {10, 10, 20, 20}, {0, 0, 1280, 800}, theme, outer,
                   OvraPicker(theme, Binding<std::string>::constant("a"), pairs).id("inner"));
    ASSERT_EQ(center.count(), 1);
    Window& outerPanel = center.panel(0);
    // Puts a second popup on top of the one with the picker, so that opening the picker's list has
    // something to replace.
    center.present(outerPanel, {0, 0, 1, 1}, {0, 0, 1280, 800}, theme, PopupRequest{}, Text("Above"));
    ASSERT_EQ(center.count(), 2);
    ViewHost& inner = center.host(0);
    Rect f = *inner.frameOf("inner");
    // The press goes through the panel's own window rather than straight to the host, as the
    // picker has to find out which popup it is in.
    fake(outerPanel).send(pointer(WindowEvent::Type::PointerDown, {f.midX(), f.midY()}));
    fake(outerPanel).send(pointer(WindowEvent::Type::PointerUp, {f.midX(), f.midY()}));
    loop.runUntilIdle();
    ASSERT_EQ(center.count(), 2);
    // A count of 2 would also hold if nothing had happened. The two checks together show that the
    // outer popup is the same one and that the list above it is its child. The reference stays
    // valid because that popup is never closed.
    EXPECT_EQ(&center.panel(0), &outerPanel);
    EXPECT_EQ(center.panel(1).native().parent(), &outerPanel.native()) << "the picker's list stacks on its popup";
}

TEST_F(PickerTest, NothingOpensForAControlInNoWindow)
{
    int dismissed = 0;
    auto loose = makePopupAnchor();
    // This host is drawn without a window, so the anchor has none to give and present opens
    // nothing. The close that follows finds no popup, and onDismiss isn't run for one that never
    // opened.
    ViewHost offscreen([&] { return popupAnchor(Text("Loose"), loose); });
    settle(offscreen);
    PopupRequest request;
    request.onDismiss = [&] { ++dismissed; };
    center.present(loose, theme, request, [] { return Text("Never"); });
    center.close(0, false);
    EXPECT_EQ(center.count(), 0);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(PickerTest, RendersLightAndDarkClosedAndOpen)
{
    for (const char* name : {"light", "dark"}) {
        theme = std::string(name) == "light" ? testing::lightTheme() : testing::darkTheme();
        // The backdrop follows the theme's text: dark text, with a luminance below 0.5, gets a
        // nearly white ground, and light text a nearly black one.
        Color ground = luminance(theme.text) < 0.5 ? Color::white(0.97) : Color::white(0.1);
        content = [&] {
            // The second picker's "none" matches no option, so the picture also shows a chip
            // without a selection. The constant bindings ignore picks.
            return VStack(Spacing(10), HAlign::Leading,
                          {OvraPicker(theme, Binding<std::string>::constant("b"), options).id("picker"),
                           OvraPicker(theme, Binding<std::string>::constant("none"), options),
                           OvraMenuButton(theme, true, [] { return std::vector<OvraMenuItem>{}; },
                                          [&](bool) { return SymbolView("ellipsis").foreground(theme.text).frame(24, 24); })})
                .padding(12)
                .background(ColorView(ground));
        };
        open(WindowLevel::Normal);
        Rect f = *host->frameOf("picker");
        click(*host, {f.midX(), f.midY()});
        ASSERT_EQ(center.count(), 1);
        settle(center.host(0));
        ASSERT_TRUE(host->writePng(testing::pictureDir() + "/picker-" + name + ".png", 2));
        ASSERT_TRUE(center.host(0).writePng(testing::pictureDir() + "/picker-list-" + name + ".png", 2));
        // Each round asserts a single open popup, so the list is closed before the theme changes.
        center.close(0, false);
    }
}

class MenuButtonTest : public PopupTest {};

TEST_F(MenuButtonTest, TheItemsAreBuiltAtEachOpeningAndTheLabelFollowsOpen)
{
    int builds = 0, deleted = 0;
    // Records the open flag each time the label is built, so the last entry tells which face is
    // showing.
    std::vector<bool> faces;
    content = [&] {
        return OvraMenuButton(
                   theme, false,
                   [&] {
                       ++builds;
                       PopupRow remove = PopupRow::item("Delete", [&] { ++deleted; });
                       remove.destructive = true;
                       return std::vector<OvraMenuItem>{{PopupRow::header("Board")}, {PopupRow::item("Rename", {})},
                                                        {remove}};
                   },
                   [&](bool open) {
                       faces.push_back(open);
                       return Text(open ? "Open" : "Menu").frame(60, 20);
                   })
            .id("menu");
    };
    open(WindowLevel::Normal);
    EXPECT_EQ(builds, 0) << "rows are built only when the menu opens";
    Rect f = *host->frameOf("menu");
    // Clicks 2 points inside the leading edge, not in the middle, so the label's whole 60-point
    // frame has to take the press.
    click(*host, {f.minX() + 2, f.midY()});
    ASSERT_EQ(center.count(), 1);
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(faces.back()) << "the face is rebuilt open";
    EXPECT_DOUBLE_EQ(center.card(0).x, 100 + f.minX()) << "leading edges line up";
    // From a list without a highlight, Up goes to the last row, here Delete, and Return runs its
    // action.
    key(center.panel(0), keys::Up);
    key(center.panel(0), keys::Return);
    EXPECT_EQ(deleted, 1);
    settle(*host);
    EXPECT_FALSE(faces.back());
    click(*host, {f.minX() + 2, f.midY()});
    // The second opening calls the builder again; the rows of the first aren't kept.
    EXPECT_EQ(builds, 2);
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// The frame of the first element with the label in the tree, if any.
std::optional<Rect> frameLabelled(const std::vector<AccessibilityElement>& list, const std::string& label)
{
    // Checks an element before its children, so the outermost match wins when a label occurs more
    // than once.
    for (const AccessibilityElement& e : list) {
        if (e.label == label)
            return e.frame;
        if (auto in = frameLabelled(e.children, label))
            return in;
    }
    return std::nullopt;
}

class LongPickerTest : public PopupTest {};

// A day's quarter hours: the list opens scrolled so the chosen time shows.
TEST_F(LongPickerTest, AListLongerThanItsWindowOpensOnTheChosenRow)
{
    // 96 rows, with minutes below ten padded so that 900 becomes "15:00" rather than "15:0". That
    // row has 60 others before it.
    std::vector<OvraOption<int>> times;
    for (int m = 0; m < 24 * 60; m += 15)
        times.push_back({m, std::to_string(m / 60) + ":" + (m % 60 < 10 ? "0" : "") + std::to_string(m % 60)});
    int chosen = 15 * 60;
    content = [&] {
        Binding<int> binding{[&] { return chosen; }, [&](int v) { chosen = v; }};
        return OvraPicker(theme, binding, times).id("picker");
    };
    open(WindowLevel::Normal);
    Rect f = *host->frameOf("picker");
    click(*host, {f.midX(), f.midY()});
    ASSERT_EQ(center.count(), 1);
    // The list needs some updates before its scroll position and frames can be read.
    settle(center.host(0));
    Rect card = center.card(0);
    auto row = frameLabelled(center.host(0).accessibilityTree(), "15:00");
    ASSERT_TRUE(row) << "the chosen row is built";
    // Both edges are checked, so a row cut off at the top or bottom fails as well. The frame is
    // measured from the top of the popup's own host, hence 0 and the card's height.
    EXPECT_GE(row->y, 0);
    EXPECT_LE(row->maxY(), card.height) << "the chosen row is inside the open list";
}

} // namespace
} // namespace ovra
