// The swipe-in checks' own rules, on preset tables made to fail: detail lines, the driver lines and
// the last driver line, which passes only when every driver did.
#include "capture/SelfTestReport.h"
#include "capture/SwipeSelfTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ovra {
namespace {

using namespace SwipeSelfTest;

// Runs the checks against a report that writes into memory, so a test can compare the exact text
// and the failure count. Each call of printed() hands its callable a fresh report, and the
// callable picks the checks and the preset table. The shipped presets must pass; tables built on
// neverHides() show which line a bad preset turns into a failure. The last test calls opaque() and
// same() directly, with values close to their limits.
template <class Run>
std::string printed(Run run, long long* failures = nullptr)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        // The report lives in a block of its own, so it is gone before the stream it writes to is
        // closed; its count has to be read inside.
        SelfTestReport report(out);
        run(report);
        if (failures)
            *failures = report.failures();
    }
    // open_memstream brings buffer and size up to date only on a flush or close, so the text is
    // read after fclose. The buffer then belongs to the caller, hence the free below.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

SwipeIn::Preset preset(std::string id, SwipeIn style) { return {std::move(id), "Test", std::move(style)}; }

// A style whose backdrop stays fully shown with no mask, though its frame says it starts hidden.
SwipeIn::Preset neverHides()
{
    SwipeIn style = SwipeIn::slide();
    style.backdrop.opacity = 1;
    style.content.opacity = 1;
    style.mask = {};
    return preset("stays", style);
}

TEST(SwipeSelfTest, TheShippedPresetsPassInProcess)
{
    // Starts at -1, so the test also fails if the count is never stored.
    long long failures = -1;
    std::string out = printed(
        [](SelfTestReport& r) {
            presetChecks(r, SwipeIn::presets());
            styleChecks(r);
            driverChecks(r, SwipeIn::presets());
        },
        &failures);
    EXPECT_EQ(failures, 0) << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
}

TEST(SwipeSelfTest, AFailingDriverTurnsTheLastDriverLineIntoAFailure)
{
    // Slide passes and adds no line of its own. The failing driver counts once and the closing
    // line once more, which makes 2.
    std::vector<SwipeIn::Preset> presets{*std::find_if(SwipeIn::presets().begin(), SwipeIn::presets().end(),
                                                       [](const auto& p) { return p.id == "slide"; }),
                                         neverHides()};
    long long failures = 0;
    std::string out = printed([&](SelfTestReport& r) { driverChecks(r, presets); }, &failures);
    EXPECT_EQ(out, "FAIL swipe: driver for stays hides at 0\n"
                   "FAIL swipe: drivers open and close cleanly for every preset\n");
    EXPECT_EQ(failures, 2);
}

TEST(SwipeSelfTest, AnEmptyPresetTablePassesWithoutPresetLines)
{
    std::string out = printed([](SelfTestReport& r) {
        presetChecks(r, {});
        driverChecks(r, {});
    });
    // With no presets nothing can fail, so the summary lines still appear, all as ok.
    EXPECT_EQ(out, "ok   swipe: every preset ends fully in, with nothing left over\n"
                   "ok   swipe: every preset starts hidden\n"
                   "ok   swipe: opacity rises smoothly with the fingers\n"
                   "ok   swipe: drivers open and close cleanly for every preset\n");
}

TEST(SwipeSelfTest, OnlyABackdropShowingThroughAPartlyShownFrameFailsToStartHidden)
{
    // A fully shown backdrop frame without a mask counts as hidden at 0; a half-shown one doesn't.
    SwipeIn half = neverHides().style;
    // Only the opacity differs from neverHides(): 1 passes this check, 0.5 fails it and gets a
    // detail line.
    half.backdrop.opacity = 0.5;
    std::string out = printed([&](SelfTestReport& r) { presetChecks(r, {neverHides(), preset("half", half)}); });
    EXPECT_EQ(out, "     half shows at 0\n"
                   "ok   swipe: every preset ends fully in, with nothing left over\n"
                   "FAIL swipe: every preset starts hidden\n"
                   "ok   swipe: opacity rises smoothly with the fingers\n");
}

TEST(SwipeSelfTest, MasksAnswerAllNothingOrPart)
{
    using Mask = SwipeState::Mask;
    auto gradient = [](double a, double b) { return Mask(SwipeState::Gradient{false, {}, {}, {a, b}}); };
    struct Case {
        const char* what;
        Mask mask;
        std::optional<bool> answer;
    };
    // The near misses show the tolerance: a gradient from 0.999 to 1 is all, two strips that end
    // at 899.5 are all, and one strip 0.4 high is nothing. An empty list of strips hides
    // everything, while no mask at all shows everything.
    const Case cases[] = {
        {"none", Mask(), true},
        {"gradient open", gradient(0.999, 1), true},
        {"gradient closed", gradient(-0.3, 0), false},
        {"gradient halfway", gradient(0.4, 0.6), std::nullopt},
        {"no strips", Mask(std::vector<Rect>{}), false},
        {"strips over all", Mask(std::vector<Rect>{{0, 0, 1440, 450}, {0, 450, 1440, 449.5}}), true},
        {"flat strips", Mask(std::vector<Rect>{{0, 0, 1440, 0.4}}), false},
        {"some strips", Mask(std::vector<Rect>{{0, 0, 1440, 300}}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opaque(c.mask), c.answer) << c.what;
    Transform3D nudged;
    // A difference of 0.0009 still counts as the same and 0.001 doesn't.
    nudged.m[3][1] = 0.0009;
    EXPECT_TRUE(same(nudged, Transform3D{}));
    nudged.m[3][1] = 0.001;
    EXPECT_FALSE(same(nudged, Transform3D{}));
}

} // namespace
} // namespace ovra
