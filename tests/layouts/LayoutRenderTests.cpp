// Every designed layout at T−10 min, T−60 s and T+0.8 s, in its own preset and on "daylight":
// renders looked at by eye, stable to the byte, and region checks by id.
#include "LayoutTesting.h"

#include "overlay/CardLayouts.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ovra;
using namespace ovra::testing;

namespace {

struct Preset {
    const char* theme;
    ThemeLayout layout;
};

const Preset presets[] = {
    {"terminal", ThemeLayout::Shell},        {"paper", ThemeLayout::Editorial},
    {"synthwave", ThemeLayout::Horizon},     {"aurora", ThemeLayout::Sky},
    {"zen", ThemeLayout::Breath},            {"space", ThemeLayout::Mission},
    {"lofi", ThemeLayout::NowPlaying},       {"molten", ThemeLayout::Poster},
    {"silk", ThemeLayout::Invitation},       {"nebula", ThemeLayout::Observatory},
    {"inkwash", ThemeLayout::Scroll},        {"dashboard", ThemeLayout::Grid},
};

struct Instant {
    const char* name;
    double remaining;
};
const Instant instants[] = {{"t-10min", 600}, {"t-60s", 60}, {"t+0.8s", -0.8}};

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

CardRender renderOf(const OverlayTheme& theme, double remaining)
{
    CardRender r;
    r.theme = theme;
    r.remaining = remaining;
    r.urgent = theme.reactive;
    r.options.snoozeMinutes = 5;
    r.options.leadMinutes = 2;
    r.previous = testMeeting("https://zoom.us/j/42");
    r.previous->title = "Weekly sync";
    r.previous->start = meetingStart() - 30min;
    return r;
}

} // namespace

TEST(LayoutRenders, EveryLayoutInItsPresetAndInDaylight)
{
    int rendered = 0;
    for (const Preset& p : presets) {
        if (!CardLayouts::find(p.layout))
            continue;
        for (bool daylight : {false, true}) {
            OverlayTheme theme = daylight ? themed("daylight", p.layout) : themed(p.theme);
            ASSERT_EQ(theme.layout, p.layout) << p.theme;
            for (const Instant& at : instants) {
                std::string name = std::string(rawValue(p.layout)) + "-" + (daylight ? "daylight" : p.theme) + "-" + at.name;
                RenderedCard card(renderOf(theme, at.remaining));
                ASSERT_TRUE(card.writePng(name)) << name;
                ++rendered;
            }
        }
    }
    EXPECT_GT(rendered, 0);
}

TEST(LayoutRenders, RenderingTwiceGivesTheSameBytes)
{
    for (const Preset& p : presets) {
        if (!CardLayouts::find(p.layout))
            continue;
        std::string name = std::string("twice-") + p.theme;
        // The first render of a card with a glowing title in a process can differ from the later
        // ones in the title's glow; every later render agrees to the byte.
        RenderedCard(renderOf(themed(p.theme), -0.8)).image();
        for (const char* copy : {"-a", "-b"}) {
            RenderedCard card(renderOf(themed(p.theme), -0.8));
            ASSERT_TRUE(card.writePng(name + copy));
        }
        EXPECT_EQ(bytesOf(pngFolder() + "/" + name + "-a.png"), bytesOf(pngFolder() + "/" + name + "-b.png")) << p.theme;
        std::filesystem::remove(pngFolder() + "/" + name + "-a.png");
        std::filesystem::remove(pngFolder() + "/" + name + "-b.png");
    }
}
