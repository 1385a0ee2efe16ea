/*
 * Checks what a ViewHost reports as its accessibility tree: which views become elements, with what
 * role, label, value, frame and children, and whether their named actions run. Each test builds a
 * host of fixed size without a window, reads accessibilityTree() and then performs actions on the
 * returned elements, watching a captured local for the effect. The fixture keeps a virtual main
 * loop installed for the length of each test.
 */
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

struct AccessibilityTree : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    // The main loop points at a member of the fixture, so it is cleared before that member is
    // destroyed.
    void TearDown() override { MainLoop::setMain(nullptr); }
};

TEST_F(AccessibilityTree, ReadsTextsButtonsAndLeavesHiddenViewsOut)
{
    int done = 0;
    ViewHost host(
        [&] {
            return VStack(Spacing(10), {
                SymbolView("checkmark.circle.fill", 40).accessibilityHidden(),
                Text("Ovra is set up"),
                Button("Got it", [&] { ++done; }),
                VStack({Text("covered"), Text("too")}).accessibilityHidden(),
            });
        },
        {300, 200});
    auto tree = host.accessibilityTree();
    // Of the stack's four children two are hidden, and hiding the inner stack takes its two texts
    // with it, which leaves the text and the button. The assertion stops the test here because the
    // lines below index both elements.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].role, AccessibilityRole::StaticText);
    EXPECT_EQ(tree[0].label, "Ovra is set up");
    EXPECT_EQ(tree[1].role, AccessibilityRole::Button);
    EXPECT_EQ(tree[1].label, "Got it");
    EXPECT_TRUE(tree[1].perform("press"));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(tree[1].perform("increment"));
    EXPECT_GT(tree[1].frame.y, tree[0].frame.maxY()) << "frames in window points, in reading order";
}

TEST_F(AccessibilityTree, ModifiersNameRoleValueAndActions)
{
    // Declared ahead of the table because the toggle action captures it by reference. The value
    // "off" is worked out once, while the table is built.
    bool glass = false;
    struct Case {
        const char* name;
        View view;
        AccessibilityRole role;
        std::string label, value;
        size_t children;
    };
    const Case cases[] = {
        // A labelled view is read as one element: its texts are not read apart.
        {"labelled group", ZStack({Circle(Color::white()), Text("4:59")}).accessibilityLabel("Time left").accessibilityValue("4 minutes"),
         AccessibilityRole::StaticText, "Time left", "4 minutes", 0},
        {"labelled button", Button(SymbolView("xmark"), [] {}).accessibilityLabel("Dismiss"), AccessibilityRole::Button,
         "Dismiss", "", 0},
        {"role and action", Capsule(Color::white()).frame(40, 20).accessibilityLabel("Glass")
                                .accessibilityRole(AccessibilityRole::Toggle)
                                .accessibilityValue(glass ? "on" : "off")
                                .accessibilityAction("toggle", [&] { glass = !glass; }),
         AccessibilityRole::Toggle, "Glass", "off", 0},
        // Unlabelled, a group keeps its parts and takes its texts as its name.
        {"group of texts", HStack({Text("Up next"), Text("Standup")}).accessibilityRole(AccessibilityRole::Group),
         AccessibilityRole::Group, "Up next Standup", "", 2},
    };
    for (const auto& c : cases) {
        ViewHost host([&] { return c.view; }, {300, 100});
        auto tree = host.accessibilityTree();
        ASSERT_EQ(tree.size(), 1u) << c.name;
        EXPECT_EQ(tree[0].role, c.role) << c.name;
        EXPECT_EQ(tree[0].label, c.label) << c.name;
        EXPECT_EQ(tree[0].value, c.value) << c.name;
        EXPECT_EQ(tree[0].children.size(), c.children) << c.name;
    }
    // Picks the "role and action" row by its index, so this number has to follow if rows are added
    // before it or moved.
    ViewHost host([&] { return cases[2].view; }, {300, 100});
    auto tree = host.accessibilityTree();
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(tree[0].perform("toggle"));
    EXPECT_TRUE(glass);
}

} // namespace

// A tree hosted apart (an overlay's content behind its entrance) is read with the rest, where the
// same views would be without the host, and its buttons press.
TEST_F(AccessibilityTree, ReadsTheTreeOfAnIsolatedHostAtItsPlace)
{
    int pressed = 0;
    auto screen = [&](bool isolated) {
        // Captures isolated by value: it is a parameter of the outer lambda and is gone by the
        // time the host runs this builder.
        return [&pressed, isolated] {
            auto button = [&pressed] { return Button("Inside", [&pressed] { ++pressed; }).frame(120, 30); };
            View inner = isolated ? IsolatedHost("inner", button).frame(120, 30) : button();
            return VStack(Spacing(0), HAlign::Leading,
                          {Text("Outside").frame(200, 40), inner.padding(EdgeInsets{0, 50, 0, 0})});
        };
    };
    ViewHost plain(screen(false), {300, 200});
    ViewHost hosted(screen(true), {300, 200});
    // The isolated content is read after an update and after the loop's queued work has run. The
    // plain host is read without either and supplies the expected frame, so no coordinates are
    // written down here.
    hosted.update();
    loop.runUntilIdle();
    auto expected = plain.accessibilityTree();
    auto tree = hosted.accessibilityTree();
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].label, "Outside");
    EXPECT_EQ(tree[1].role, AccessibilityRole::Button);
    EXPECT_EQ(tree[1].label, "Inside");
    EXPECT_TRUE(tree[1].frame == expected[1].frame)
        << tree[1].frame.x << "," << tree[1].frame.y << " instead of " << expected[1].frame.x << "," << expected[1].frame.y;
    EXPECT_TRUE(tree[1].perform("press"));
    EXPECT_EQ(pressed, 1);
}
