#include "ui/views/Component.h"
#include "ui/views/LazyStacks.h"
#include "ui/views/ScrollView.h"
#include "ui/views/Stacks.h"
#include "ui/views/State.h"
#include "ui/views/TextInput.h"
#include "ui/views/ViewHost.h"
#include "ui/views/Node.h"
#include "ui/Animation.h"
#include "ui/Layer.h"

#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace ovra;

namespace {

struct ListTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    void click(ViewHost& h, Point p)
    {
        h.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
        h.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
        loop.advance(std::chrono::seconds(1));
    }
    void key(ViewHost& h, int k, std::string text = {}, unsigned mods = 0)
    {
        h.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, k, std::move(text), mods});
        loop.runUntilIdle();
    }
    void type(ViewHost& h, const std::string& s)
    {
        for (char c : s)
            key(h, 0, std::string(1, c));
    }
};

// A busy day: 48 meetings of three heights (a short slot, one with a room line, one with notes).
double meetingHeight(size_t i) { return i % 3 == 0 ? 30 : i % 3 == 1 ? 52 : 74; }
std::vector<std::string> meetingIds(size_t n)
{
    std::vector<std::string> ids;
    for (size_t i = 0; i < n; ++i)
        ids.push_back("m" + std::to_string(i));
    return ids;
}
size_t indexOf(const std::string& id) { return std::stoul(id.substr(1)); }

} // namespace

TEST_F(ListTests, LazyRowsOfVaryingHeightTakeTheirOwnHeight)
{
    auto controller = std::make_shared<ScrollController>();
    int built = 0;
    std::function<View()> root = [&] {
        return ScrollView(LazyVStack(Spacing(4), meetingIds(48),
                                     [&](const std::string& id) {
                                         ++built;
                                         return Rectangle(Color::rgb(0.2, 0.4, 0.9)).frame({}, meetingHeight(indexOf(id)));
                                     }),
                          Axis::Vertical, controller);
    };
    ViewHost host(root, {300, 200});
    host.update();
    EXPECT_LT(built, 48 * 2) << "only rows near the visible part are built";
    EXPECT_FALSE(host.findById("m47"));
    // Built rows sit one after another at their own heights.
    for (size_t i = 0; i + 1 < 48; ++i) {
        auto a = host.frameOf("m" + std::to_string(i)), b = host.frameOf("m" + std::to_string(i + 1));
        if (!a || !b)
            continue;
        EXPECT_EQ(a->height, meetingHeight(i)) << i;
        EXPECT_EQ(b->y, a->maxY() + 4) << i;
    }
    // Scrolling to a meeting far down builds it and puts it at the top; the whole day measures
    // as the sum of its rows once every row was seen.
    controller->scrollTo("m30");
    host.update();
    ASSERT_TRUE(host.findById("m30"));
    EXPECT_EQ(host.frameOf("m30")->y, 0);
    for (double y = 0; y < 3000; y += 100) {
        controller->scrollTo(Point{0, y});
        host.update();
    }
    controller->scrollTo(Point{0, 0});
    host.update();
    double total = 0;
    for (size_t i = 0; i < 48; ++i)
        total += meetingHeight(i) + (i + 1 < 48 ? 4 : 0);
    EXPECT_EQ(controller->contentSize().height, total);
    Image picture = host.renderImage();
    EXPECT_GT(picture.pixel(150, 15).blue, 0.8);   // the first row
    EXPECT_LT(picture.pixel(150, 32).blue, 0.1);   // the gap after it (30..34)
}

// Where the rows start is kept between measures: a row that grows, or ids put in another order,
// move the rows after it in the same update.
TEST_F(ListTests, ARowThatGrowsOrMovesShiftsTheRowsAfterIt)
{
    std::vector<std::string> ids = meetingIds(6);
    std::map<std::string, double> heights;
    for (const auto& id : ids)
        heights[id] = 40;
    heights["m3"] = 70;
    auto controller = std::make_shared<ScrollController>();
    std::function<View()> root = [&] {
        return ScrollView(LazyVStack(Spacing(0), ids,
                                     [&](const std::string& id) {
                                         return Rectangle(Color::rgb(0.2, 0.4, 0.9)).frame({}, heights[id]);
                                     }),
                          Axis::Vertical, controller);
    };
    ViewHost host(root, {200, 400});
    host.update();
    ASSERT_TRUE(host.frameOf("m3"));
    EXPECT_EQ(host.frameOf("m3")->y, 120);

    heights["m1"] = 100;
    host.setRoot(root);
    host.update();
    EXPECT_EQ(host.frameOf("m1")->height, 100);
    EXPECT_EQ(host.frameOf("m3")->y, 180) << "the rows after a grown row move down";
    EXPECT_EQ(controller->contentSize().height, 330);

    std::swap(ids[0], ids[3]); // m3 m1 m2 m0 m4 m5
    host.setRoot(root);
    host.update();
    EXPECT_EQ(host.frameOf("m3")->y, 0);
    EXPECT_EQ(host.frameOf("m1")->y, 70);
    EXPECT_EQ(host.frameOf("m2")->y, 170);
    EXPECT_EQ(host.frameOf("m0")->y, 210) << "rows keep their heights by id through a move";
}

