// Stills of a theme's overlay through the rendering seam, and the sample meeting of previews.
#include "../themes/ThemeTesting.h"

#include "platform/OvraClock.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Clears the tint and the vignette, so the value of a sampled pixel follows from the colour and
// the dim alone.
OverlayTheme solidTheme(Color color, double dim = 0)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    theme.background.kind = ThemeBackground::Solid{color, dim};
    theme.tint = Color::clear();
    theme.vignette = 0;
    return theme;
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovra::testing::ensureGuiApplication();
        // A fixed clock lets the tests compare start times exactly instead of within a tolerance.
        OvraClock::override = ovra::testing::utc(2026, 5, 9, 6, 13);
    }
    void TearDown() override
    {
        // The override outlives the fixture, so a forgotten reset would leave the clock frozen for
        // whatever test runs next.
        OvraClock::override.reset();
    }
    ThemeRenderer renderer;
};

} // namespace

TEST_F(PreviewTest, TheSampleMeetingFollowsTheApplicationClock)
{
    Meeting m = ThemePreviewRenderer::sampleMeeting(0);
    EXPECT_EQ(m.id, "preview");
    EXPECT_EQ(m.title, "Weekly design review");
    EXPECT_EQ(m.start, *OvraClock::override);
    EXPECT_EQ(m.end - m.start, 1800s);
    EXPECT_EQ(m.provider(), std::optional<std::string>("Google Meet")) << m.joinURL.value_or("");
    EXPECT_EQ(m.attendeeCount, 6);
    EXPECT_EQ(m.calendarName, "Work");
    EXPECT_TRUE(m.triggersOverlay && m.isOrganizer);
    EXPECT_FALSE(m.isAllDay || m.canModify || m.isRecurring);
    EXPECT_TRUE(m.people.empty() && m.guests.empty() && !m.location && !m.notes && !m.calendarColor);
    // The argument is the lead in seconds: 90 puts the start 90 s after the clock, and 0 above
    // puts it right on it.
    EXPECT_EQ(ThemePreviewRenderer::sampleMeeting(90).start, *OvraClock::override + 90s);
}

TEST_F(PreviewTest, DrawsTheOverlayWithTheSampleOrTheGivenMeetingAtTheAskedWidth)
{
    std::vector<ThemeRendering::Request> seen;
    // Keeps a copy of each request and answers with a flat grey, so one pixel of the PNG shows
    // whether this view was the one drawn.
    renderer.overlay = [&seen](const ThemeRendering::Request& r) {
        seen.push_back(r);
        return ColorView(Color::white(0.8));
    };
    OverlayTheme theme = solidTheme(Color::black());
    struct Case {
        double width;
        int pixelWidth, pixelHeight;
    };
    // The height follows from the width at 16:10, so 960 gives 960 * 10 / 16 = 600 and 1440 gives
    // 900.
    for (Case c : {Case{960, 960, 600}, Case{1440, 1440, 900}}) {
        auto png = ThemePreviewRenderer::png(renderer, theme, c.width);
        ASSERT_TRUE(png);
        auto image = Image::decode(*png);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image->pixelHeight(), c.pixelHeight);
        EXPECT_NEAR(image->pixel(c.pixelWidth / 2, c.pixelHeight / 2).red, 0.8, 0.01);
    }
    ASSERT_EQ(seen.size(), 2u);
    // Refers into the vector, which grows with the next png call, so r must not be read after the
    // second half of the test begins.
    const ThemeRendering::Request& r = seen[0];
    EXPECT_EQ(r.meeting.title, "Weekly design review");
    EXPECT_EQ(r.meeting.start, *OvraClock::override + 30s);
    EXPECT_FALSE(r.previous);
    EXPECT_EQ(r.theme, theme);
    EXPECT_EQ(r.options, (OverlayOptions{false, true, true, 1, 1}));
    EXPECT_FALSE(r.animate);
    EXPECT_TRUE(r.drawsBackground && r.showsWidgets);
    EXPECT_EQ(r.shaderKnobsKey, "preview");

    Meeting given = ThemePreviewRenderer::sampleMeeting(600);
    given.id = "given";
    given.title = "Standup";
    given.attendeeCount = 2;
    given.location = "Room 4";
    // The last argument comes out as the request's animate flag, which was false in the calls that
    // left it out.
    ASSERT_TRUE(ThemePreviewRenderer::png(renderer, theme, 960, given, nullptr, true));
    EXPECT_EQ(seen.back().meeting, given) << "a given meeting is drawn unchanged";
    EXPECT_TRUE(seen.back().animate);
    EXPECT_FALSE(ThemePreviewRenderer::png(renderer, theme, 0)) << "no picture of no pixels";
}

TEST_F(PreviewTest, WithoutTheOverlayTheStillBackgroundStandsIn)
{
    // No overlay is set on this test's fresh renderer, so the background has to make the picture.
    // A dim of 0.5 halves each channel: red 1 becomes 0.5, green 0.5 becomes 0.25 and blue stays
    // 0.
    auto png = ThemePreviewRenderer::png(renderer, solidTheme(Color::rgb(1, 0.5, 0), 0.5), 960);
    ASSERT_TRUE(png);
    auto image = Image::decode(*png);
    ASSERT_TRUE(image);
    Color c = image->pixel(480, 300);
    EXPECT_NEAR(c.red, 0.5, 0.01) << "the solid colour under its dim";
    EXPECT_NEAR(c.green, 0.25, 0.01);
    EXPECT_NEAR(c.blue, 0, 0.01);
}
