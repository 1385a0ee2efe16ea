/*
 * Builds small view trees, hosts them in a ViewHost of a known size and checks what comes out:
 * frames, measured sizes, rebuild counts, environment values, preferences, lifecycle callbacks and
 * pixels. A test usually calls update() for the first build and layout, then changes state or the
 * root and drives the virtual main loop until the change has taken effect. Nodes are found again
 * by the ids given in the builders, through frameOf and findById. Builders capture test locals by
 * reference, so those locals are declared before the host that calls them.
 */
#include "ui/views/Node.h"
#include "ui/views/State.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/Image.h"
#include "ui/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

using namespace ovra;

namespace {

// Installs a virtual main loop for each test, so queued work runs when the test drives the loop
// and not at some moment of its own. Hosts are locals of the test body, so they are destroyed
// before TearDown clears the main loop, while the loop member still exists.
struct Fixture : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

// Places its subviews at their ideal sizes, side by side.
struct IdealRowForHeld : Layout {
    // Ignores the proposal it is given: the width is the sum of the ideal widths and the height
    // the tallest ideal height.
    Size sizeThatFits(Proposal, const std::vector<LayoutSubview>& subs) override
    {
        Size s;
        for (auto& v : subs) {
            Size z = v.sizeThatFits(Proposal::unspecified());
            s = {s.width + z.width, std::max(s.height, z.height)};
        }
        return s;
    }
    void placeSubviews(Rect b, Proposal, const std::vector<LayoutSubview>& subs) override
    {
        // Placement starts from the origin of the bounds, not from zero, because the row can lie
        // anywhere in its host.
        double x = b.x;
        for (auto& v : subs) {
            v.place({x, b.y}, Alignment::topLeading(), Proposal::unspecified());
            x += v.sizeThatFits(Proposal::unspecified()).width;
        }
    }
};

// A fixed-size box.
View box(double w, double h, std::string id) { return Rectangle(Color::black()).frame(w, h).id(std::move(id)); }
// A shape with no frame of its own takes the size it is offered, so its resulting frame shows what
// share a container gave it.
View flexible(std::string id) { return Rectangle(Color::black()).id(std::move(id)); }

using LayoutTests = Fixture;

// Child views read in place (heldChildren) are the ones `children` makes, and the ones the nodes
// were built from, for every kind that holds them and the ones around them that work them out.
TEST_F(LayoutTests, HeldChildViewsAreTheViewsChildrenMakes)
{
    bool focus = false;
    auto ideal = std::make_shared<IdealRowForHeld>();
    // One leaf is reused throughout the tree under different modifiers, so the pointer comparisons
    // below must tell views apart by their position in the child lists, even where the innermost
    // view is the same object.
    View leaf = Text("leaf");
    // The tree is made once, outside the builder, and the builder hands back that same view. It
    // mixes modifiers, stacks and a custom layout so that the walk meets many kinds of view.
    View tree =
        VStack({leaf.padding(4).frame(80, 20).fixedSize().layoutPriority(1),
                leaf.alignmentGuide(HAlign::Leading, [](Size) { return 2.0; }).overlay(Circle(Color::black())),
                leaf.background(Color::white()).layoutValue("k", 1).font(Font::system(11)).coordinateSpace("s"),
                leaf.opacity(0.5).mask(Rectangle(Color::black())).opacity(0.9).id("x"),
                HStack({leaf.accessibilityLabel("l"), leaf.onTapGesture([] {}), Button("b", [] {})}),
                ZStack({leaf.focused(Binding<bool>([&] { return focus; }, [&](bool f) { focus = f; })),
                        leaf.preference("p", 1).animation(ViewAnimation::linear(0.2), 1).transition(Transition::opacity())}),
                CustomLayout(ideal, {leaf.onAppear([] {}).matchedGeometry("m"), leaf})});
    ViewHost host([&] { return tree; }, {400, 400});
    host.update();
    size_t compared = 0;
    // A std::function rather than a plain lambda, because the walk has to call itself by name for
    // the children.
    std::function<void(Node&)> walk = [&](Node& n) {
        ViewImpl::HeldViews held = n.view.impl().heldChildren();
        // A null data pointer means this view does not hold its children in place. There is
        // nothing to compare then, but the walk still goes on below it.
        if (held.data) {
            Views made = n.view.impl().children(n);
            SCOPED_TRACE(n.key);
            // Both size checks are fatal because the loop indexes three lists by the same i. A
            // failure returns from this call of the lambda and not from the test, so the callers
            // go on with the other nodes.
            ASSERT_EQ(held.size, made.size());
            ASSERT_EQ(held.size, n.children.size());
            for (size_t i = 0; i < held.size; ++i) {
                // Identity is compared, not equality: the held view, the one children() returns
                // and the one the node was built from must be the same object.
                EXPECT_EQ(held.data[i].ptr(), made[i].ptr());
                EXPECT_EQ(held.data[i].ptr(), n.children[i]->view.ptr());
            }
            ++compared;
        }
        for (auto& c : n.children)
            walk(*c);
    };
    walk(*host.root());
    // Guards against passing with nothing checked: if views stopped reporting held children, the
    // comparisons above would be skipped without a failure.
    EXPECT_GT(compared, 20u);
}

TEST_F(LayoutTests, StacksShareSpaceByFlexibilityAndPriority)
{
    // One tree and the frames expected for the ids in it, in host coordinates.
    struct Case {
        const char* name;
        View root;
        std::vector<std::pair<std::string, Rect>> expected;
    };
    // The host is 300x100 and centres a root smaller than itself. For the leading column, the
    // heights 10 + 5 + 10 make 25, so it starts at y = (100 - 25) / 2 = 37.5, and its width of 60
    // puts it at x = 120. In the alignment guide case, b's guide lies 10 points inside it, so b
    // sits 10 to the left of a; the pair is 30 wide and spans 135 to 165.
    std::vector<Case> cases = {
        {"two flexible views split evenly",
         HStack(Spacing(0), {flexible("a"), flexible("b")}),
         {{"a", {0, 0, 150, 100}}, {"b", {150, 0, 150, 100}}}},
        {"a fixed view is served first; the rest goes to the flexible one",
         HStack(Spacing(10), {box(40, 20, "a"), flexible("b")}),
         {{"a", {0, 40, 40, 20}}, {"b", {50, 0, 250, 100}}}},
        {"a capped frame gives its leftover to its sibling",
         HStack(Spacing(0), {flexible("a").frame(Frame::maxWidth(50)), flexible("b")}),
         {{"a", {0, 0, 50, 100}}, {"b", {50, 0, 250, 100}}}},
        {"a higher priority takes what it wants before the others",
         HStack(Spacing(0), {flexible("a"), flexible("b").layoutPriority(1)}),
         {{"a", {0, 0, 0, 100}}, {"b", {0, 0, 300, 100}}}},
        {"priority leaves the others their minimum",
         HStack(Spacing(0), {flexible("a").frame(Frame::minWidth(30)), flexible("b").layoutPriority(1)}),
         {{"a", {0, 0, 30, 100}}, {"b", {30, 0, 270, 100}}}},
        {"spacers push views apart",
         HStack(Spacing(0), {box(20, 20, "a"), Spacer(), box(30, 20, "b")}),
         {{"a", {0, 40, 20, 20}}, {"b", {270, 40, 30, 20}}}},
        {"vertical stack with leading alignment",
         VStack(Spacing(5), HAlign::Leading, {box(20, 10, "a"), box(60, 10, "b")}).frame(300, 100),
         {{"a", {120, 37.5, 20, 10}}, {"b", {120, 52.5, 60, 10}}}},
        {"nested stacks align on their own axes",
         VStack(Spacing(0), HAlign::Trailing,
                {HStack(Spacing(0), VAlign::Bottom, {box(10, 30, "a"), box(10, 10, "b")}).id("row"), box(50, 5, "c")}),
         {{"row", {155, 32.5, 20, 30}}, {"a", {155, 32.5, 10, 30}}, {"b", {165, 52.5, 10, 10}},
          {"c", {125, 62.5, 50, 5}}}},
        {"padding insets the proposal",
         flexible("a").padding(10),
         {{"a", {10, 10, 280, 80}}}},
        {"infinite frame fills, aligned content sits in the corner",
         box(10, 10, "a").frame(Frame::fill().align(Alignment::bottomTrailing())),
         {{"a", {290, 90, 10, 10}}}},
        {"min frame grows a small child",
         box(10, 10, "a").frame(Frame::minWidth(40)).id("f"),
         {{"f", {130, 45, 40, 10}}}},
        {"overlay takes the size of its view",
         box(40, 20, "a").overlay(flexible("o"), Alignment::topLeading()),
         {{"a", {130, 40, 40, 20}}, {"o", {130, 40, 40, 20}}}},
        {"alignment guide shifts a child",
         VStack(Spacing(0), HAlign::Leading,
                {box(20, 10, "a"), box(20, 10, "b").alignmentGuide(HAlign::Leading, [](Size) { return 10.0; })}),
         {{"a", {145, 40, 20, 10}}, {"b", {135, 50, 20, 10}}}},
    };
    for (auto& c : cases) {
        // A new host for each case, so no nodes or cached sizes carry over from the one before.
        ViewHost host([&] { return c.root; }, {300, 100});
        host.update();
        for (auto& [id, rect] : c.expected) {
            auto f = host.frameOf(id);
            // The frame is missing when no view has the id. The check is fatal so that the empty
            // result is not dereferenced below.
            ASSERT_TRUE(f) << c.name << ": " << id;
            // Exact comparison works for these doubles because the expected coordinates are whole
            // or half points, which binary floating point holds exactly.
            EXPECT_EQ(*f, rect) << c.name << ": " << id << " at " << f->x << "," << f->y << " " << f->width << "x"
                                << f->height;
        }
    }
}

// A stack's only child lies where it lies beside a sibling that takes nothing, which orders the
// children by their flexibility: wrapping, flexible, clamped and fixed children, in rows and
// columns, inside stacks that are offered a side or not.
TEST_F(LayoutTests, AnOnlyChildLiesAsItDoesBesideAnEmptySibling)
{
    const std::string words = "A title long enough to wrap in a narrow column of the window";
    // Builders rather than finished views, since each child is made twice per combination, once
    // for either host. The text builders refer to words, which outlives them.
    std::vector<std::pair<const char*, std::function<View()>>> children = {
        {"wrapping text", [&] { return Text(words).id("c"); }},
        {"flexible", [] { return flexible("c"); }},
        {"fixed", [] { return box(30, 20, "c"); }},
        {"clamped", [] { return flexible("c").frame(Frame{.minW = 40, .maxW = 120, .minH = 10, .maxH = 30}); }},
        {"padded text", [&] { return Text(words).padding(6).background(Color::black()).id("c"); }},
    };
    // Two directions, five children and two window shapes give 20 combinations. The 90x400 window
    // is narrow, to press on widths, and the 300x100 one is low, to press on heights.
    for (bool horizontal : {true, false})
        for (auto& [name, child] : children)
            for (Size window : {Size{300, 100}, Size{90, 400}}) {
                SCOPED_TRACE(testing::Message() << name << (horizontal ? " in a row" : " in a column") << " in "
                                                << window.width << "x" << window.height);
                // The stack under test sits in an outer column above another text, so it has to
                // share the height instead of receiving the whole window.
                auto stack = [&](Views items) {
                    View v = horizontal ? HStack(Spacing(0), std::move(items)) : VStack(Spacing(0), std::move(items));
                    return VStack(Spacing(8), {v, Text("below")});
                };
                ViewHost alone([&] { return stack({child()}); }, window);
                // Spacing is zero inside the stack under test, so the empty sibling cannot add a
                // gap and the two hosts have to agree exactly.
                ViewHost paired([&] { return stack({EmptyView(), child()}); }, window);
                alone.update();
                paired.update();
                auto a = alone.frameOf("c"), b = paired.frameOf("c");
                ASSERT_TRUE(a && b);
                EXPECT_EQ(*a, *b);
                // Covers the size the tree asks for as well as the frame it was given, since the
                // two come from different questions to the same stack.
                EXPECT_EQ(alone.fittingSize(), paired.fittingSize());
            }
}

// A text answers one size per width, whatever height it is offered: asked at several heights in one
// layout (a column with a spacer asks at zero, unbounded and its share) it takes the size it takes
// asked once, in a host of its own.
TEST_F(LayoutTests, ATextAskedAtManyHeightsTakesTheSizeItTakesAskedOnce)
{
    const std::string words = "A title long enough to wrap in a narrow column of the window";
    // The widths run from one that forces many line breaks to one that leaves far more room, so
    // the answer is checked for tall and for low text.
    for (double width : {60.0, 150.0, 400.0}) {
        SCOPED_TRACE(testing::Message() << width << " wide");
        ViewHost column([&] { return VStack(Spacing(0), {Text(words).id("t"), Spacer()}).frame(width, 300); },
                        {500, 400});
        // The frame fixes the width and leaves the height open, so no height limit reaches the
        // text from it.
        ViewHost alone([&] { return Text(words).id("t").frame(width, std::nullopt, Alignment::topLeading()); },
                       {500, 400});
        column.update();
        alone.update();
        auto a = column.frameOf("t"), b = alone.frameOf("t");
        ASSERT_TRUE(a && b);
        // Sizes are compared and positions left out: the column keeps the text at the top of a 300
        // point frame, while the lone text is centred in its host by its own height.
        EXPECT_EQ(a->size(), b->size());
    }
}

// Modifiers and rows around content that takes no height from its proposal answer by width alone:
// a column asking at zero, unbounded and its share measures them once per width. What takes the
// offered height keeps an answer per height.
TEST_F(LayoutTests, WhatTakesNoHeightOfferedAnswersByWidthAlone)
{
    const std::string words = "A title long enough to wrap in a narrow column of the window";
    struct Case {
        const char* name;
        std::function<View()> view;
        // Whether the view's answer depends on the height it is offered, and so whether its cached
        // answers are expected to be keyed by a height.
        bool readsHeight;
    };
    // What decides is whether the offered height can reach the result. A fill in a frame of fixed
    // height 30 always gets 30, so it answers by width alone; a minimum height still lets a larger
    // offer through, so it does not.
    std::vector<Case> cases = {
        {"padded text", [&] { return Text(words).padding(6); }, false},
        {"text in a frame of fixed width", [&] { return Text(words).frame(120, std::nullopt); }, false},
        {"a fill in a frame of fixed height", [] { return Rectangle(Color::black()).frame(std::nullopt, 30); }, false},
        {"texts apart in a row", [&] { return HStack({Text("a"), Spacer(), Text(words).foreground(Color::black())}); }, false},
        {"text under a badge", [&] { return Text(words).overlay(Circle(Color::black()), Alignment::topTrailing()); }, false},
        {"a fill at its ideal height", [] { return Rectangle(Color::black()).fixedSize(false, true); }, false},
        {"text over a fill", [&] { return ZStack({Rectangle(Color::black()), Text(words)}); }, true},
        {"texts in a column", [&] { return VStack({Text("a"), Text(words)}); }, false},
        {"text with a minimum height", [&] { return Text(words).frame(Frame::minHeight(30)); }, true},
        {"text above a spacer in a column", [&] { return VStack({Text(words), Spacer()}); }, true},
        {"a row with a fill", [&] { return HStack({Text(words), Rectangle(Color::black())}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id is put on the outside of the case's view, so the node found below answers for the
        // whole view and not for the text inside it.
        ViewHost host([&] { return VStack(Spacing(0), {c.view().id("c"), Spacer()}).frame(150, 300); }, {500, 400});
        host.update();
        Node* n = host.findById("c");
        ASSERT_NE(n, nullptr);
        // An empty cache would make any_of return false, and the cases that expect no height would
        // pass without having been measured.
        ASSERT_FALSE(n->cache.empty());
        // Cache entries are keyed by the proposal that was asked. A key without a height is an
        // answer shared by the heights offered at that width, so one key with a height is enough
        // to show a dependence.
        bool anyHeight = std::any_of(n->cache.begin(), n->cache.end(), [](const auto& e) { return e.first.height.has_value(); });
        EXPECT_EQ(anyHeight, c.readsHeight);
    }
}

// Records the proposals it receives and places its children in a row at their ideal sizes.
struct IdealRow : Layout {
    // Grows with each sizeThatFits call and is never cleared, so it holds the proposals of several
    // measuring passes, in order.
    std::vector<Proposal> seen;
    Size sizeThatFits(Proposal p, const std::vector<LayoutSubview>& subs) override
    {
        seen.push_back(p);
        Size s;
        for (auto& v : subs) {
            Size z = v.sizeThatFits(Proposal::unspecified());
            s.width += z.width;
            s.height = std::max(s.height, z.height);
        }
        return s;
    }
    void placeSubviews(Rect b, Proposal, const std::vector<LayoutSubview>& subs) override
    {
        double x = b.x;
        for (auto& v : subs) {
            Size z = v.sizeThatFits(Proposal::unspecified());
            v.place({x, b.y}, Alignment::topLeading(), Proposal::unspecified());
            x += z.width;
        }
    }
};

TEST_F(LayoutTests, CustomLayoutSeesUnspecifiedProposals)
{
    // The test keeps its own reference to the layout, so it can read the recorded proposals after
    // the host has used it.
    auto layout = std::make_shared<IdealRow>();
    // A stack without a width proposal (fixed size) asks its children for ideal sizes.
    ViewHost host([&] {
        return HStack({CustomLayout(layout, {box(30, 10, "a"), box(20, 15, "b")}).id("l")}).fixedSize();
    }, {300, 100});
    host.update();
    // One proposal without a width is enough; the layout may be asked at other sizes as well, and
    // their number and order are left open.
    bool sawUnspecified = false;
    for (auto& p : layout->seen)
        sawUnspecified |= !p.width.has_value();
    EXPECT_TRUE(sawUnspecified);
    // Width 30 + 20 = 50 and height max(10, 15) = 15.
    EXPECT_EQ(host.frameOf("l")->size(), (Size{50, 15}));
    // Measured from the row's own edge, so the result does not depend on where the host centres
    // the row: b begins where the 30 points of a end.
    EXPECT_EQ(host.frameOf("b")->x - host.frameOf("l")->x, 30);
    // Shapes asked for their ideal size take the placeholder size, not zero or the whole screen.
    ViewHost shapes([] { return Rectangle(Color::black()).id("r").fixedSize(); }, {300, 100});
    shapes.update();
    EXPECT_EQ(shapes.frameOf("r")->size(), (Size{10, 10}));
}

TEST_F(LayoutTests, GeometryReaderGetsItsSize)
{
    // Written from inside the reader's builder, which learns its size during layout; it holds a
    // result only once update() has run.
    Size seen;
    ViewHost host([&] {
        return VStack(Spacing(0), {box(300, 40, "top"), GeometryReader([&](Size s) {
                                       seen = s;
                                       return box(s.width / 2, 10, "half");
                                   })});
    }, {300, 100});
    host.update();
    // The fixed box uses 40 of the 100 points of height and the spacing is zero, so 60 remain for
    // the reader. It is offered the full width of 300, and half of that is the 150 checked next.
    EXPECT_EQ(seen, (Size{300, 60}));
    EXPECT_EQ(host.frameOf("half")->width, 150);
}

using StateTests = Fixture;

TEST_F(StateTests, StateSurvivesRebuildsAndIsDroppedWithIdentity)
{
    std::function<void()> bump;
    bool swap = false;
    int builds = 0;
    // The component's type name is a parameter, so the same builder can stand at the same place
    // under another identity.
    auto counter = [&](std::string type) {
        return Component(type, [&](Scope& s) {
            auto count = s.state(0);
            // The handle is captured by value and used after the build has returned. Each build
            // replaces bump, so it acts on the component that was built last.
            bump = [count] { count.set(count.get() + 1); };
            ++builds;
            return Text(std::to_string(count.get())).id("label");
        });
    };
    std::string labelSeen;
    ViewHost host([&] { return VStack({swap ? counter("Other") : counter("Counter")}); });
    host.update();
    // Two changes before the loop runs. The second reads the count back through get() and adds one
    // to it, and the rebuild waits for the loop, which is why a single rebuild covers both.
    bump();
    bump();
    loop.runUntilIdle();
    EXPECT_EQ(builds, 2); // the first build and one coalesced rebuild
    // Rebuilding the parent keeps the state: same type at the same place.
    host.setRoot([&] { return VStack({counter("Counter")}); });
    loop.runUntilIdle();
    bump();
    loop.runUntilIdle();
    auto* label = host.findById("label");
    ASSERT_TRUE(label);
    // Count is now 3: reads back through the node's own state.
    int before = builds;
    host.setRoot([&] { return VStack({counter("Other")}); });
    loop.runUntilIdle();
    EXPECT_GT(builds, before);
    // A different type at that place starts from zero: bump once and the label shows 1.
    bump();
    loop.runUntilIdle();
    std::string shown;
    // Reads the state back through a different closure with the same type name at the same place.
    // It asks for an initial value of 0 and gets 1, so the kept state wins over the initial value,
    // and the identity rests on type and place, not on the closure.
    host.setRoot([&] {
        return VStack({Component("Other", [&](Scope& s) {
            shown = std::to_string(s.state(0).get());
            return EmptyView();
        })});
    });
    loop.runUntilIdle();
    EXPECT_EQ(shown, "1");
}

TEST_F(StateTests, ExplicitIdsKeepRowStateThroughReorder)
{
    std::vector<std::string> order = {"a", "b", "c"};
    std::map<std::string, State<int>*> none;
    std::map<std::string, std::function<void(int)>> setters;
    std::map<std::string, int> values;
    auto row = [&](const std::string& id) {
        // The id is captured by value because the builder runs after row() has returned and again
        // on later rebuilds, when order has been replaced.
        return Component("Row", [&, id](Scope& s) {
            auto v = s.state(0);
            setters[id] = [v](int x) { v.set(x); };
            // Overwritten when the row is built. The entry of a removed row keeps its last value
            // until a row with that id is built again.
            values[id] = v.get();
            return Text(id);
        });
    };
    ViewHost host([&] {
        std::vector<std::pair<std::string, View>> rows;
        // Each row is paired with its id, which ForEach uses to match rows across rebuilds,
        // whatever index they have.
        for (auto& id : order)
            rows.push_back({id, row(id)});
        return VStack({ForEach(rows)});
    });
    host.update();
    setters["b"](7);
    loop.runUntilIdle();
    order = {"c", "b", "a"};
    host.setRoot(host.root() ? std::function<View()>([&] {
        std::vector<std::pair<std::string, View>> rows;
        for (auto& id : order)
            rows.push_back({id, row(id)});
        return VStack({ForEach(rows)});
    })
                             : nullptr);
    loop.runUntilIdle();
    EXPECT_EQ(values["b"], 7);
    EXPECT_EQ(values["a"], 0);
    // Removed rows drop their state; re-added rows start afresh.
    order = {"a"};
    host.setRoot(host.root() ? std::function<View()>([&] {
        std::vector<std::pair<std::string, View>> rows;
        for (auto& id : order)
            rows.push_back({id, row(id)});
        return VStack({ForEach(rows)});
    })
                             : nullptr);
    // The loop has to run while b is absent, so that a tree without it is really built. Setting
    // the next root straight away could leave the removal unseen and its state in place.
    loop.runUntilIdle();
    order = {"a", "b"};
    host.setRoot([&] {
        std::vector<std::pair<std::string, View>> rows;
        for (auto& id : order)
            rows.push_back({id, row(id)});
        return VStack({ForEach(rows)});
    });
    loop.runUntilIdle();
    // The map still held 7 for b from the first half of the test, so a 0 here also proves that the
    // returning row was built again.
    EXPECT_EQ(values["b"], 0);
}

// The published title is given its owner, so that setting it can notify whoever observes the
// model.
struct Model : Observable {
    Published<std::string> title{this, "one"};
};

TEST_F(StateTests, ObservedObjectsRebuildOnlyTheirReaders)
{
    auto model = std::make_shared<Model>();
    int readerBuilds = 0, otherBuilds = 0;
    ViewHost host([&] {
        return VStack({Component("Reader",
                                 [&](Scope& s) {
                                     // Observing during the build is what ties this component to
                                     // the model. The sibling does not observe, so its count stays
                                     // at 1.
                                     s.observe(model);
                                     ++readerBuilds;
                                     return Text(model->title.get());
                                 }),
                       Component("Other", [&](Scope&) {
                           ++otherBuilds;
                           return Text("static");
                       })});
    });
    host.update();
    model->title.set("two");
    loop.runUntilIdle();
    EXPECT_EQ(readerBuilds, 2);
    EXPECT_EQ(otherBuilds, 1);
    // Published from another thread: the rebuild happens on the main loop.
    std::thread([&] { model->title.set("three"); }).join();
    EXPECT_EQ(readerBuilds, 2);
    loop.runUntilIdle();
    EXPECT_EQ(readerBuilds, 3);
}

TEST_F(StateTests, EnvironmentFlowsDownAndPreferencesUpInReaderCoordinates)
{
    EnvironmentKey<int> depthKey{"test.depth", 0};
    // Starts at -1, a value neither the key's default 0 nor the override 3 can produce, so a
    // builder that never ran cannot pass for one that read a value.
    int seen = -1, seenDefault = -1;
    std::vector<std::any> reported;
    ViewHost host([&] {
        return VStack(Spacing(0), {box(100, 30, "pad"),
                                   Component("Env",
                                             [&](Scope& s) {
                                                 seen = s.environment(depthKey);
                                                 return box(20, 20, "inner").framePreference("anchor");
                                             })
                                       // A long is stored as the key's int (untyped, the reader
                                       // would silently see the default).
                                       .environment(depthKey, 3L)})
            .onPreferenceChange("anchor", [&](const std::vector<std::any>& v) { reported = v; })
            .overlay(Component("Plain", [&](Scope& s) {
                // The overlay is attached outside the view that carries the environment modifier,
                // so it reads the default: values flow down to descendants and not across to
                // neighbours.
                seenDefault = s.environment(depthKey);
                return EmptyView();
            }));
    }, {300, 100});
    host.update();
    loop.runUntilIdle();
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(seenDefault, 0);
    // One view reports under this name, so the reader receives one value. The check is fatal
    // because the first element is read next.
    ASSERT_EQ(reported.size(), 1u);
    // The stack (100×50) sits centred; the inner box is at (40, 30) inside it.
    EXPECT_EQ(std::any_cast<Rect>(reported[0]), (Rect{40, 30, 20, 20}));
}

// An environment copy shares what its parent set; setting a key on one copy changes no other, the
// latest setting of a key wins, and every key set stays found among many (misses included).
TEST(EnvironmentMapTests, CopiesShareAndChangesStayWithTheirCopy)
{
    EnvironmentMap parent;
    std::vector<std::string> keys;
    // Odd indices give "key.1" to "key.79" with a shared prefix. Even ones give a single letter
    // repeated, from 1 to 40 characters, so no two keys are equal and both short and long strings
    // are looked up.
    for (int i = 0; i < 80; ++i)
        keys.push_back(i % 2 ? "key." + std::to_string(i) : std::string(std::size_t(i / 2 + 1), char('a' + i % 26)));
    for (std::size_t i = 0; i < keys.size(); ++i)
        parent.set(keys[i], int(i));
    parent.set(keys[3], 300); // set again: the latest wins
    // Copied after key 3 was set again, so the child starts with 300 there, not with 3.
    EnvironmentMap child = parent;
    child.set(keys[5], 500);
    // Changes the stored value in place through a reference: the child's 7 becomes 1007 while the
    // parent must still read 7. The cast throws if the entry does not hold an int.
    std::any_cast<int&>(child[keys[7]]) += 1000;
    // Indexing with a key that is not there adds it, and to this copy alone.
    child["only.child"] = std::string("here");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        int inParent = i == 3 ? 300 : int(i);
        int inChild = i == 5 ? 500 : i == 7 ? 1007 : inParent;
        auto p = parent.find(keys[i]);
        auto c = child.find(keys[i]);
        ASSERT_NE(p, parent.end()) << keys[i];
        ASSERT_NE(c, child.end()) << keys[i];
        EXPECT_EQ(std::any_cast<int>(p->second), inParent) << keys[i];
        EXPECT_EQ(std::any_cast<int>(c->second), inChild) << keys[i];
    }
    EXPECT_EQ(parent.find("only.child"), parent.end());
    EXPECT_EQ(std::any_cast<std::string>(child.find("only.child")->second), "here");
    // Near misses: "key." is only a prefix of stored keys, "key.80" is one past the last number,
    // and "zz" has the length of the stored "cc".
    for (const char* missing : {"", "key.", "key.80", "zz", "font"})
        EXPECT_EQ(child.find(missing), child.end()) << missing;
    // The two temporaries are separate maps, so this also requires the end iterators of different
    // empty maps to compare equal.
    EXPECT_EQ(EnvironmentMap().find("a"), EnvironmentMap().end());
}

// In a tree: the nearest modifier wins, siblings never see each other's values, and a
// transforming modifier starts from what its ancestors set.
TEST_F(StateTests, EnvironmentNearestWinsAndSiblingsStayApart)
{
    EnvironmentKey<int> depthKey{"test.depth", 0};
    std::map<std::string, int> seen;
    std::map<std::string, bool> disabled;
    auto reader = [&](std::string name) {
        // The name serves both as the component's type and as the key its readings are stored
        // under, and it is captured by value because the builder runs later.
        return Component(name, [&, name](Scope& s) {
            seen[name] = s.environment(depthKey);
            // Reads the value that the disabled modifier writes by building a key with the same
            // name here, with false as its default.
            disabled[name] = s.environment(EnvironmentKey<bool>{"disabled", false});
            return EmptyView();
        });
    };
    // The inner stack carries both modifiers, so its two readers see depth 2 and disabled. The
    // outer reader gets 1 from the enclosing stack, and the sibling's own 5 is nearer to it than
    // that 1.
    ViewHost host([&] {
        return VStack(Spacing(0), {reader("outer"),
                                   VStack(Spacing(0), {reader("inner"), reader("innerEnabled").disabled(false)})
                                       .environment(depthKey, 2)
                                       .disabled(true),
                                   reader("sibling").environment(depthKey, 5)})
            .environment(depthKey, 1);
    }, {300, 100});
    host.update();
    EXPECT_EQ(seen, (std::map<std::string, int>{{"outer", 1}, {"inner", 2}, {"innerEnabled", 2}, {"sibling", 5}}));
    // `disabled(false)` inside a disabled subtree stays disabled; the sibling never was.
    EXPECT_EQ(disabled,
              (std::map<std::string, bool>{{"outer", false}, {"inner", true}, {"innerEnabled", true}, {"sibling", false}}));
}

// What an unchanged subtree gave is kept: a reader still sees each change inside it, and the
// subtree moved by a change beside it.
TEST_F(StateTests, KeptPreferencesFollowChangesInsideAndMovesBeside)
{
    std::function<void(double)> leftWidth, rightWidth;
    std::function<void()> repaintRight;
    std::vector<std::vector<Rect>> reports;
    ViewHost host([&] {
        View left = Component("Left", [&](Scope& s) {
            auto w = s.state(40.0);
            // The setters hand the state handles out to the test, so each step can change one
            // component without giving the host a new root.
            leftWidth = [w](double v) { w.set(v); };
            return VStack({Rectangle(Color::black()).frame(w.get(), 20).framePreference("left")}).padding(0);
        });
        View right = Component("Right", [&](Scope& s) {
            auto w = s.state(20.0);
            auto red = s.state(false);
            rightWidth = [w](double v) { w.set(v); };
            repaintRight = [red] { red.set(!red.get()); };
            return Rectangle(red.get() ? Color::rgb(1, 0, 0) : Color::black()).frame(w.get(), 10);
        });
        // Trailing alignment makes the left view's position depend on its sibling's width, and the
        // frame pins the stack to the origin. With the right view 100 wide and the left 40, the
        // left starts at 100 - 40 = 60; at 10 and 70 the stack is 70 wide and it starts at 0.
        return VStack(Spacing(0), HAlign::Trailing, {left, right})
            .frame(300, 100, Alignment::topLeading())
            .onPreferenceChange("left", [&](const std::vector<std::any>& v) {
                std::vector<Rect> rects;
                for (auto& a : v)
                    rects.push_back(std::any_cast<Rect>(a));
                reports.push_back(rects);
            });
    }, {300, 100});
    host.update();
    loop.runUntilIdle();
    struct Step {
        const char* name;
        std::function<void()> change;
        Rect seen;
    };
    // The steps build on each other, so their order matters: the third expects x = 100 - 70 = 30
    // because the sibling is still 100 wide from the first.
    const Step steps[] = {
        {"a wider sibling moves it", [&] { rightWidth(100); }, {60, 0, 40, 20}},
        {"a sibling's colour", [&] { repaintRight(); }, {60, 0, 40, 20}},
        {"a change inside", [&] { leftWidth(70); }, {30, 0, 70, 20}},
        {"the sibling narrower again", [&] { rightWidth(10); }, {0, 0, 70, 20}},
    };
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), (std::vector<Rect>{{0, 0, 40, 20}}));
    for (const Step& step : steps) {
        step.change();
        // Layout and loop run twice, so that work the first round leaves queued is done before the
        // last report is read.
        host.update();
        loop.runUntilIdle();
        host.update();
        loop.runUntilIdle();
        // Compares the latest report and not the number of them. The colour step leaves the frame
        // as it was, so it passes whether or not the same frame is reported again.
        EXPECT_EQ(reports.back(), (std::vector<Rect>{step.seen})) << step.name;
    }
}

TEST_F(StateTests, ReactionsRunOnAppearChangeAndDisappear)
{
    std::vector<std::string> log;
    bool shown = true;
    std::string value = "1";
    // The same function serves as the first root and for each setRoot. It reads shown and value
    // when it runs, so changing them alone does nothing until the root is set again.
    auto root = [&] {
        Views v;
        // Conditional content keeps its place with an empty view.
        v.push_back(shown ? Text("x")
                                .onAppear([&] { log.push_back("appear"); })
                                .onDisappear([&] { log.push_back("disappear"); })
                          : EmptyView());
        // Stands second in both variants of the list, so its node and the value it remembers
        // survive when the first view is swapped for an empty one.
        v.push_back(Text("y").onChange(value, [&] { log.push_back("change"); }));
        return VStack(v);
    };
    ViewHost host(root);
    host.update();
    loop.runUntilIdle();
    host.setRoot(root);
    loop.runUntilIdle(); // same value: no change
    value = "2";
    host.setRoot(root);
    loop.runUntilIdle();
    shown = false;
    host.setRoot(root);
    loop.runUntilIdle();
    // The exact list also shows what must not happen: no change on first appearance or on the
    // rebuild with an equal value, and no second appearance when the root is set again.
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "change", "disappear"}));
}