// A row that changes its own height (its state: nothing else is rebuilt) moves the rows after it
// and what follows the list in the same update, to where a list that began so puts them.
TEST_F(ListTests, ARowThatGrowsByItselfLaysOutAsAListThatBeganSo)
{
    std::vector<std::string> ids = meetingIds(8);
    std::map<std::string, State<bool>> tall;
    auto make = [&](std::set<std::string> tallAtFirst) {
        return [&, tallAtFirst] {
            auto row = [&, tallAtFirst](const std::string& id) {
                return Component("Row", [&, tallAtFirst, id](Scope& s) {
                    auto grown = s.state(tallAtFirst.count(id) > 0);
                    tall.insert_or_assign(id, grown);
                    return Rectangle(Color::rgb(0.2, 0.4, 0.9)).frame({}, *grown ? 90 : 40);
                });
            };
            return ScrollView(VStack(Spacing(0), HAlign::Leading,
                                     {LazyVStack(Spacing(2), ids, row), Rectangle(Color::black()).frame(50, 30).id("footer")}),
                              Axis::Vertical);
        };
    };
    for (const std::string& grows : {"m0", "m2", "m7"}) {
        ViewHost host(make({}), {200, 1000});
        host.update();
        tall.at(grows).set(true);
        host.update();
        ViewHost began(make({grows}), {200, 1000});
        began.update();
        for (const std::string& id : {"m0", "m1", "m2", "m3", "m7", "footer"}) {
            ASSERT_TRUE(host.frameOf(id) && began.frameOf(id)) << grows << " " << id;
            EXPECT_EQ(*host.frameOf(id), *began.frameOf(id)) << grows << " grew, " << id;
        }
        EXPECT_EQ(host.frameOf("footer")->y, 8 * 40 + 7 * 2 + 50) << grows;
    }
}

// Rows measured at one width are measured again at another: a list made narrower (its rows of
// text wrapping onto more lines) lays out as one that began at that width.
TEST_F(ListTests, ALazyListMadeNarrowerLaysOutAsAListThatBeganSo)
{
    std::vector<std::string> ids = meetingIds(8);
    std::function<View()> root = [&] {
        auto row = [](const std::string& id) {
            return Text("Meeting " + id + " about the quarterly plan and what comes after it").lineLimit(4);
        };
        return ScrollView(VStack(Spacing(0), HAlign::Leading,
                                 {LazyVStack(Spacing(2), ids, row), Rectangle(Color::black()).frame(50, 30).id("footer")}),
                          Axis::Vertical);
    };
    ViewHost host(root, {400, 1000});
    host.update();
    double wide = host.frameOf("m1")->height;
    host.setSize({150, 1000});
    host.update();
    ViewHost began(root, {150, 1000});
    began.update();
    EXPECT_GT(began.frameOf("m1")->height, wide) << "the narrower rows wrap onto more lines";
    for (const std::string& id : {"m0", "m1", "m4", "m7", "footer"}) {
        ASSERT_TRUE(host.frameOf(id) && began.frameOf(id)) << id;
        EXPECT_EQ(*host.frameOf(id), *began.frameOf(id)) << id;
    }
}

