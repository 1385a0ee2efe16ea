// What a face rebuilds when it ticks or a sample lands, and that what it keeps between ticks draws
// what a face built afresh at that moment draws.
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/SystemStats.h"
#include "widgets/SystemWidgetView.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace ovra {
namespace {

WidgetSpot spot(WidgetKind kind, std::optional<std::string> look, double w, double h)
{
    WidgetSpot s(kind, std::move(look), 0, 0);
    s.w = w;
    s.h = h;
    if (!s.options)
        s.options = WidgetOptions{};
    return s;
}

bool samePixels(const Image& a, const Image& b)
{
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y)))
                return false;
    return true;
}

class WidgetTicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // Seconds begin just before each frame, so a second's timers have run when it is drawn.
        loop.advance(std::chrono::milliseconds(5));
        data.useSamples();  // the design review starts in 30 s
    }
    void TearDown() override { MainLoop::setMain(nullptr); }

    WidgetView widget(const WidgetSpot& s)
    {
        OverlayTheme theme = OverlayTheme::named("midnight");
        return WidgetView(s, theme, WidgetGrid::look(theme, std::nullopt), true, std::nullopt,
                          WidgetFeeds{.data = &data, .stats = &stats});
    }
    std::function<View()> root(const WidgetSpot& s)
    {
        return [this, s] { return withWindowLiveness(widget(s).body().fixedSize(), liveness); };
    }
    static Size size(const WidgetSpot& s) { return {*s.w + 20, *s.h + 20}; }
    // One second on the loop, then the frame.
    void second(ViewHost& host)
    {
        loop.advance(std::chrono::seconds(1));
        loop.runUntilIdle();
        host.update();
    }
    // The same face built afresh now, drawn.
    Image fresh(const WidgetSpot& s)
    {
        ViewHost host(root(s), size(s));
        host.update();
        return host.renderImage(1, 0);
    }

    VirtualLoop loop;
    WidgetData data{PowerSources("/nonexistent"), loop};
    SystemStats stats{SystemCounters("/"), loop};
    std::shared_ptr<OverlayLiveness> liveness = std::make_shared<OverlayLiveness>(true);
};

// Each second rebuilds at most `perTick` nodes, except when what the face shows in its fixed part
// changes (a new meeting to count to); every drawn second equals the face built afresh.
TEST_F(WidgetTicks, TicksRebuildOnlyWhatChangedAndDrawWhatAFreshFaceDraws)
{
    struct Face {
        const char* name;
        WidgetSpot spot;
        int seconds;
        std::uint64_t perTick;  // the texts that change and their parts
    };
    std::vector<Face> faces{
        {"countdown", spot(WidgetKind::Meetings, "countdown", 304, 144), 70, 2},
        {"next up", spot(WidgetKind::Meetings, "next", 304, 112), 70, 2},
        {"prep", spot(WidgetKind::Meetings, "prep", 384, 224), 70, 2},
        {"clock", spot(WidgetKind::Time, "clock", 304, 112), 70, 0},
        {"day ring", spot(WidgetKind::Day, "ring", 304, 144), 70, 0},
        {"meetings list", spot(WidgetKind::Meetings, "list", 384, 304), 70, 0},
        {"free time", spot(WidgetKind::Day, "free", 304, 112), 70, 0},
        {"load", spot(WidgetKind::Day, "focus", 304, 112), 70, 0},
    };
    for (const Face& f : faces) {
        ViewHost host(root(f.spot), size(f.spot));
        host.update();
        int large = 0;
        for (int s = 1; s <= f.seconds; ++s) {
            auto built = host.counters().nodesBuilt;
            second(host);
            auto rebuilt = host.counters().nodesBuilt - built;
            large += rebuilt > f.perTick;
            if (s % 7 == 0 || s == 30 || s == 31 || s == 60)
                EXPECT_TRUE(samePixels(host.renderImage(1, 0), fresh(f.spot))) << f.name << " at " << s << " s";
        }
        // The review starting is the one change of the fixed part; the clock's minute is another.
        EXPECT_LE(large, 2) << f.name;
    }
}

// The countdown's second rebuilds its count's text (its part and the text), nothing else.
TEST_F(WidgetTicks, ACountdownSecondRebuildsTheCountOnly)
{
    WidgetSpot s = spot(WidgetKind::Meetings, "countdown", 304, 144);
    ViewHost host(root(s), size(s));
    host.update();
    for (int i = 0; i < 5; ++i) {
        auto built = host.counters().nodesBuilt;
        second(host);
        EXPECT_EQ(host.counters().nodesBuilt - built, 2u) << "second " << i + 1;
    }
}

