// Renders of the overlay's root view that are not live, to PNG: deterministic, and looked at.
#include "OverlayTesting.h"

#include "overlay/OverlayProviders.h"
#include "overlay/OverlayView.h"
#include "platform/OvraClock.h"
#include "ui/Image.h"
#include "ui/views/ViewHost.h"

#include <filesystem>

using namespace ovra;
using namespace ovra::testing;

namespace {

std::string pngFolder()
{
    // Beside the test binary's working folder (build/tests/overlay under ctest), to be looked at.
    std::string dir = (std::filesystem::current_path() / "png").string();
    std::filesystem::create_directories(dir);
    return dir;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // Settings stored by an earlier run or test could otherwise change what is drawn.
        Settings::standard().removePersistentDomain();
        // The views' clock is pinned to the loop's time, from which the meeting times below are
        // reckoned too, so countdowns do not depend on when the test runs.
        OvraClock::override = loop.now();
    }
    void TearDown() override
    {
        // The override is static and would carry over into later tests.
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    Image render(const OverlayView& view, const std::string& name, Size size = {1440, 900})
    {
        ViewHost host([view] { return view.body(); }, size);
        // The second update takes in whatever the work run by the loop in between has changed in
        // the view.
        host.update();
        loop.runUntilIdle();
        host.update();
        Image image = host.renderImage(1, 0);
        host.writePng(pngFolder() + "/" + name + ".png", 1, 0);
        return image;
    }
    OverlayView meetingView(OverlayTheme theme, std::optional<Meeting> previous = std::nullopt)
    {
        OverlayView v;
        // 125 seconds ahead is 2 minutes 5 seconds, so the countdown has both minutes and seconds
        // to show.
        v.content = OverlayContent::meeting(meetingAt(loop.now() + std::chrono::seconds(125)), previous);
        v.theme = std::move(theme);
        v.options.snoozeMinutes = 5;
        v.live = false;
        // The view holds a plain pointer, so what stills() refers to has to outlive it.
        v.providers = &OverlayProviders::stills();
        return v;
    }
    VirtualLoop loop;
};

// Compares every seventh pixel in both directions: at 1440 by 900 that is 206 columns by 129 rows,
// or 26,574 points. The size check comes first, so that b is never read outside its bounds.
bool samePixels(const Image& a, const Image& b)
{
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    for (int y = 0; y < a.pixelHeight(); y += 7)
        for (int x = 0; x < a.pixelWidth(); x += 7)
            if (!(a.pixel(x, y) == b.pixel(x, y)))
                return false;
    return true;
}

} // namespace

TEST_F(RenderTest, TheClassicCardRendersTheSameEveryTime)
{
    Image first = render(meetingView(OverlayTheme::named("midnight")), "meeting-midnight");
    // A new view and host are built for this render, under another file name so that both pictures
    // remain for comparison.
    Image second = render(meetingView(OverlayTheme::named("midnight")), "meeting-midnight-again");
    EXPECT_TRUE(samePixels(first, second));
    EXPECT_EQ(first.pixelWidth(), 1440);
}

TEST_F(RenderTest, LightAndDarkThemesRingAndStillOn)
{
    for (const auto& t : OverlayTheme::minimal()) {
        if (t.id != "paper" && t.id != "midnight" && t.id != "daylight")
            continue;
        render(meetingView(t), "meeting-" + t.id);
    }
    OverlayTheme ringTheme = OverlayTheme::named("midnight");
    OverlayView ring = meetingView(ringTheme, meetingAt(loop.now() - std::chrono::minutes(20), "https://zoom.us/j/42"));
    ring.options.ringCountdown = true;
    // The lead of 5 minutes is 300 seconds, so the meeting 125 seconds ahead falls within it. The
    // previous meeting began 20 minutes ago.
    ring.options.leadMinutes = 5;
    Image image = render(ring, "meeting-ring");
    EXPECT_GT(image.pixelWidth(), 0);
}

TEST_F(RenderTest, PlacedAndWelcome)
{
    OverlayTheme placed = OverlayTheme::named("midnight");
    // Starts from the classic placement, so the fields not set below keep its values.
    CardPlacement p = CardPlacement::classic(true);
    p.col = 2;
    p.row = 3;
    p.anchor = GridAnchor::TopLeading;
    p.width = 12;
    p.align = HAlign::Leading;
    p.parts = {CardPart::Title, CardPart::Buttons};
    // Goes into this test's own copy of the theme, after all the fields are set, since p is copied
    // here.
    placed.placement = p;
    render(meetingView(placed), "meeting-placed");

    OverlayView welcome;
    welcome.content = OverlayContent::welcome("ada@example.com", 3, meetingAt(loop.now() + std::chrono::hours(2)));
    welcome.theme = OverlayTheme::named("midnight");
    welcome.providers = &OverlayProviders::stills();
    render(welcome, "welcome-midnight");
}