// Labels in a row given the room their ideal sizes add up to (or a fraction of a point more) stay
// on one line, whichever of them is the least flexible; only a row that is really too narrow wraps.
TEST_F(LayoutTests, LabelsThatFitTheirRowStayOnOneLine)
{
    struct Label {
        std::string text;
        Font font;
    };
    auto semibold = Font::system(17, FontWeight::Semibold);
    auto labelled = [](const Label& l, size_t i) { return Text(l.text).font(l.font).id("label" + std::to_string(i)); };
    struct Case {
        const char* name;
        std::vector<Label> labels;
        std::function<View(const std::vector<Label>&)> row;
    };
    const Case cases[] = {
        {"padded capsule buttons", {{"Join", semibold}, {"Snooze", semibold}, {"Dismiss", semibold}},
         [&](const std::vector<Label>& ls) {
             // Each label has 28 points of padding on both sides, so three labels and two gaps of
             // 14 take 3 x 56 + 28 = 196 points that no text can use. An error in sharing out the
             // rest shows up as a wrapped label.
             Views items;
             for (size_t i = 0; i < ls.size(); ++i)
                 items.push_back(Button(labelled(ls[i], i).padding(EdgeInsets{12, 28, 12, 28}).background(Capsule(Color::white())), [] {}));
             return HStack(Spacing(14), items);
         }},
        {"labels either side of a spacer", {{"Dismiss the meeting", Font::system(13)}, {"Dismiss", semibold}},
         [&](const std::vector<Label>& ls) { return HStack({labelled(ls[0], 0), Spacer(), labelled(ls[1], 1)}); }},
        {"labels of several sizes",
         {{"until start", Font::system(11)}, {"Return to join", Font::system(15)}, {"Snooze 5 min", Font::system(20)}},
         [&](const std::vector<Label>& ls) {
             Views items;
             for (size_t i = 0; i < ls.size(); ++i)
                 items.push_back(labelled(ls[i], i));
             return HStack(Spacing(3), items);
         }},
    };
    for (const auto& c : cases) {
        // Starts far wider than the labels need, then takes the row's ideal width as the base for
        // the widths tried below.
        ViewHost host([&] { return c.row(c.labels); }, {2000, 200});
        host.update();
        double ideal = host.fittingSize().width;
        // Measures the bare text with no width given, so it cannot wrap, and rounds the height up
        // to whole points to match the height of a laid out label.
        auto oneLine = [&](size_t i) {
            TextStyle style;
            style.font = c.labels[i].font;
            return std::ceil(measureText(c.labels[i].text, style).height);
        };
        // An extra of 0 is the exact fit, where a rounding error would first cause a wrap; 0.4 and
        // 0.99 leave less than a point to spare, and 300 is ample room.
        for (double extra : {0.0, 0.4, 0.99, 300.0}) {
            // The same host is resized, so sizes cached at the previous width must not leak into
            // the new layout. Frames are read only after the update that follows.
            host.setSize({ideal + extra, 200});
            host.update();
            for (size_t i = 0; i < c.labels.size(); ++i) {
                auto f = host.frameOf("label" + std::to_string(i));
                ASSERT_TRUE(f) << c.name;
                EXPECT_EQ(f->height, oneLine(i)) << c.name << ": \"" << c.labels[i].text << "\" wrapped at "
                                                 << f->width << " in a row of " << ideal + extra;
            }
        }
        // The opposite check: at 60 percent of the ideal width the row cannot hold its labels on
        // one line. Without it, a text that never wraps would pass the loop above.
        host.setSize({std::floor(ideal * 0.6), 200});
        host.update();
        bool wrapped = false;
        // One taller label is enough, since which of them gives way depends on how the row shares
        // its space.
        for (size_t i = 0; i < c.labels.size(); ++i)
            wrapped = wrapped || host.frameOf("label" + std::to_string(i))->height > oneLine(i);
        EXPECT_TRUE(wrapped) << c.name << ": nothing wrapped in a row far narrower than its labels";
    }
}

