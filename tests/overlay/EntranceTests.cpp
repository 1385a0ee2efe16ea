// The entrance: each style's start look and timing, and which style an overlay enters with.
#include "OverlayTesting.h"

#include "overlay/EntranceLook.h"
#include "overlay/OverlayView.h"
#include "ui/views/Leaves.h"

using namespace ovra;
using namespace ovra::testing;

// Pins the entrance animations in two steps: the numbers behind each style, then the style an
// overlay picks from its content, its theme, whether it is live and whether motion is reduced.
// Both tests walk a table and name the failing row.
TEST(EntranceLooks, StartLooksAndTimingsPerStyle)
{
    using C = EntranceLook::Curve;
    struct Row {
        EntranceStyle style;
        double scale, offset, blur, delay, duration, bounce;
        C curve;
    };
    // A spring's damping fraction f is a bounce of 1 − f.
    const Row rows[] = {
        {EntranceStyle::Rise, 0.94, 0, 8, 0.05, 0.7, 0.25, C::Spring},
        {EntranceStyle::Bloom, 1.08, 0, 24, 0.05, 1.1, 0.1, C::Spring},
        {EntranceStyle::Drift, 1, 36, 4, 0.1, 1.6, 0, C::EaseOut},
        {EntranceStyle::Drop, 1, -140, 0, 0.05, 0.8, 0.45, C::Spring},
        {EntranceStyle::Typewriter, 1, 0, 0, 0, 0.12, 0, C::Linear},
    };
    for (const Row& r : rows) {
        const EntranceLook& look = EntranceLook::of(r.style);
        // The enum's value serves as an index into its raw values, so both have to keep the same
        // order.
        std::string name(rawValues<EntranceStyle>()[std::size_t(r.style)]);
        EXPECT_DOUBLE_EQ(look.scale, r.scale) << name;
        EXPECT_DOUBLE_EQ(look.offset, r.offset) << name;
        EXPECT_DOUBLE_EQ(look.blur, r.blur) << name;
        EXPECT_DOUBLE_EQ(look.delay, r.delay) << name;
        EXPECT_DOUBLE_EQ(look.duration, r.duration) << name;
        // Bounce gets a tolerance because 1 − f is not exact in binary: a damping of 0.55 need not
        // give the very double written as 0.45.
        EXPECT_NEAR(look.bounce, r.bounce, 1e-12) << name;
        EXPECT_EQ(look.curve, r.curve) << name;
    }
}

// A menu rises whatever its theme says. A meeting follows the theme, except that a live one under
// reduced motion switches to the typewriter; a preview keeps the theme's style so that it still
// shows what was chosen.
TEST(EntranceLooks, WhichStyleAnOverlayEntersWith)
{
    OverlayTheme drop = OverlayTheme::named("midnight");
    drop.entrance = EntranceStyle::Drop;
    // Copied from drop, so the two themes differ in the entrance alone.
    OverlayTheme typing = drop;
    typing.entrance = EntranceStyle::Typewriter;
    // Takes its arguments by value, so meeting and the themes can be used again for the next case.
    auto view = [](OverlayContent content, OverlayTheme theme, bool live) {
        OverlayView v;
        v.content = std::move(content);
        v.theme = std::move(theme);
        v.live = live;
        return v;
    };
    OverlayContent meeting = OverlayContent::meeting(meetingAt(SystemTime{} + std::chrono::hours(1)));
    struct Case {
        const char* name;
        OverlayView view;
        bool reduceMotion;
        EntranceStyle style;
    };
    const Case cases[] = {
        {"menu", view(OverlayContent::menu(Text("Menu")), drop, true), false, EntranceStyle::Rise},
        {"menu, reduced", view(OverlayContent::menu(Text("Menu")), drop, true), true, EntranceStyle::Rise},
        {"meeting", view(meeting, drop, true), false, EntranceStyle::Drop},
        {"live, reduced", view(meeting, drop, true), true, EntranceStyle::Typewriter},
        {"preview, reduced", view(meeting, drop, false), true, EntranceStyle::Drop},
        {"typewriter theme", view(meeting, typing, false), false, EntranceStyle::Typewriter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.view.entrance(c.reduceMotion), c.style) << c.name;
}