// A stack made anew whose builder hands back rows as the views they were (a caller's kept rows)
// rebuilds none of them; a row handed back as a new view is rebuilt and takes its new height.
TEST_F(ListTests, RowsHandedBackAsTheSameViewsAreNotRebuilt)
{
    std::vector<std::string> ids = meetingIds(8);
    std::map<std::string, double> heights;
    std::map<std::string, std::pair<double, View>> kept;
    for (const auto& id : ids)
        heights[id] = 40;
    for (bool keyed : {true, false}) {
        kept.clear();
        auto row = [&](const std::string& id) {
            auto found = kept.find(id);
            if (found == kept.end() || found->second.first != heights[id])
                found = kept.insert_or_assign(id, std::pair{heights[id], Rectangle(Color::rgb(0.2, 0.4, 0.9))
                                                                            .frame({}, heights[id])
                                                                            .padding(2)}).first;
            return found->second.second;
        };
        std::function<View()> root = [&] {
            View stack = keyed ? LazyVStack(Spacing(0), ids, row)
                               : LazyVStack(Spacing(0), ids.size(), [&](size_t i) { return row(ids[i]); });
            return ScrollView(stack, Axis::Vertical);
        };
        ViewHost host(root, {200, 400});
        host.update();
        std::string second = keyed ? "m1" : "item:1";
        ASSERT_TRUE(host.frameOf(second));

        auto built = host.counters().nodesBuilt;
        host.setRoot(root);
        host.update();
        auto remade = host.counters().nodesBuilt - built;
        EXPECT_LT(remade, ids.size()) << "keyed " << keyed << ": the rows were rebuilt";

        heights["m1"] = 100;
        built = host.counters().nodesBuilt;
        host.setRoot(root);
        host.update();
        EXPECT_EQ(host.counters().nodesBuilt - built, remade + 4) << "keyed " << keyed << ": the changed row alone (id, padding, frame, shape)";
        EXPECT_EQ(host.frameOf(second)->height, 104) << "keyed " << keyed;
        heights["m1"] = 40;
    }
}

// Ids handed back as the very list the stack had (a caller that listed the same rows) lay out as
// ids listed anew: rows that grow, shrink or go move the rows after them.
TEST_F(ListTests, SharedIdsLayOutAsIdsListedAnew)
{
    std::map<std::string, double> heights;
    for (const auto& id : meetingIds(8))
        heights[id] = 40;
    auto shared = std::make_shared<const std::vector<std::string>>(meetingIds(8));
    auto root = [&](bool share) {
        return [&, share] {
            auto row = [&](const std::string& id) { return Rectangle(Color::rgb(0.2, 0.4, 0.9)).frame({}, heights[id]); };
            return ScrollView(share ? LazyVStack(Spacing(2), shared, row) : LazyVStack(Spacing(2), *shared, row),
                              Axis::Vertical);
        };
    };
    ViewHost host(root(true), {200, 1000});
    host.update();
    auto step = [&](const std::string& what) {
        host.setRoot(root(true));
        host.update();
        ViewHost listed(root(false), {200, 1000});
        listed.update();
        for (const auto& id : *shared) {
            ASSERT_TRUE(host.frameOf(id) && listed.frameOf(id)) << what << ", " << id;
            EXPECT_EQ(*host.frameOf(id), *listed.frameOf(id)) << what << ", " << id;
        }
    };
    heights["m2"] = 90;
    step("m2 grew, the same ids");
    std::vector<std::string> fewer = *shared;
    fewer.erase(fewer.begin() + 1);
    shared = std::make_shared<const std::vector<std::string>>(fewer);
    step("m1 went");
    EXPECT_FALSE(host.findById("m1"));
    heights["m5"] = 10;
    step("m5 shrank, the same ids");
    EXPECT_EQ(host.frameOf("m7")->y, 4 * 40 + 90 + 10 + 6 * 2);
}

