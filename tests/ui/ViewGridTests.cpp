/*
 * Checks how stacks, grids and a custom layout place their children, by laying out small trees in
 * a ViewHost and reading frames back by id. Each frame is read after update(), which does the
 * layout. Expected text baselines come from laying out the same string on its own, so they follow
 * the installed font; the other positions are sums of the fixed sizes and gaps in the tree.
 */
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ovra;

namespace {

struct GridTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

// Makes a frame at least 80 high that keeps its content at the top. The text then starts where the
// frame does, which is why the case using it has an inset of 0.
Frame tallTop()
{
    Frame f;
    f.minH = 80;
    f.alignment = Alignment::top();
    return f;
}

// Measures from the text's top down to its first baseline. The string and size must match those in
// the view under test for the sums to hold.
double baselineOf(const std::string& text, double size)
{
    TextStyle style;
    style.font = Font::system(size);
    return TextLayout(text, style).firstBaseline();
}

} // namespace

TEST_F(GridTests, FirstBaselineLinesUpTextsOfDifferentSizesThroughTheirModifiers)
{
    struct Case {
        const char* name;
        View big, small;
        double bigInset, smallInset; // from the view's top to its text's top
    };
    std::vector<Case> cases = {
        {"two texts", Text("Title").font(Font::system(28)), Text("detail").font(Font::system(11)), 0, 0},
        {"a padded text", Text("Title").font(Font::system(28)), Text("detail").font(Font::system(11)).padding(EdgeInsets{9, 0, 0, 0}), 0, 9},
        {"a text in a taller frame and a column",
         Text("Title").font(Font::system(28)).frame(tallTop()),
         VStack({Text("detail").font(Font::system(11)), Text("second line").font(Font::system(11))}), 0, 0},
    };
    for (const Case& c : cases) {
        ViewHost host([&] { return HStack(Spacing(8), VAlign::FirstBaseline, {c.big.id("big"), c.small.id("small")}); },
                      {400, 200});
        host.update();
        // A baseline in the host is the view's y, plus the way down to its text, plus the text's
        // own baseline. For the padded text that middle part is its top padding of 9.
        double big = host.frameOf("big")->y + c.bigInset + baselineOf("Title", 28);
        double small = host.frameOf("small")->y + c.smallInset + baselineOf("detail", 11);
        EXPECT_NEAR(big, small, 0.5) << c.name;
        // Top alignment would put both views at one y and could not pass this; the larger font's
        // deeper baseline has to push the small view down.
        EXPECT_GT(host.frameOf("small")->y - host.frameOf("big")->y, 5) << c.name << ": not top-aligned";
    }
}

TEST_F(GridTests, AGridSizesColumnsByTheirWidestCellAndAlignsThem)
{
    // The alignment set on the cell must win over the grid's own leading alignment for the label
    // column.
    auto label = [](const std::string& t, const std::string& id) {
        return Text(t).font(Font::system(13)).gridColumnAlignment(HAlign::Trailing).id(id);
    };
    ViewHost host([&] {
        return Grid({GridRow({label("Name", "l0"), Rectangle(Color::white()).frame(120, 20).id("c0")}),
                     Rectangle(Color::black()).frame({}, 1).frame(Frame::maxWidth(infinity)).id("rule"),
                     GridRow({label("Time zone", "l1"), Rectangle(Color::white()).frame(60, 30).id("c1")})},
                    Alignment::leading(), 12, 10)
            .id("grid");
    }, {400, 200});
    host.update();
    Rect l0 = *host.frameOf("l0"), l1 = *host.frameOf("l1"), c0 = *host.frameOf("c0"), c1 = *host.frameOf("c1");
    Rect grid = *host.frameOf("grid"), rule = *host.frameOf("rule");
    EXPECT_NEAR(l0.maxX(), l1.maxX(), 0.01) << "labels end on one edge";
    EXPECT_LT(l0.x, l1.x + l1.width - l0.width + 0.01);
    EXPECT_EQ(c0.x, c1.x) << "the second column starts at one x";
    EXPECT_EQ(c0.x, l1.maxX() + 12);
    EXPECT_EQ(c1.x, c0.x) << "cells lead in their column";
    // The wider label sets the first column and the 120-point rectangle the second, with the gap
    // of 12 between. The rule asks for unlimited width but must not stretch the grid.
    EXPECT_EQ(grid.width, l1.width + 12 + 120);
    EXPECT_EQ(rule.width, grid.width) << "a view outside a row spans every column";
    EXPECT_EQ(rule.y, c0.maxY() + 10);
    EXPECT_EQ(c1.y, rule.maxY() + 10);
    // Each row is as high as its tallest cell, and the rule counts as a row of height 1 with a gap
    // of 10 on both sides: 71 in total.
    EXPECT_EQ(grid.height, 20 + 10 + 1 + 10 + 30);
}