// The clock, world clock and countdown tick together at a minute's end: one update of the host
// rebuilds them all. A window that isn't live rebuilds nothing until it is.
TEST_F(WidgetTicks, PartsEndingTogetherRebuildInOneUpdateAndOnlyWhileLive)
{
    WidgetSpot world = spot(WidgetKind::Time, "world", 304, 176);
    world.options->zones = std::vector<std::string>{"America/New_York", "Asia/Tokyo"};
    std::vector<WidgetSpot> spots{spot(WidgetKind::Time, "clock", 304, 112), world,
                                  spot(WidgetKind::Meetings, "countdown", 304, 144)};
    ViewHost host([&] {
        Views faces;
        for (const WidgetSpot& s : spots)
            faces.push_back(widget(s).body().fixedSize());
        return withWindowLiveness(VStack(Spacing(8), HAlign::Leading, std::move(faces)), liveness);
    }, {340, 520});
    host.update();
    for (int s = 1; s <= 62; ++s) {
        auto updates = host.counters().updates;
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(host.counters().updates - updates, 1u) << "second " << s;
        host.update();
    }
    liveness->set(false);
    loop.runUntilIdle();
    host.update();
    auto built = host.counters().nodesBuilt;
    for (int s = 0; s < 70; ++s)
        second(host);
    EXPECT_EQ(host.counters().nodesBuilt, built) << "nothing ticks in a window that isn't live";
    liveness->set(true);
    loop.runUntilIdle();
    host.update();
    built = host.counters().nodesBuilt;
    second(host);
    EXPECT_GT(host.counters().nodesBuilt, built) << "and it ticks again once it is";
    EXPECT_TRUE(samePixels(host.renderImage(1, 0), [&] {
        ViewHost again([&] {
            Views faces;
            for (const WidgetSpot& s : spots)
                faces.push_back(widget(s).body().fixedSize());
            return withWindowLiveness(VStack(Spacing(8), HAlign::Leading, std::move(faces)), liveness);
        }, {340, 520});
        again.update();
        return again.renderImage(1, 0);
    }()));
}

// A sample rebuilds the figures and charts that changed; the symbols, titles and rows stay. The
// kept face draws what a face built after the sample draws.
TEST_F(WidgetTicks, ASampleRebuildsOnlyTheFiguresAndCharts)
{
    WidgetSpot s = spot(WidgetKind::System, std::nullopt, 304, 176);
    s.options->metrics = std::vector<std::string>{"cpu", "memory", "network"};
    ViewHost host(root(s), size(s));
    host.update();
    for (int i = 1; i <= 8; ++i) {
        auto built = host.counters().nodesBuilt;
        second(host);
        // At most three figures (each a part and its text) and three charts (each a part, its
        // padding and its canvas), when every reading changed.
        EXPECT_LE(host.counters().nodesBuilt - built, 3u * 2 + 3u * 3) << "second " << i;
        if (i % 2 == 0)
            EXPECT_TRUE(samePixels(host.renderImage(1, 0), fresh(s))) << "second " << i;
    }
}

// The charts keep within the card at every size, also where the figures leave them little room.
TEST_F(WidgetTicks, SparklinesStayInsideTheCard)
{
    for (Size box : {Size{200, 80}, Size{240, 176}, Size{304, 176}, Size{520, 176}, Size{900, 300}}) {
        WidgetSpot s = spot(WidgetKind::System, std::nullopt, box.width, box.height);
        s.options->metrics = std::vector<std::string>{"cpu", "memory", "network"};
        ViewHost host(root(s), size(s));
        host.update();
        second(host);
        second(host);
        Rect card{10, 10, box.width, box.height};  // centred in a host 20 points larger
        int charts = 0;
        for (const char* metric : {"cpu", "memory", "network"}) {
            auto frame = host.frameOf(std::string("chart ") + metric);
            if (!frame)
                continue;
            ++charts;
            EXPECT_LE(frame->maxX(), card.maxX() - 16 + 0.01) << metric << " in " << box.width << "×" << box.height;
            EXPECT_GE(frame->width, 0) << metric;
        }
        EXPECT_GE(charts, 1) << box.width;
    }
    // Without a box the card is as wide as its rows let it be: the charts still end inside it.
    WidgetSpot natural(WidgetKind::System, 0, 0);
    natural.options = WidgetOptions{};
    natural.options->metrics = std::vector<std::string>{"battery", "cpu", "memory", "network"};
    ViewHost host([&] { return withWindowLiveness(widget(natural).body().id("card").fixedSize(), liveness); }, {420, 300});
    host.update();
    second(host);
    second(host);
    auto card = host.frameOf("card");
    ASSERT_TRUE(card);
    for (const char* metric : {"cpu", "memory", "network"}) {
        auto frame = host.frameOf(std::string("chart ") + metric);
        ASSERT_TRUE(frame) << metric;
        EXPECT_LE(frame->maxX(), card->maxX() - 16 + 0.01) << metric << " at the natural size";
    }
}

} // namespace
} // namespace ovra
