// What the themes' inspections ask of scenes, for real: a fresh simulation's layer and positions,
// and the times of a script's ticks in this executable's --scene-script child.
#include "platform/OvraClock.h"
#include "scenes/SceneRendering.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ovra;

namespace {

// Everything but kind, id and place keeps Prop's defaults.
Prop circle(std::string id, double x, double y)
{
    Prop p;
    p.id = std::move(id);
    p.kind = PropKind::Circle;
    p.at.x = x;
    p.at.y = y;
    return p;
}

} // namespace

TEST(SceneRendering, ScriptTicksAreTimedAnsweredOrNot)
{
    // starts says whether the script loads at all. hangs says whether its tick fails to return,
    // and is looked at only for a script that starts.
    struct Case {
        const char* what;
        std::string source;
        bool starts;
        bool hangs;
    };
    Case cases[] = {
        {"a quick tick", "function onTick(t, dt, live) { return t + dt; }", true, false},
        {"no onTick at all", "var x = 1;", true, false},
        {"a throwing top level", "throw new Error('no');", false, false},
        {"a tick that never ends", "function onTick() { for (;;) {} }", true, true},
    };
    for (const Case& c : cases) {
        auto times = SceneRendering::scriptTicks(SceneScript{c.source});
        // A script that doesn't load has no list of times; one that does has twenty, even when it
        // defines no onTick.
        ASSERT_EQ(times.has_value(), c.starts) << c.what;
        if (!times)
            continue;
        ASSERT_EQ(times->size(), 20u) << c.what;
        double first = times->front();
        // A copy is sorted because the order of the calls matters for the first one. Element 10 of
        // 20 is about the median, so a few slow calls on a busy machine don't decide the result.
        std::vector<double> sorted = *times;
        std::sort(sorted.begin(), sorted.end());
        if (c.hangs) {
            EXPECT_GE(first, 290) << "the first call waits out its 0.3 s";
            EXPECT_LT(sorted[10], 50) << "the calls after it return at once";
        } else {
            EXPECT_LT(sorted[10], 290) << c.what;
        }
    }
}

TEST(SceneRendering, PropsStandWhereTheSimulationPutsThemAndAreMeasured)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    // With parallax and animation off, a position is just a fraction of the area: 0.25 gives x 360
    // and 0.5 gives y 450, so the area is 1440 by 900, and 0.9 of 900 is the 810 below.
    theme.parallax = false;
    theme.animation.reset();
    Scene scene;
    scene.props = {circle("left", 0.25, 0.5), circle("low", 0.5, 0.9)};
    Point left = SceneRendering::propPosition(theme, scene, scene.props[0], ThemeAudit::inspectionMoment());
    EXPECT_NEAR(left.x, 360, 1);
    EXPECT_NEAR(left.y, 450, 1);
    Point low = SceneRendering::propPosition(theme, scene, scene.props[1], ThemeAudit::inspectionMoment());
    EXPECT_NEAR(low.y, 810, 1);

    theme.scene = scene;
    // An empty tick gives the measurement a script to time; its cost must stay clear of a call
    // that waits out its limit.
    theme.scene->script = SceneScript{"function onTick() {}"};
    ThemeAudit::Cost cost = ThemeAudit::measure(ThemeRenderer::standard(), theme);
    ASSERT_EQ(cost.perProp.size(), 2u);
    EXPECT_TRUE(cost.estimated);
    for (const auto& p : cost.perProp)
        EXPECT_GE(p.ms, 0.05) << p.id;
    // Two props at the model's floor (0.05 ms each) and the scene's own 0.3 ms, at least; a fast
    // machine measures no more than that.
    EXPECT_GE(cost.propsMs, 0.4 - 1e-9);
    EXPECT_GE(cost.scriptMs, 0);
    EXPECT_LT(cost.scriptMs, 290);
}