// Rows measured once keep their heights through changes of the ids (the rows the lists share at
// their start and end carry theirs over, the others are looked up by id): the built rows stand
// where the heights of the rows above put them, and the content is as long as all of them.
TEST_F(ListTests, MeasuredRowsKeepTheirHeightsThroughChangesOfTheIds)
{
    std::vector<std::string> ids = meetingIds(60);
    auto controller = std::make_shared<ScrollController>();
    constexpr double spacing = 2;
    auto root = [&] {
        return ScrollView(LazyVStack(Spacing(spacing), ids,
                                     [&](const std::string& id) {
                                         return Rectangle(Color::rgb(0.2, 0.4, 0.9)).frame({}, meetingHeight(indexOf(id)));
                                     }),
                          Axis::Vertical, controller);
    };
    ViewHost host(root, {200, 300});
    host.update();
    // Down to the end and back: every row measured, only those near the top built.
    for (double before = -1; controller->offset().y != before;) {
        before = controller->offset().y;
        controller->scrollTo(Point{0, before + 250});
        host.update();
    }
    controller->scrollTo(Point{0, 0});
    host.update();
    auto moved = [](std::vector<std::string> v, std::size_t from, std::size_t to) {
        std::string id = v[from];
        v.erase(v.begin() + std::ptrdiff_t(from));
        v.insert(v.begin() + std::ptrdiff_t(to), id);
        return v;
    };
    struct Change {
        const char* what;
        std::function<std::vector<std::string>(std::vector<std::string>)> apply;
    };
    const std::vector<Change> changes = {
        {"the last row moved to the top", [&](auto v) { return moved(v, v.size() - 1, 0); }},
        {"a row in the middle went", [](auto v) { v.erase(v.begin() + 30); return v; }},
        {"the first row moved to the end", [&](auto v) { return moved(v, 0, v.size() - 1); }},
        {"two rows far apart swapped", [](auto v) { std::swap(v[2], v[50]); return v; }},
        {"a measured row came back", [](auto v) { v.insert(v.begin() + 10, "m30"); return v; }},
        {"the order reversed", [](auto v) { std::reverse(v.begin(), v.end()); return v; }},
    };
    for (const Change& change : changes) {
        ids = change.apply(ids);
        host.setRoot(root);
        host.update();
        double y = 0;
        for (const std::string& id : ids) {
            if (auto f = host.frameOf(id))
                EXPECT_EQ(f->y, y) << change.what << ", " << id;
            y += meetingHeight(indexOf(id)) + spacing;
        }
        EXPECT_EQ(controller->contentSize().height, y - spacing) << change.what;
    }
}

TEST_F(ListTests, KeyedRowsKeepTheirStateAndAnimateOnlyRealInsertsAndRemovals)
{
    std::vector<std::string> ids = meetingIds(10);
    auto controller = std::make_shared<ScrollController>();
    std::map<std::string, State<int>*> counters;
    std::function<View()> root = [&] {
        return ScrollView(LazyVStack(Spacing(0), ids,
                                     [&](const std::string& id) {
                                         return Component("Row", [id](Scope& s) {
                                                    auto taps = s.state(0);
                                                    return Text(id + " " + std::to_string(*taps))
                                                        .frame(Frame::maxWidth(infinity))
                                                        .frame({}, 40)
                                                        .background(Color::rgb(0, 0.6, 0))
                                                        .onTapGesture([taps] { taps.set(*taps + 1); });
                                                })
                                             .transition(Transition::opacity());
                                     }),
                          Axis::Vertical, controller);
    };
    ViewHost host(root, {200, 200});
    host.update();
    click(host, {100, 45}); // m1
    host.update();
    // A row inserted at the top: m1 moves down but keeps its count.
    double t0 = mediaTime();
    withAnimation(ViewAnimation::linear(1), [&] {
        ids.insert(ids.begin(), "new");
        host.setRoot(root);
    });
    host.update();
    ASSERT_TRUE(host.findById("new"));
    EXPECT_EQ(host.frameOf("m1")->y, 80);
    auto pixel = [&](double x, double y, double t) { return host.renderImage(1, t0 + t).pixel(int(x), int(y)); };
    // Half way, the row below has moved half its way down (to 20…60) and the new row is half faded in.
    EXPECT_NEAR(pixel(190, 10, 0.5).alpha, 0.5, 0.1) << "the inserted row fades in";
    EXPECT_NEAR(pixel(190, 70, 0.5).alpha, 1, 0.01) << "the others are drawn whole";
    loop.advance(std::chrono::seconds(2));
    click(host, {100, 85});
    host.update();
    Node* m1 = host.findById("m1");
    ASSERT_TRUE(m1);
    // The row's text reads its two taps.
    std::function<bool(const std::vector<AccessibilityElement>&)> reads = [&](const auto& elements) {
        for (auto& e : elements)
            if (e.label == "m1 2" || reads(e.children))
                return true;
        return false;
    };
    EXPECT_TRUE(reads(host.accessibilityTree()));

    // Removing a row fades it out; rows that scroll into view meanwhile don't fade.
    t0 = mediaTime();
    withAnimation(ViewAnimation::linear(1), [&] {
        ids.erase(ids.begin());
        host.setRoot(root);
        controller->scrollTo(Point{0, 200}, ViewAnimation::linear(1));
    });
    host.update();
    EXPECT_FALSE(host.findById("new"));
    ASSERT_TRUE(host.findById("m7"));
    // At 0.7 s the scroll is at 140 and m7 (built by this scroll) moves up from 320 to 280: it
    // covers 152…192 on screen, drawn whole (a fade would still be at about 80 %).
    EXPECT_NEAR(host.renderImage(1, t0 + 0.7).pixel(190, 170).alpha, 1, 0.01) << "a row that scrolled in is drawn whole";
}

