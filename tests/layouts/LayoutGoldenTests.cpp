// The canvases drawn without text, against small committed goldens: a channel may differ by 2 and
// at most 0.1 % of the pixels by more, as the raster engine picks its paths per CPU. With
// OVRA_UPDATE_GOLDENS set, missing or differing goldens are written instead.
#include "LayoutTesting.h"

#include "layouts/BreathLayout.h"
#include "layouts/BrushStroke.h"
#include "layouts/LayoutParts.h"
#include "layouts/MissionLayout.h"
#include "layouts/NowPlayingLayout.h"
#include "layouts/ScrollLayout.h"
#include "layouts/SegmentDisplay.h"
#include "platform/VirtualLoop.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace ovra;
using namespace ovra::testing;

namespace {

Image render(View view, Size size, double scale = 1)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    Image image;
    {
        ViewHost host([view] { return ZStack({ColorView(Color::hex(0x0d031f)), view}); }, size);
        host.update();
        image = host.renderImage(scale, 0);
    }
    MainLoop::setMain(nullptr);
    return image;
}

int channel(double v) { return int(std::lround(v * 255)); }

// The share of pixels with some channel more than 2 levels off, or 1 when the sizes differ.
double offShare(const Image& a, const Image& b)
{
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return 1;
    long off = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            Color p = a.pixel(x, y), q = b.pixel(x, y);
            int d = std::max({std::abs(channel(p.red * p.alpha) - channel(q.red * q.alpha)),
                              std::abs(channel(p.green * p.alpha) - channel(q.green * q.alpha)),
                              std::abs(channel(p.blue * p.alpha) - channel(q.blue * q.alpha)),
                              std::abs(channel(p.alpha) - channel(q.alpha))});
            if (d > 2)
                ++off;
        }
    return double(off) / (double(a.pixelWidth()) * a.pixelHeight());
}

void expectGolden(const std::string& name, const Image& image)
{
    std::string path = std::string(OVRA_TEST_DATA) + "/goldens/" + name + ".png";
    image.writePng(pngFolder() + "/golden-" + name + ".png");
    auto golden = Image::load(path);
    if (std::getenv("OVRA_UPDATE_GOLDENS") && (!golden || offShare(*golden, image) > 0.001)) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(image.writePng(path));
        return;
    }
    ASSERT_TRUE(golden) << "no golden " << path;
    EXPECT_LE(offShare(*golden, image), 0.001) << name;
    EXPECT_LE(std::filesystem::file_size(path), 20u * 1024) << name;
}

} // namespace

TEST(LayoutGoldens, SegmentDisplays)
{
    Color neon = Color::rgb(0.26, 0.95, 1.0);
    struct Case {
        const char* name;
        const char* text;
        double hot;
        double glow;
    } cases[] = {{"segments-1234-cold", "12:34", 0, 0.6}, {"segments-1234-hot", "12:34", 0.8, 1},
                 {"segments-plus003-cold", "+0:03", 0, 0.6}, {"segments-plus003-hot", "+0:03", 0.8, 1}};
    for (const Case& c : cases)
        expectGolden(c.name, render(SegmentDisplay{c.text, 60, neon, c.hot, c.glow}.body(), {240, 90}));
}

TEST(LayoutGoldens, BrushStrokeAndOrbit)
{
    expectGolden("brush-stroke",
                 render(ShapeView([](Rect r) { return BrushStroke::path(r); }, Color::hex(0xeae0c8)).frame(64, 480), {160, 520}));
    expectGolden("brackets-orbit",
                 render(ZStack({HUDBrackets(Color::white(1, 0.45)).padding(20),
                                Orbit(Color::white(), Color::hex(0xb8c2ff), 1.1).frame(300, 140)}),
                        {480, 270}));
}

TEST(LayoutGoldens, EqualiserBreathRingAndScrollDots)
{
    expectGolden("equaliser", render(NowPlayingLayout::equaliser(referenceSeconds(after(-30))).padding(10), {90, 90}));

    // Breathing in and out (the cycle starts on the minute here), held in the last ten seconds, and
    // widening at the start; at half scale, which keeps the wide rings' pictures small.
    Color accent = Color::hex(0x9fd8c4);
    struct Moment {
        const char* name;
        double remaining;
    } moments[] = {{"breath-in", 309}, {"breath-out", 304}, {"breath-hold", 5}, {"breath-begin", -0.4}};
    double scales[4];
    int k = 0;
    for (const Moment& m : moments) {
        auto look = BreathLayout::look(momentAt(m.remaining), after(-m.remaining));
        scales[k++] = look.scale;
        expectGolden(m.name, render(BreathLayout::circles(look, accent).padding(40), {380, 380}, 0.5));
    }
    EXPECT_NE(scales[0], scales[1]) << "the four moments show different rings";
    EXPECT_EQ(scales[2], 1);
    EXPECT_GT(scales[3], 1);

    for (int lit : {6, 3, 0})
        expectGolden("scroll-dots-" + std::to_string(lit), render(ScrollLayout::dotRow(lit, accent).padding(8), {160, 30}));
}
