// Eased shader parameters and the music lanes, as the render thread reads them each frame.
#include "scenes/ShaderKnobs.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// A fixed instant that the other times are offsets from, so no result depends on the real clock.
const SystemTime t0 = SystemTime(std::chrono::seconds(1'800'000'000));

} // namespace

TEST(ShaderKnobs, KnobsEaseWithSmoothstepOnTheirLanes)
{
    // Lanes 0 to 3 are params0 and 4 to 7 are params1, so the knob on lane 5 shows up as
    // params1[1].
    ShaderKnobs knobs;
    knobs.set("zen", 0, {.from = 0, .to = 10, .start = t0, .seconds = 4});
    knobs.set("zen", 5, {.from = 1, .to = 3, .start = t0, .seconds = 0});
    knobs.set("zen", 9, {.from = 1, .to = 3, .start = t0, .seconds = 0});  // no such lane: ignored
    knobs.set("other", 1, {.from = 0, .to = 7, .start = t0, .seconds = 0});
    struct Case {
        Duration at;
        float lane0;
    };
    // Smoothstep is 3u² − 2u³. After 1 of 4 seconds u is 0.25, which gives 0.15625, and 1.5625 on
    // the way from 0 to 10. Before the start and after the end the value holds at from and to.
    for (const Case& c : std::vector<Case>{{-5s, 0}, {0s, 0}, {1s, 1.5625f}, {2s, 5}, {3s, 8.4375f}, {4s, 10}, {60s, 10}}) {
        // Nine defaults for eight lanes: the ninth has no place. Lane 1 must keep its 8 although
        // "other" has a knob there, since only the knobs of the applied key count.
        ShaderKnobs::Lanes lanes = ShaderKnobs::defaults(std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1});
        knobs.apply(std::string("zen"), lanes, t0 + c.at);
        EXPECT_FLOAT_EQ(lanes.params0[0], c.lane0);
        EXPECT_EQ(lanes.params0[1], 8);  // without a knob, the caller's default stays
        EXPECT_EQ(lanes.params1[1], 3);  // seconds 0: the target at once
        EXPECT_EQ(lanes.params1[0], 5);
    }
    ShaderKnobs::Lanes untouched = ShaderKnobs::defaults(std::nullopt);
    knobs.apply(std::nullopt, untouched, t0);
    EXPECT_EQ(untouched.params0, (std::array<float, 4>{}));
    knobs.remove("zen");
    EXPECT_FALSE(knobs.knob("zen", 0));
    EXPECT_TRUE(knobs.knob("other", 1));
}

TEST(ShaderKnobs, DefaultsFromTheEffectsParameters)
{
    ShaderKnobs::Lanes three = ShaderKnobs::defaults(std::vector<double>{0.5, 1, 2});
    EXPECT_EQ(three.params0, (std::array<float, 4>{0.5f, 1, 2, 0}));
    EXPECT_EQ(three.params1, (std::array<float, 4>{}));
}

// A new glide takes over from the value currently shown, so a change in mid-glide causes no jump.
// The last argument matters only when the lane has no knob yet.
TEST(ShaderKnobs, AGlideStartsWhereTheOldKnobStands)
{
    ShaderKnobs knobs;
    knobs.glide("k", 2, 10, 2, t0, 4);  // no knob yet: from the default
    EXPECT_EQ(knobs.knob("k", 2), (ShaderKnobs::Knob{.from = 4, .to = 10, .start = t0, .seconds = 2}));
    knobs.glide("k", 2, 0, 0, t0 + 1s, 4);  // halfway through the first glide: 4 + 6 × 0.5
    EXPECT_EQ(knobs.knob("k", 2)->from, 7);
    knobs.glide("k", 2, 5, 1, t0 + 1s, 4);  // the last one had 0 seconds: from its target
    EXPECT_EQ(knobs.knob("k", 2)->from, 0);
}

TEST(ShaderKnobs, MusicIsExtrapolatedWhilePlaying)
{
    ShaderKnobs knobs;
    struct Case {
        ShaderKnobs::Music music;
        Duration later;
        std::array<float, 4> lane;
    };
    // The lane holds playing, progress, position and duration. Five seconds after a reading at 30
    // the position is 35, and 35 / 200 is 0.175. It stops at the duration, doesn't run backwards
    // for a time before the reading, and stays put while paused. A duration of 0 gives zeros for
    // progress and position instead of a division by zero.
    for (const Case& c : std::vector<Case>{
             {{.playing = false, .position = 30, .duration = 200, .readAt = t0}, 100s, {0, 0.15f, 30, 200}},
             {{.playing = true, .position = 30, .duration = 200, .readAt = t0}, 5s, {1, 0.175f, 35, 200}},
             {{.playing = true, .position = 30, .duration = 200, .readAt = t0}, 500s, {1, 1, 200, 200}},
             {{.playing = true, .position = 30, .duration = 200, .readAt = t0}, -5s, {1, 0.15f, 30, 200}},
             {{.playing = true, .position = 30, .duration = 0, .readAt = t0}, 5s, {1, 0, 0, 0}},
         }) {
        knobs.setMusic(c.music);
        ShaderKnobs::Lanes lanes;
        knobs.apply(std::nullopt, lanes, t0 + c.later);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(lanes.music[i], c.lane[i]) << i;
    }
}