// Inside an animated change only the ids that came take their insertion transition: rows that
// only moved (however far) or stayed don't fade.
TEST_F(ListTests, OnlyIdsThatCameFadeIn)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> change;
        std::vector<std::string> fading;
    };
    const Case cases[] = {
        {"inserted in the middle", [](auto& ids) { ids.insert(ids.begin() + 2, "new"); }, {"new"}},
        {"inserted at the end", [](auto& ids) { ids.push_back("new"); }, {"new"}},
        {"the last moved first", [](auto& ids) { std::rotate(ids.begin(), ids.end() - 1, ids.end()); }, {}},
        {"two swapped", [](auto& ids) { std::swap(ids[1], ids[2]); }, {}},
        {"one replaced", [](auto& ids) { ids[1] = "new"; }, {"new"}},
        {"moved and inserted", [](auto& ids) {
             std::swap(ids[0], ids[3]);
             ids.insert(ids.begin() + 1, "new");
         }, {"new"}},
    };
    // Whether a layer of the row's subtree fades.
    std::function<bool(const Node&)> fades = [&](const Node& n) {
        if (n.layer)
            for (const auto& key : n.layer->animationKeys())
                if (n.layer->animation(key)->keyPath() == "opacity")
                    return true;
        for (const auto& c : n.children)
            if (fades(*c))
                return true;
        return false;
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids = meetingIds(4);
        std::function<View()> root = [&] {
            return ScrollView(LazyVStack(Spacing(0), ids,
                                         [](const std::string& id) {
                                             return Text(id).frame({}, 30).background(Color::rgb(0, 0.6, 0))
                                                 .transition(Transition::opacity());
                                         }),
                              Axis::Vertical);
        };
        ViewHost host(root, {200, 300});
        host.update();
        withAnimation(ViewAnimation::linear(1), [&] {
            c.change(ids);
            host.setRoot(root);
        });
        host.update();
        for (const auto& id : ids) {
            Node* row = host.findById(id);
            ASSERT_TRUE(row) << c.name << ": " << id;
            bool expected = std::find(c.fading.begin(), c.fading.end(), id) != c.fading.end();
            EXPECT_EQ(fades(*row), expected) << c.name << ": " << id;
        }
        loop.advance(std::chrono::seconds(2));
    }
}

namespace {

// A day of meetings as a lazy list (keyed or by index) and as a fully built one, in 300 x 200
// scroll views. Row i is "m<i>" (keyed) or "item:<i>", of a colour of its own.
struct MeetingLists {
    static constexpr size_t rows = 60;
    bool keyed;
    double estimate;
    int built = 0;
    std::shared_ptr<ScrollController> lazyScroll = std::make_shared<ScrollController>();
    std::shared_ptr<ScrollController> fullScroll = std::make_shared<ScrollController>();
    std::string id(size_t i) const { return keyed ? "m" + std::to_string(i) : "item:" + std::to_string(i); }
    static View row(size_t i)
    {
        return Rectangle(Color::rgb(double(i % 5) / 5, double(i % 7) / 7, 0.5)).frame({}, meetingHeight(i));
    }
    View lazy()
    {
        if (keyed)
            return ScrollView(LazyVStack(Spacing(4), meetingIds(rows),
                                         [this](const std::string& id) {
                                             ++built;
                                             return row(indexOf(id));
                                         },
                                         estimate),
                              Axis::Vertical, lazyScroll);
        return ScrollView(LazyVStack(Spacing(4), rows,
                                     [this](size_t i) {
                                         ++built;
                                         return row(i);
                                     },
                                     estimate),
                          Axis::Vertical, lazyScroll);
    }
    View full() const
    {
        Views all;
        for (size_t i = 0; i < rows; ++i)
            all.push_back(row(i).id(id(i)));
        return ScrollView(VStack(Spacing(4), std::move(all)), Axis::Vertical, fullScroll);
    }
    // Where row i stands in the content.
    static double top(size_t i)
    {
        double y = 0;
        for (size_t r = 0; r < i; ++r)
            y += meetingHeight(r) + 4;
        return y;
    }
};

} // namespace