TEST_F(LayoutTests, OffScreenRenderShowsTheLayout)
{
    // Of the 100 points, 10 go to the trailing padding. The blue shape is capped at 20 and so
    // covers x from 70 to 90, and red takes the 70 points before it.
    ViewHost host([] {
        return HStack(Spacing(0), {Rectangle(Color::rgb(1, 0, 0)), Rectangle(Color::rgb(0, 0, 1)).frame(Frame::maxWidth(20))})
            .padding(EdgeInsets{0, 0, 0, 10})
            .background(Color::white());
    }, {100, 20});
    // No update() comes first, so rendering has to lay out the tree itself. At scale 1 a pixel
    // matches a point, so the coordinates below can be read as layout positions.
    Image img = host.renderImage(1);
    auto px = [&](int x, int y) { return img.pixel(x, y); };
    EXPECT_GT(px(5, 10).red, 0.9);  // red fills the left part
    EXPECT_GT(px(80, 10).blue, 0.9); // the capped blue box sits right before the padding
    EXPECT_GT(px(95, 10).green, 0.9); // white padding at the trailing edge
    // At x = 65 the row is still red, which bounds the blue shape from the left; white would fail
    // here too, since it contains blue.
    EXPECT_LT(px(65, 10).blue, 0.1);
}

} // namespace

#include "platform/Task.h"

namespace {

TEST_F(StateTests, TasksRunWhileTheViewIsShown)
{
    std::vector<int> ticks;
    bool shown = true;
    auto root = [&] {
        // The token parameter hides the outer bool of the same name, so the loop ends when the
        // view's lifetime does and not when the test changes its variable.
        return VStack({shown ? Text("clock").task([&](Lifetime::Token shown) -> Task<void> {
            for (int i = 0; shown; ++i) {
                ticks.push_back(i);
                co_await sleepFor(std::chrono::seconds(1));
            }
        })
                             : EmptyView()});
    };
    ViewHost host(root);
    host.update();
    // Virtual time, so nothing really waits. A tick is recorded before each sleep, at 0, 1 and 2
    // seconds, which makes three by 2.5 seconds.
    loop.advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(ticks.size(), 3u);
    shown = false;
    host.setRoot(root);
    loop.runUntilIdle();
    // Long enough to expose a task that kept going: by 7.5 seconds it would have recorded eight
    // ticks.
    loop.advance(std::chrono::seconds(5));
    EXPECT_LE(ticks.size(), 4u); // at most the wake-up that sees the cancellation
}

} // namespace
