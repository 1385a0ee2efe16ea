// Layout after a rebuild: what is measured again, and that the frames match a tree laid out afresh.
#include "ui/views/Button.h"
#include "ui/views/Grid.h"
#include "ui/views/Node.h"
#include "ui/views/State.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using namespace ovra;

namespace {

// The loop is a member, so it lives as long as the fixture. TearDown clears the main pointer
// before that member is destroyed, and hosts are locals of the test bodies, so they are gone by
// then too.
struct RelayoutTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

// Every node with an explicit id, by id, with its frame in the root.
std::map<std::string, Rect> framesById(ViewHost& host)
{
    // Keyed by id, so two hosts can be compared whatever their node addresses are. An id used
    // twice would keep just the frame visited last, so trees compared this way need distinct ids.
    std::map<std::string, Rect> out;
    // A std::function rather than a plain lambda, since the walk has to call itself by name.
    std::function<void(Node&)> walk = [&](Node& n) {
        // The prefix test picks out keys given through `.id(...)`: a node keyed "id:row3" is
        // stored as "row3". Nodes with other keys are left out but still walked through, so their
        // descendants with ids are found.
        if (n.key.rfind("id:", 0) == 0)
            out[n.key.substr(3)] = n.frameInRoot();
        for (auto& c : n.children)
            walk(*c);
    };
    // A host without a root gives an empty map.
    if (host.root())
        walk(*host.root());
    return out;
}

// Rows of texts around one row whose last text comes from `content`, a component of its own.
View page(int rows, std::function<View(Scope&)> content)
{
    Views list;
    for (int i = 0; i < rows; ++i)
        list.push_back(HStack(Spacing(6), {Text("Row " + std::to_string(i)).id("label" + std::to_string(i)), Spacer(),
                                           Text("detail").foreground(Color::black().opacity(0.5))})
                           .padding(4)
                           .id("row" + std::to_string(i)));
    // Inserted after the loop, because `rows / 2` is an offset into the finished list: with 4 rows
    // the live row lands between "Row 1" and "Row 2". It has plain rows on both sides, so a change
    // in it can be checked against neighbours above and below.
    list.insert(list.begin() + rows / 2,
                HStack(Spacing(6), {Text("Clock").id("before"), Component("Live", std::move(content)).id("live"),
                                    Text("after").id("after"), Spacer()})
                    .padding(4)
                    .id("liveRow"));
    return VStack(Spacing(2), HAlign::Leading, std::move(list)).padding(10);
}

// The answers a node keeps, over the nodes from `n` down its only children.
size_t answersDown(Node* n)
{
    // Sums the cached answers along a chain of single children. The first node with no child or
    // with several is still counted, then the walk ends. A frame holding 2 answers over a text
    // holding 1 gives 3, which is the number of measurements expected if both were measured afresh
    // for each proposal.
    size_t count = 0;
    for (; n; n = n->children.size() == 1 ? n->children[0].get() : nullptr)
        count += n->cache.size();
    return count;
}

TEST_F(RelayoutTests, ATextInAFixedFrameMeasuresOnlyItsOwnPath)
{
    // The text and its frame are measured once for each proposal asked of them; the component
    // around them answers as its child does, and nothing else is measured, however big the tree.
    for (int rows : {4, 40}) {
        SCOPED_TRACE(rows);
        // Filled in when the component's body runs, so it can be called only after the first
        // `update()`.
        std::function<void(int)> set;
        ViewHost host([&] {
            return page(rows, [&](Scope& s) {
                // The text goes from "12:00:10" to "12:00:11". Starting at 10 keeps two digits,
                // and the fixed 70 by 16 frame hides any change of the text's own size from what
                // is around it.
                auto second = s.state(0);
                set = [second](int v) { second.set(v); };
                return Text("12:00:" + std::to_string(10 + second.get())).frame(70, 16);
            });
        }, {600, 2000});
        host.update();
        auto before = framesById(host);
        // The counter runs on over the host's life, so the cost of one update is the difference
        // from this reading.
        auto start = host.counters().nodesMeasured;
        set(1);
        host.update();
        Node* live = host.findById("live");
        ASSERT_NE(live, nullptr);
        // Goes two levels below the node that carries the id. The kind check that follows reports
        // it if the wrappers between them ever change in number, as the count below would then
        // start from the wrong node.
        Node* frame = live->children[0]->children[0].get();
        EXPECT_EQ(frame->kind, NodeKind::Frame);
        // Holds for 4 rows and for 40 alike: the expected count comes from the frame and the text
        // under it, with no term for the number of rows.
        EXPECT_EQ(host.counters().nodesMeasured - start, answersDown(frame));
        EXPECT_EQ(framesById(host), before);
    }
}

TEST_F(RelayoutTests, ASizeThatHoldsStopsAtTheNodeWithoutAFrame)
{
    // Monospaced digits: the text changes, its size does not; only the text is measured again.
    std::function<void(int)> set;
    ViewHost host([&] {
        return page(30, [&](Scope& s) {
            auto second = s.state(0);
            set = [second](int v) { second.set(v); };
            return Text("12:00:" + std::to_string(10 + second.get())).font(Font::system(13).withMonospacedDigits());
        });
    }, {600, 2000});
    host.update();
    Node* row = host.findById("liveRow");
    ASSERT_NE(row, nullptr);
    // A copy taken before the change, to be compared with what the same node holds afterwards. The
    // pointer `row` is used across the update, so the test also relies on the row's node being
    // kept.
    auto rowAnswers = row->cache;
    auto before = framesById(host);
    auto start = host.counters().nodesMeasured;
    set(3);
    host.update();
    Node* live = host.findById("live");
    ASSERT_NE(live, nullptr);
    Node* text = live;
    // Steps down through single-child wrappers without assuming how many there are. It also stops
    // at a leaf or a branching node of another kind, which the assertion after the loop catches.
    while (text->kind != NodeKind::Text && text->children.size() == 1)
        text = text->children[0].get();
    ASSERT_EQ(text->kind, NodeKind::Text);
    EXPECT_EQ(host.counters().nodesMeasured - start, answersDown(text));
    // Equal answers mean that the row neither dropped its cached sizes nor was asked for new ones:
    // the change ended below it.
    EXPECT_EQ(row->cache, rowAnswers);
    EXPECT_EQ(framesById(host), before);
}

// A step number the changing parts of a tree read; each change rebuilds only those parts.
struct StepModel : Observable {
    Published<int> value{this, 0};
};
using Live = std::function<View(std::function<View(int step)>)>;

// After every step, the frames of the host laid out step by step must match a host that lays the
// same tree out from scratch.
TEST_F(RelayoutTests, ChangedAnswersMoveWhatDependsOnThem)
{
    // `steps` counts the first layout too: with 3, step 0 is laid out at the start and steps 1 and
    // 2 are compared. `view` builds the whole tree and wraps the changing part in the `Live` it is
    // given, so the kept host and the fresh one share one description.
    struct Case {
        const char* name;
        int steps;
        std::function<View(const Live&)> view;
    };
    auto black = [] { return Rectangle(Color::black()); };
    std::vector<Case> cases = {
        {"a growing text moves its siblings and the rows below", 3,
         [](const Live& live) {
             // The text is 3, 8 and then 13 letters long.
             return VStack(Spacing(4), HAlign::Leading,
                           {HStack(Spacing(4), {live([](int step) { return Text(std::string(size_t(3 + step * 5), 'w')); }).id("grow"),
                                                Text("next").id("next")})
                                .id("row"),
                            Text("below").id("below")});
         }},
        {"a wrapping text grows its row and pushes the next one down", 3,
         [black](const Live& live) {
             // 2, 8 and then 14 words, held to a width of 120, so growth has to show as height.
             return VStack(Spacing(0), {live([](int step) {
                                            std::string words;
                                            for (int i = 0; i < 2 + step * 6; ++i)
                                                words += "word ";
                                            return Text(words);
                                        }).id("wrap"),
                                        black().frame(20, 20).id("under")})
                 .frame(120, 300, Alignment::top());
         }},
        {"a baseline that moves at the same size moves its baseline-aligned sibling", 3,
         [](const Live& live) {
             // The font goes 10, 16, 22 inside a fixed 80 by 60 frame. The size answered stays
             // equal while the baseline moves, so comparing sizes alone would leave "small" where
             // it was.
             return HStack(Spacing(4), VAlign::FirstBaseline,
                           {live([](int step) { return Text("Aa").font(Font::system(10 + 6 * step)); })
                                .frame(80, 60, Alignment::top())
                                .padding(2)
                                .id("big"),
                            Text("small").id("small")});
         }},
        {"an alignment guide that changes moves its sibling", 3,
         [black](const Live& live) {
             // The guide goes 0, 5, 10 while the box stays 40 by 10, so again nothing but the
             // alignment tells the stack to move its children.
             return VStack(Spacing(0), HAlign::Leading,
                           {live([black](int step) {
                                return black().frame(40, 10).alignmentGuide(HAlign::Leading, [step](Size) { return 5.0 * step; });
                            }).padding(1).id("guided"),
                            black().frame(60, 10).id("plain")});
         }},
        {"a priority that changes at the same size shares the row anew", 3,
         [black](const Live& live) {
             // The priority goes 0, 1, 0, which checks the sharing both when it rises and when it
             // falls back.
             return HStack(Spacing(0), {live([black](int step) { return black().layoutPriority(step == 1 ? 1 : 0); }).id("a"),
                                        black().frame(Frame::minWidth(20)).id("b")})
                 .frame(200, 40);
         }},
        {"a spacer's minimum that changes moves what follows", 3,
         [](const Live& live) {
             return HStack(Spacing(0), {Text("left").id("l"), live([](int step) { return Spacer(10.0 + 30 * step); }),
                                        Text("right").id("r")})
                 .fixedSize();
         }},
        {"a child that becomes a spacer inside its modifiers takes the room left", 4,
         [](const Live& live) {
             // Four steps alternate text, spacer, text, spacer, so the switch is made in both
             // directions. Both branches carry the same modifiers, so the change of kind lies
             // beneath wrappers that look alike from the row.
             return HStack(Spacing(0), {Text("left").id("l"), live([](int step) {
                                            return step % 2 ? Spacer().foreground(Color::black()).opacity(0.5)
                                                            : Text("middle").foreground(Color::black()).opacity(0.5);
                                        }),
                                        Text("right").id("r")})
                 .frame(300, 40);
         }},
        // Its frame answers alike when asked without a height, and was asked only that way while
        // the text inside it took no height from its column.
        {"a frame that comes to take the height offered takes the column's share", 3,
         [black](const Live& live) {
             // Both forms are 40 wide and 20 high when no height is offered: one by its ideal
             // height, the other by its fixed one. They differ once a height is offered, as the
             // odd form then grows to fill it. A cached answer to the first question therefore
             // says nothing about the second.
             return VStack(Spacing(0), {live([black](int step) {
                                            return step % 2 ? black().frame(Frame{.idealH = 20, .maxH = infinity}).frame(40, std::nullopt)
                                                            : Text("Aa").frame(40, 20);
                                        }).id("taking"),
                                        Text("below").id("below")})
                 .frame(100, 200, Alignment::top());
         }},
        // The components and the label or button between them answered by width alone while
        // nothing inside them took the height; only the innermost is rebuilt.
        {"a frame that comes to take the height in a label in a component takes the column's share", 3,
         [black](const Live& live) {
             View taking = live([black](int step) {
                               return step % 2 ? black().frame(Frame{.idealH = 20, .maxH = infinity}).frame(40, std::nullopt)
                                               : Text("Aa").frame(40, 20);
                           }).accessibilityLabel("taking");
             // "Around" returns a view captured beforehand and reads no state, so a step gives it
             // no reason to run again. The change has to reach the column through nodes that are
             // not rebuilt.
             return VStack(Spacing(0), {Component("Around", [taking](Scope&) { return taking; }).id("taking"),
                                        Text("below").id("below")})
                 .frame(100, 200, Alignment::top());
         }},
        {"a button's label that comes to take the height takes the column's share", 3,
         [black](const Live& live) {
             View taking = Button(live([black](int step) {
                                      return step % 2 ? black().frame(Frame{.idealH = 20, .maxH = infinity}).frame(40, std::nullopt)
                                                      : Text("Aa").frame(40, 20);
                                  }),
                                  [] {});
             return VStack(Spacing(0), {Component("Around", [taking](Scope&) { return taking; }).id("taking"),
                                        Text("below").id("below")})
                 .frame(100, 200, Alignment::top());
         }},
        {"a cell that spans more columns moves the cells beside it", 3,
         [](const Live& live) {
             // "one" spans 1, 2 and then 1 columns. At step 1 it covers the first two, so "two"
             // moves to the third column and "three" to a fourth that the other row does not have.
             return Grid({GridRow({live([](int step) { return Text("one").gridCellColumns(step % 2 ? 2 : 1); }).id("one"),
                                   Text("two").id("two"), Text("three").id("three")}),
                          GridRow({Text("a").id("ga"), Text("bb").id("gb"), Text("ccc").id("gc")})},
                         {}, 8, 4);
         }},
        {"an alignment that changes at the same size moves the children", 3,
         [black](const Live& live) {
             // Here the whole tree is the live part. The children keep fixed sizes, so each
             // container's size holds while the alignment flips and flips back.
             return live([black](int step) {
                 auto a = step % 2 ? Alignment::bottomTrailing() : Alignment::topLeading();
                 return VStack(Spacing(0), {VStack(Spacing(2), step % 2 ? HAlign::Trailing : HAlign::Leading,
                                                   {black().frame(20, 10).id("short"), black().frame(60, 10).id("long")}),
                                            ZStack({black().frame(50, 50), black().frame(10, 10).id("inZ")}, a),
                                            black().frame(40, 40).overlay(black().frame(8, 8).id("badge"), a)});
             });
         }},
        {"a row that comes and goes moves the rows after it", 4,
         [](const Live& live) {
             // The row is absent at steps 0 and 2 and present at 1 and 3. Its id enters the frame
             // maps only on odd steps, so a node left behind or missing would show as a difference
             // too.
             return VStack(Spacing(3), {Text("first").id("first"), live([](int step) {
                                            Views rows;
                                            if (step % 2)
                                                rows.push_back(Text("inserted\nover two lines").id("inserted"));
                                            return VStack(Spacing(3), std::move(rows));
                                        }),
                                        Text("last").id("last")});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so every case starts from step 0.
        auto model = std::make_shared<StepModel>();
        // Each use of `live` makes a component that observes the model, so setting the step
        // rebuilds that component and not the tree around it. The model is captured by shared
        // pointer and stays alive as long as the views hold it.
        Live live = [model](std::function<View(int)> part) {
            return Component("Live", [model, part](Scope& s) {
                s.observe(model);
                return part(model->value.get());
            });
        };
        auto root = [&] { return VStack({Text("Title").id("title"), c.view(live).padding(8)}); };
        ViewHost host(root, {500, 400});
        host.update();
        // Starts at 1, as the update above has already laid out step 0. Steps run in sequence on
        // one host, so an answer left over from an earlier step can surface in a later one.
        for (int step = 1; step < c.steps; ++step) {
            model->value.set(step);
            host.update();
            // Made after the step is set, so its very first layout reads the current value and has
            // no earlier answers to reuse. It must have the same size as `host` for the frames to
            // be comparable.
            ViewHost fresh(root, {500, 400});
            fresh.update();
            EXPECT_EQ(framesById(host), framesById(fresh)) << "step " << step;
        }
    }
}

TEST_F(RelayoutTests, ATextChangeInsideAFieldOfRowsKeepsFarRowsCached)
{
    // Only the rows along the changed path are placed again: a row elsewhere keeps its frame and
    // is not asked anything.
    std::function<void(std::string)> set;
    ViewHost host([&] {
        return page(10, [&](Scope& s) {
            auto text = s.state(std::string("short"));
            set = [text](std::string v) { text.set(std::move(v)); };
            return Text(text.get());
        });
    }, {600, 2000});
    host.update();
    // With 10 rows the live row sits after "Row 4", so "row9" is the last row, well away from the
    // change.
    Node* far = host.findById("row9");
    ASSERT_NE(far, nullptr);
    auto farAnswers = far->cache;
    set("a good deal longer than before");
    host.update();
    EXPECT_EQ(far->cache, farAnswers);
    // Gives the final text directly, without state, in a page of the same rows and size, so both
    // maps hold the same ids.
    ViewHost fresh([&] {
        return page(10, [](Scope&) { return Text("a good deal longer than before"); });
    }, {600, 2000});
    fresh.update();
    // The cache check alone would also pass if nothing had been laid out again. This one requires
    // the nodes that follow the longer text, such as "after", to have moved to their proper
    // places.
    EXPECT_EQ(framesById(host), framesById(fresh));
}

} // namespace