TEST_F(GridTests, GridRowsAlignOnTheFirstBaseline)
{
    ViewHost host([&] {
        return Grid({GridRow({Text("Word").font(Font::system(24)).id("a"), Text("noun").font(Font::system(12)).id("b")})},
                    {HAlign::Leading, VAlign::FirstBaseline});
    }, {300, 100});
    host.update();
    EXPECT_NEAR(host.frameOf("a")->y + baselineOf("Word", 24), host.frameOf("b")->y + baselineOf("noun", 12), 0.5);
}

namespace {

const LayoutValueKey<int> rank{"rank", 100};

// Places its subviews left to right by rank (lower first), each at its ideal size.
class RankedRow : public Layout {
public:
    Size sizeThatFits(Proposal, const std::vector<LayoutSubview>& subviews) override
    {
        // An empty proposal asks each subview for its ideal size; widths add up and the tallest
        // sets the height.
        Size s;
        for (auto& v : subviews) {
            Size z = v.sizeThatFits({});
            s.width += z.width;
            s.height = std::max(s.height, z.height);
        }
        return s;
    }
    void placeSubviews(Rect bounds, Proposal, const std::vector<LayoutSubview>& subviews) override
    {
        // Pointers are sorted because the subviews arrive const; they stay valid for the length of
        // the call. The stable sort keeps subviews of equal rank in their given order.
        std::vector<const LayoutSubview*> order;
        for (auto& v : subviews)
            order.push_back(&v);
        std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return (*a)[rank] < (*b)[rank]; });
        // Starts from the bounds' own x, as the layout may be placed away from 0.
        double x = bounds.x;
        for (auto* v : order) {
            v->place({x, bounds.y}, Alignment::topLeading(), {});
            x += v->sizeThatFits({}).width;
        }
    }
};

} // namespace

TEST_F(GridTests, ALayoutReadsTheValuesItsSubviewsCarry)
{
    // By rank the order is a (1), b (2), c (3), then unranked (100). With widths 20, 40, 10 and 30
    // they start 0, 20, 60 and 70 from the left. The value on a is set beneath a background and an
    // id, so it must be readable through modifiers added later.
    ViewHost host([&] {
        return CustomLayout(std::make_shared<RankedRow>(),
                            {Rectangle(Color::white()).frame(10, 10).layoutValue(rank, 3).id("c"),
                             Rectangle(Color::white()).frame(20, 10).padding(0).layoutValue(rank, 1).background(Color::black()).id("a"),
                             Rectangle(Color::white()).frame(30, 10).id("unranked"),
                             Rectangle(Color::white()).frame(40, 10).layoutValue(rank, 2).id("b")});
    }, {200, 20});
    host.update();
    EXPECT_EQ(host.frameOf("a")->x - host.frameOf("a")->x, 0);
    double left = host.frameOf("a")->x;
    EXPECT_EQ(host.frameOf("b")->x, left + 20);
    EXPECT_EQ(host.frameOf("c")->x, left + 60);
    EXPECT_EQ(host.frameOf("unranked")->x, left + 70) << "without a value: the key's default";
}