// The first layout builds the rows that reach the viewport (and a small margin), whether the
// estimate is under, near or over the rows' real heights; none is built only to be dropped, and the
// rows not built count as the estimate in the content's height.
TEST_F(ListTests, ALazyListBuildsOnlyTheRowsInViewOnItsFirstLayout)
{
    for (bool keyed : {true, false})
        for (double estimate : {30.0, 44.0, 52.0, 74.0, 120.0}) {
            SCOPED_TRACE(testing::Message() << (keyed ? "keyed" : "by index") << ", estimate " << estimate);
            MeetingLists lists{keyed, estimate};
            ViewHost host([&] { return lists.lazy(); }, {300, 200});
            host.update();
            int kept = 0;
            for (size_t i = 0; i < MeetingLists::rows; ++i) {
                double y = MeetingLists::top(i), bottom = y + meetingHeight(i);
                auto frame = host.frameOf(lists.id(i));
                if (y < 200)
                    ASSERT_TRUE(frame) << "row " << i << " is in view";
                if (!frame)
                    continue;
                ++kept;
                EXPECT_EQ(*frame, (Rect{0, y, 300, meetingHeight(i)})) << i;
                EXPECT_LT(y, 200 + 100) << "row " << i << " is far below the viewport";
                EXPECT_GT(bottom, -100) << i;
            }
            EXPECT_LE(kept, 8);
            EXPECT_EQ(lists.built, kept) << "rows built beyond the ones kept";
            double height = MeetingLists::top(size_t(kept));
            for (size_t i = size_t(kept); i < MeetingLists::rows; ++i)
                height += estimate + (i + 1 < MeetingLists::rows ? 4 : 0);
            EXPECT_DOUBLE_EQ(lists.lazyScroll->contentSize().height, height);
        }
}

// Scrolled down to the end a screenful at a time, a list builds each row once, as it comes into
// reach, whatever the estimate.
TEST_F(ListTests, ALazyListScrolledDownBuildsEachRowOnce)
{
    for (double estimate : {30.0, 74.0, 120.0}) {
        SCOPED_TRACE(testing::Message() << "estimate " << estimate);
        MeetingLists lists{true, estimate};
        ViewHost host([&] { return lists.lazy(); }, {300, 200});
        host.update();
        for (double before = -1; lists.lazyScroll->offset().y != before;) {
            before = lists.lazyScroll->offset().y;
            lists.lazyScroll->scrollTo(Point{0, before + 150});
            host.update();
        }
        ASSERT_TRUE(host.findById(lists.id(MeetingLists::rows - 1)));
        EXPECT_EQ(lists.built, int(MeetingLists::rows));
    }
}

// Scrolling down and up through the list, a lazy list shows the rows a fully built one shows, at
// the same frames and with the same pixels.
TEST_F(ListTests, ALazyListScrolledAnywhereMatchesAFullyBuiltOne)
{
    double end = MeetingLists::top(MeetingLists::rows) - 4 - 200;
    const double offsets[] = {0, 37, 200, 451, 1000, 1733, end, 1290, 615, 10, 0};
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "by index");
        MeetingLists lists{keyed, 44};
        ViewHost lazy([&] { return lists.lazy(); }, {300, 200});
        ViewHost full([&] { return lists.full(); }, {300, 200});
        lazy.update();
        full.update();
        double at = 0;
        for (double target : offsets) {
            SCOPED_TRACE(testing::Message() << "offset " << target);
            // As a wheel does: a screenful at most at a time.
            while (at != target) {
                at = target > at ? std::min(target, at + 150) : std::max(target, at - 150);
                lists.lazyScroll->scrollTo(Point{0, at});
                lazy.update();
            }
            lists.fullScroll->scrollTo(Point{0, at});
            full.update();
            ASSERT_EQ(lists.lazyScroll->offset().y, at);
            ASSERT_EQ(lists.fullScroll->offset().y, at);
            for (size_t i = 0; i < MeetingLists::rows; ++i) {
                Rect want = *full.frameOf(lists.id(i));
                auto got = lazy.frameOf(lists.id(i));
                if (want.maxY() > 0 && want.y < 200)
                    ASSERT_TRUE(got) << "row " << i << " is in view";
                if (got)
                    EXPECT_EQ(*got, want) << i;
            }
            ASSERT_TRUE(lazy.renderImage() == full.renderImage());
        }
    }
}

