// The staged reveal with the card rebuilt on every countdown tick: each element waits for its step,
// fades in, and never again.
#include "LayoutTesting.h"

#include "overlay/MeetingCard.h"
#include "overlay/OverlayEnvironment.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

using namespace ovra;
using namespace ovra::testing;

namespace {

// Layers drawn (at the presentation values of now) at less than half their opacity.
int faintLayers(const Layer& layer, double t)
{
    int n = layer.presentation(t).opacity < 0.5;
    for (const LayerRef& sub : layer.sublayers())
        n += faintLayers(*sub, t);
    return n;
}

} // namespace

TEST(LayoutReveal, TheInvitationRebuiltEveryQuarterSecondFadesNothingInTwice)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        // Over the start: the spelled phrase, the glow and the countdown's colour change on the way.
        SystemTime start = loop.now() + std::chrono::seconds(4);
        Meeting meeting = testMeeting();
        meeting.start = start;
        meeting.end = start + std::chrono::minutes(45);
        Meeting previous = testMeeting("https://meet.google.com/xyz-abcd-efg");
        previous.title = "Stand-up";
        previous.start = start - std::chrono::minutes(30);
        previous.end = start + std::chrono::minutes(5);
        OverlayOptions options;
        options.snoozeMinutes = 5;
        MeetingCard card{meeting, previous, themed("silk"), options, {}, {}, {}};
        std::optional<Urgency> urgency = Urgency{start};
        ViewHost host(
            [card, urgency] {
                return ZStack({ColorView(Color::hex(0x1c1f26)), card.body()})
                    .environment(urgencyKey, urgency)
                    .environment(revealLive, true);
            },
            {1920, 1080});
        host.update();
        loop.runUntilIdle();
        ASSERT_TRUE(host.findById("invitation"));
        int hidden = faintLayers(*host.layer(), mediaTime());

        auto step = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 30));
        for (int i = 0; i < 75; ++i)
            loop.advance(step); // 2.5 s: every step is in
        int shown = faintLayers(*host.layer(), mediaTime());
        EXPECT_GE(hidden, shown + 6) << "the elements wait for their steps at first";

        auto updates = host.counters().updates;
        for (int i = 0; i < 150; ++i) { // 5 s: twenty ticks, across the start
            loop.advance(step);
            int faint = faintLayers(*host.layer(), mediaTime());
            ASSERT_LE(faint, shown) << "something faded in again " << (i + 1) / 30.0 << " s after the reveal";
        }
        EXPECT_GE(host.counters().updates, updates + 19) << "the card was rebuilt on its ticks";
    }
    MainLoop::setMain(nullptr);
}
