// The card's Join button: subtle while the start is 15 minutes or more away, primary from then on,
// as the view draws it at each moment (compared with the two looks drawn directly).
#include "OverlayTesting.h"

#include "overlay/CardContext.h"
#include "overlay/CardParts.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/OvraClock.h"
#include "ui/Image.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

using namespace ovra;
using namespace ovra::testing;

namespace {

// Renders the Join button at chosen distances from the start and compares it, pixel by pixel, with
// the subtle and the primary look drawn directly. The tests fix the time through the OvraClock
// override, which is shared state and so is cleared after each test.
class JoinButton : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    Image draw(std::function<View()> root)
    {
        ViewHost host(std::move(root), {240, 60});
        // The first update may queue work on the loop; running it and updating again lets the
        // picture show the settled state.
        host.update();
        loop.runUntilIdle();
        host.update();
        return host.renderImage(1, 0);
    }
    static bool same(const Image& a, const Image& b)
    {
        // Walks the size of a, so both images must be equally large, as those from draw are.
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x)
                if (!(a.pixel(x, y) == b.pixel(x, y)))
                    return false;
        return true;
    }
    VirtualLoop loop;
};

} // namespace

TEST_F(JoinButton, SubtleUntilFifteenMinutesBeforeTheStart)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    SystemTime start = loop.now() + std::chrono::hours(2);
    CardContext ctx{.meeting = meetingAt(start), .theme = theme};
    std::string label = joinLabel(ctx.meeting);
    auto look = [&](bool subtle) {
        return draw([=] { return Button(Text(label), [] {}).buttonStyle(ThemedButtonStyle(theme, true, subtle)); });
    };
    Image subtle = look(true), primary = look(false);
    // If both looks were the same, the comparisons below would prove nothing.
    ASSERT_FALSE(same(subtle, primary)) << "the two looks differ";
    // 900 seconds, exactly 15 minutes, is still subtle; 899 is the first whole second that turns
    // primary.
    const std::pair<double, bool> cases[] = {{3600, true}, {901, true}, {900, true}, {899, false}, {300, false}};
    for (auto [ahead, isSubtle] : cases) {
        OvraClock::override = start - std::chrono::duration_cast<Duration>(Seconds(ahead));
        Image shown = draw([ctx] { return ThemedJoinButton(ctx, std::nullopt, std::nullopt); });
        EXPECT_TRUE(same(shown, isSubtle ? subtle : primary)) << ahead << " s ahead";
    }
}