TEST_F(ListTests, LazyHorizontalStacksBuildWhatIsNearTheVisibleWidth)
{
    auto controller = std::make_shared<ScrollController>();
    int built = 0;
    std::function<View()> root = [&] {
        return ScrollView(LazyHStack(Spacing(10), 500,
                                     [&](size_t i) {
                                         ++built;
                                         return Rectangle(Color::white()).frame(i % 2 ? 60 : 100, {});
                                     }),
                          Axis::Horizontal, controller);
    };
    ViewHost host(root, {400, 80});
    host.update();
    EXPECT_LT(built, 40);
    EXPECT_EQ(host.frameOf("item:1")->x, 110);
    EXPECT_EQ(host.frameOf("item:1")->width, 60);
    EXPECT_EQ(host.frameOf("item:1")->height, 80);
    controller->scrollTo("item:200");
    host.update();
    ASSERT_TRUE(host.findById("item:200"));
    EXPECT_EQ(host.frameOf("item:200")->x, 0);
    EXPECT_FALSE(host.findById("item:0"));
}

// A stack that builds a page ahead each side and keeps what it built two pages away: a page step
// and the step back build only the columns that enter the band, none twice; the columns out of
// sight hold hidden layers; what shows matches a stack with the plain band at every offset.
TEST_F(ListTests, ALazyBandBuildsAheadKeepsNearbyRowsAndShowsWhatThePlainBandShows)
{
    constexpr double page = 400;
    std::vector<std::string> ids = meetingIds(60);
    std::map<std::string, int> built;
    auto controller = std::make_shared<ScrollController>();
    auto plainController = std::make_shared<ScrollController>();
    auto column = [](const std::string& id) {
        size_t i = indexOf(id);
        return Rectangle(Color{0.1 + 0.8 * double(i % 7) / 7, 0.3, 0.5, 1}).frame(100, {});
    };
    ViewHost host(
        [&] {
            return ScrollView(LazyHStack(Spacing(0), ids,
                                         [&](const std::string& id) {
                                             ++built[id];
                                             return column(id);
                                         },
                                         100, LazyBand{.ahead = page, .kept = 2 * page}),
                              Axis::Horizontal, controller);
        },
        {page, 60});
    ViewHost plain([&] { return ScrollView(LazyHStack(Spacing(0), ids, column, 100), Axis::Horizontal, plainController); },
                   {page, 60});
    auto builtNow = [&] {
        std::set<size_t> out;
        for (const std::string& id : ids)
            if (host.findById(id))
                out.insert(indexOf(id));
        return out;
    };
    struct Step {
        double offset;
        size_t first, last;  // the columns there are after it, inclusive
    };
    // Ahead: the page before and after the visible one; kept: two pages each side.
    const Step steps[] = {{0, 0, 7}, {page, 0, 11}, {0, 0, 11}, {2 * page, 0, 15}, {3000, 26, 37}, {0, 0, 7}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "offset " << step.offset);
        controller->scrollTo(Point{step.offset, 0});
        plainController->scrollTo(Point{step.offset, 0});
        host.update();
        plain.update();
        loop.runUntilIdle();
        std::set<size_t> there = builtNow();
        ASSERT_FALSE(there.empty());
        EXPECT_EQ(*there.begin(), step.first);
        EXPECT_EQ(*there.rbegin(), step.last);
        EXPECT_EQ(there.size(), step.last - step.first + 1) << "the columns built are one run";
        for (size_t i : there) {
            Node* n = host.findById(ids[i]);
            bool near = 100 * double(i + 1) >= step.offset - 64 && 100 * double(i) <= step.offset + page + 64;
            // A column holds a layer of its own, though plain, so hiding it hides all it draws.
            ASSERT_TRUE(n->layer && !n->sharedLayer) << "column " << i;
            EXPECT_EQ(n->layer->isHidden(), !near) << "column " << i;
        }
        EXPECT_TRUE(host.renderImage() == plain.renderImage());
    }
    // Steps back and forth between columns kept build nothing again; only going far away drops them.
    for (size_t i = 0; i <= 15; ++i)
        EXPECT_EQ(built[ids[i]], i < 8 ? 2 : 1) << "column " << i;
}

TEST_F(ListTests, AfterLayoutSeesFinalFrames)
{
    double width = 100;
    std::vector<Rect> seen;
    std::function<View()> root = [&] { return Rectangle(Color::white()).frame(width, 20).id("box"); };
    ViewHost host(root, {300, 100});
    auto hook = host.afterLayout([&] { seen.push_back(*host.frameOf("box")); });
    host.update();
    width = 200;
    host.setRoot(root);
    host.update();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Rect{100, 40, 100, 20}));
    EXPECT_EQ(seen[1], (Rect{50, 40, 200, 20}));
    hook.disconnect();
    host.setRoot(root);
    host.update();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ListTests, FocusFollowsABindingBothWays)
{
    std::string name, note;
    bool nameFocused = true; // the name field takes the focus when it appears
    auto bind = [](std::string& s) { return Binding<std::string>([&s] { return s; }, [&s](std::string v) { s = v; }); };
    Binding<bool> focus([&] { return nameFocused; }, [&](bool v) { nameFocused = v; });
    std::function<View()> root = [&] {
        return VStack({TextField("Name", bind(name)).frame(200, 20).focused(focus),
                       TextField("Note", bind(note)).frame(200, 20)});
    };
    ViewHost host(root, {200, 60});
    host.update();
    type(host, "Ada");
    EXPECT_EQ(name, "Ada");
    // A click into the other field moves the focus there, and the binding follows.
    click(host, {100, 45});
    EXPECT_FALSE(nameFocused);
    type(host, "x");
    EXPECT_EQ(note, "x");
    // Setting the binding brings the focus back.
    nameFocused = true;
    host.setRoot(root);
    host.update();
    type(host, "!");
    EXPECT_EQ(name, "Ada!");
    nameFocused = false;
    host.setRoot(root);
    host.update();
    EXPECT_EQ(host.focused(), nullptr);
}

TEST_F(ListTests, AFieldFocusedOnAppearTakesTheKeys)
{
    std::string text;
    bool shown = false;
    std::function<View()> root = [&] {
        return shown ? TextField("Search", Binding<std::string>([&] { return text; }, [&](std::string v) { text = v; }))
                           .focusOnAppear()
                     : EmptyView();
    };
    ViewHost host(root, {200, 40});
    host.update();
    EXPECT_EQ(host.focused(), nullptr);
    shown = true;
    host.setRoot(root);
    host.update();
    type(host, "q");
    EXPECT_EQ(text, "q");
}

TEST_F(ListTests, CharacterLimits)
{
    struct Case {
        const char* name;
        bool multiline;
        std::string initial;
        std::function<void(ListTests&, ViewHost&)> steps;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"typing stops at the limit", false, "", [](ListTests& t, ViewHost& h) { t.type(h, "abcdefgh"); }, "abcde"},
        {"a paste keeps what fits", false, "ab",
         [](ListTests& t, ViewHost& h) {
             QGuiApplication::clipboard()->setText("123456");
             t.key(h, Qt::Key_V, {}, Qt::ControlModifier);
         },
         "ab123"},
        {"a selection makes room", false, "abcde",
         [](ListTests& t, ViewHost& h) {
             t.key(h, Qt::Key_Left, {}, Qt::ShiftModifier);
             t.key(h, Qt::Key_Left, {}, Qt::ShiftModifier);
             t.type(h, "xyz");
         },
         "abcxy"},
        {"an emoji with a skin tone is one character", false, "abcd",
         [](ListTests& t, ViewHost& h) {
             t.key(h, 0, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, medium skin tone
             t.key(h, 0, "z");
         },
         "abcd\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"an input method commits what fits", false, "abc",
         [](ListTests&, ViewHost& h) { h.inputMethod({}, "defg"); },
         "abcde"},
        {"a line break counts in an editor", true, "abcd",
         [](ListTests& t, ViewHost& h) {
             t.key(h, Qt::Key_Return);
             t.key(h, Qt::Key_Return);
             t.type(h, "e");
         },
         "abcd\n"},
        {"a longer value from outside is cut", false, "abcdefgh", [](ListTests&, ViewHost&) {}, "abcde"},
    };
    for (const Case& c : cases) {
        std::string value = c.initial;
        Binding<std::string> b([&] { return value; }, [&](std::string v) { value = std::move(v); });
        ViewHost host([&] {
            return (c.multiline ? TextEditor(b) : TextField("", b)).frame(200, 40).characterLimit(5).focusOnAppear();
        }, {200, 40});
        host.update();
        key(host, Qt::Key_End, {}, Qt::ControlModifier);
        c.steps(*this, host);
        host.update();
        EXPECT_EQ(value, c.expected) << c.name;
    }
}
