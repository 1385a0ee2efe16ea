// The themed controls: their arithmetic, their clicks, and how they look in light and dark themes.
#include "KitTesting.h"

#include "kit/Components.h"
#include "kit/OvraControls.h"
#include "kit/TriggerChip.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <QImage>

#include <cmath>
#include <functional>
#include <optional>

namespace ovra {
namespace {

using testing::KitTest;

// The first argument is a fraction of the track, held to 0 to 1, and the result is rounded to a
// multiple of the step. For 0.375 with step 0.25, 0.375 / 0.25 = 1.5 rounds to 2 and gives 0.5.
// The multiples count from zero and not from the lower bound: at the start of 1 to 10 with step 2,
// 1 / 2 = 0.5 rounds to 1 and gives 2. A missing, zero or negative step means no rounding.
TEST(OvraSlider, StepsRoundHalvesAwayFromZeroOnAGridFromZero)
{
    struct Case {
        double t, lower, upper;
        std::optional<double> step;
        double expected;
    } cases[] = {
        {0.37, 0, 1, 0.25, 0.25},   {0.375, 0, 1, 0.25, 0.5},  {0.38, 0, 1, 0.25, 0.5},
        {0, 1, 10, 2, 2},           {1, 1, 10, 2, 10},         {0.5, 1, 10, 2, 6},
        {-3, 0, 100, {}, 0},        {7, 0, 100, {}, 100},      {0.5, 5, 5, {}, 5},
        {0.5, 0, 10, 0, 5},         {0.31, 0, 10, -1, 3.1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sliderValue(c.t, c.lower, c.upper, c.step), c.expected)
            << "t " << c.t << " in " << c.lower << "…" << c.upper;
    // One step down from 2 would be 0, so the lower bound 1 wins, even though it isn't on the
    // grid. Without a step, one move over 0 to 100 is 5: 50 becomes 55, and 97 stops at 100.
    EXPECT_DOUBLE_EQ(sliderAdjusted(2, -1, 1, 10, 2), 1);
    EXPECT_DOUBLE_EQ(sliderAdjusted(97, 1, 0, 100, {}), 100);
    EXPECT_DOUBLE_EQ(sliderAdjusted(50, 1, 0, 100, {}), 55);
}

// Keys are matched with their case, so `Text` isn't `text`, and a hex string isn't read as a
// colour. Whatever isn't found gives the accent.
TEST(WidgetColor, KeysAreExactAndFallBackToTheAccent)
{
    OverlayTheme theme = testing::darkTheme();
    theme.text = Color::rgb(1, 1, 1);
    theme.accent = Color::rgb(1, 0, 0);
    theme.accentText = Color::rgb(0, 0, 1);
    // With a single palette colour, `color1` is found and `color2` is the first key past the end.
    // The numbers in the keys start at 1.
    theme.palette = {Color::rgb(0, 1, 0)};
    struct Case {
        const char* key;
        Color expected;
    } cases[] = {{"text", theme.text},     {"accentText", theme.accentText}, {"color1", theme.palette[0]},
                 {"color2", theme.accent}, {"Text", theme.accent},           {"accent", theme.accent},
                 {"#00FF00", theme.accent}};
    for (const Case& c : cases)
        EXPECT_EQ(widgetColor(theme, c.key), c.expected) << c.key;
}

class ControlsTest : public KitTest {};

// Each request replaces the waiting one and restarts the delay. Hero is asked for at 0.1 s and
// heard at 0.28 s, which is 0.18 s later, and Glass is never heard. The time comes from the test's
// loop, so nothing really waits.
TEST_F(ControlsTest, SoundPreviewPlaysOnlyTheLastOfABurst)
{
    std::vector<std::pair<std::string, double>> played;
    auto start = loop.now();
    SoundPreview::setPlayer([&](const std::string& name) {
        played.push_back({name, std::chrono::duration<double>(loop.now() - start).count()});
    });
    SoundPreview::play("Glass");
    loop.advance(std::chrono::milliseconds(100));
    SoundPreview::play("Hero");
    loop.advance(std::chrono::seconds(1));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].first, "Hero");
    EXPECT_NEAR(played[0].second, 0.28, 1e-6);
    // The player outlives this test and refers to its local variables, so it has to be cleared
    // before they go.
    SoundPreview::setPlayer({});
}

// Clicks are given in host points and depend on the layout below: 10 of padding, a 30-point
// segmented control, then 10 of spacing, which puts the switch row at y = 50. Changing a size or
// spacing moves the targets.
TEST_F(ControlsTest, ClicksChangeTheBoundValues)
{
    OverlayTheme theme = testing::darkTheme();
    int mode = 1;
    bool on = false;
    double volume = 0.5;
    int ended = 0;
    Binding<int> modeBinding([&] { return mode; }, [&](int v) { mode = v; });
    Binding<bool> onBinding([&] { return on; }, [&](bool v) { on = v; });
    Binding<double> volumeBinding([&] { return volume; }, [&](double v) { volume = v; });
    ViewHost host(
        [&] {
            return VStack(Spacing(10), HAlign::Leading, {
                ThemedSegmented(theme, modeBinding, {{1, "One"}, {5, "Five"}, {10, "Ten"}}).frame(300, 30),
                ThemedSwitchRow(theme, "Pause music", onBinding),
                OvraSlider(theme, volumeBinding, 0, 1, 0.25, [&] { ++ended; }).frame(200, 20),
            })
                .padding(10);
        },
        {320, 120});
    settle(host);
    // Segments share the 300-pt track: the last third is "Ten".
    click(host, {10 + 260, 25});
    // x = 260 in the track lies beyond 200, where the last third begins. The binding receives the
    // option's value 10, not its index.
    EXPECT_EQ(mode, 10);
    // The title of the switch row flips it too.
    click(host, {10 + 34 + 10 + 20, 50 + 10});
    EXPECT_TRUE(on);
    // A click with no movement still sets the slider once, then ends: 0.37 of the usable width.
    double x = 10 + 7 + 0.37 * (200 - 14);
    click(host, {x, 80 + 10});
    // The knob leaves 7 points free at each end, so 186 of the 200 are usable. The click at 0.37
    // of them snaps to one step, since 0.37 / 0.25 = 1.48 rounds to 1.
    EXPECT_DOUBLE_EQ(volume, 0.25);
    EXPECT_EQ(ended, 1);
}

// Assistive tools read the slider's value as its row writes it, else as a short number.
TEST_F(ControlsTest, SliderValueReadsAsTheRowShowsIt)
{
    struct Case {
        double value, lower, upper;
        // May be empty; the slider then writes the number itself, so 14 reads as "14" without
        // decimals.
        std::function<std::string(double)> format;
        const char* read;
    };
    auto percent = [](double v) { return std::to_string(std::lround(v * 100)) + "%"; };
    const Case cases[] = {
        {0.2, 0, 1, percent, "20%"},
        {0.2, 0, 1, {}, "0.2"},
        {14, 0, 60, {}, "14"},
        {-0.5, -3, 12, {}, "-0.5"},
        {28, 0, 60, [](double v) { return std::to_string(std::lround(v)) + " pt"; }, "28 pt"},
    };
    OverlayTheme theme = testing::darkTheme();
    for (const Case& c : cases) {
        ViewHost host(
            [&] {
                return OvraSlider(theme, Binding<double>::constant(c.value), c.lower, c.upper, std::nullopt, {}, c.format)
                    .frame(200, 20);
            },
            {220, 40});
        settle(host);
        std::vector<AccessibilityElement> open = host.accessibilityTree();
        std::optional<AccessibilityElement> slider;
        // Walks the tree with a list of elements still to visit, because the slider may sit at any
        // depth, and stops at the first one found.
        while (!open.empty() && !slider) {
            // Copied and not referenced, since pop_back destroys the element while its children
            // are still needed below.
            AccessibilityElement e = open.back();
            open.pop_back();
            if (e.role == AccessibilityRole::Slider)
                slider = e;
            open.insert(open.end(), e.children.begin(), e.children.end());
        }
        ASSERT_TRUE(slider) << c.read;
        EXPECT_EQ(slider->value, c.read);
    }
}

// Puts the controls into one fixed 320 by 400 picture, with switches on and off, chips open and
// hovered, and buttons in their prominent, destructive and disabled forms. The background follows
// the text's brightness, so dark text gets a light ground.
View gallery(const OverlayTheme& theme, const std::string& shapeName)
{
    (void)shapeName;
    // The bindings are called after this function has returned, so their values have to be static.
    // The value 5 selects the middle segment, which the render test samples.
    static int mode = 5;
    static bool on = true, off = false;
    static double volume = 0.6;
    Binding<int> modeBinding([] { return mode; }, [](int v) { mode = v; });
    return VStack(Spacing(12), HAlign::Leading, {
        SectionTitle("When a meeting starts", theme),
        ThemedSegmented(theme, modeBinding, {{1, "1 min"}, {5, "5 min"}, {10, "10 min"}}).frame(260, std::nullopt),
        HStack(Spacing(12), VAlign::Center, {
            ThemedSwitch(theme, Binding<bool>([] { return on; }, [](bool) {})),
            ThemedSwitch(theme, Binding<bool>([] { return off; }, [](bool) {})),
            IconButton(theme, "gearshape", "Settings", [] {}),
            TriggerChip(HStack(Spacing(6), VAlign::Center, {Circle(Color::rgb(0.2, 0.6, 1)).frame(8, 8), Text("Work"),
                                                            SymbolView("chevron.up.chevron.down")
                                                                .font(Font::system(8.5, FontWeight::Bold))
                                                                .opacity(0.55)}),
                        theme, false, false),
        }),
        HStack(Spacing(12), VAlign::Center, {
            TriggerChip(Text("Open"), theme, true, false),
            TriggerChip(Text("Hovered"), theme, false, true),
        }),
        HStack(Spacing(8), VAlign::Center, {
            Button("Save", [] {}).buttonStyle(SmallThemedButtonStyle(theme, true)),
            Button("Cancel", [] {}).buttonStyle(SmallThemedButtonStyle(theme, false)),
        }),
        HStack(Spacing(8), VAlign::Center, {
            Button("Delete", [] {}).buttonStyle(SmallThemedButtonStyle(theme, false, true)),
            Button("Off", [] {}).buttonStyle(SmallThemedButtonStyle(theme, false)).disabled(),
        }),
        ThemedSwitchRow(theme, "Pause music", Binding<bool>([] { return on; }, [](bool) {})),
        OvraSlider(theme, Binding<double>([] { return volume; }, [](double) {}), 0, 1).frame(260, 20),
        CalendarRow(theme, "Work", Color::rgb(0.9, 0.3, 0.3), true, [] {}).frame(260, std::nullopt),
        CalendarRow(theme, "Family birthdays and anniversaries", Color::rgb(0.3, 0.7, 0.4), false, [] {})
            .frame(260, std::nullopt),
    })
        .foreground(theme.text)
        .padding(16)
        .frame(320, 400, Alignment::topLeading())
        .background(ColorView(luminance(theme.text) < 0.5 ? Color::white(0.97) : Color::white(0.1)));
}

// Draws the gallery for each theme, saves a picture for people to look at, and checks only two
// things by itself: that drawing twice gives the same pixels, and that the selected segment shows
// the accent.
TEST_F(ControlsTest, RendersInLightAndDarkThemesAndEveryButtonShape)
{
    struct Case {
        const char* name;
        OverlayTheme theme;
    };
    OverlayTheme light = testing::lightTheme(), dark = testing::darkTheme();
    // Copies of the two base themes, so that setting a button shape leaves the plain variants
    // unchanged.
    OverlayTheme squareDark = dark, roundedLight = light;
    squareDark.buttonShape = ButtonShape::Square;
    roundedLight.buttonShape = ButtonShape::Rounded;
    for (const Case& c : {Case{"light", light}, Case{"dark", dark}, Case{"dark-square", squareDark},
                          Case{"light-rounded", roundedLight}}) {
        ViewHost host([&] { return gallery(c.theme, c.name); }, {320, 400});
        settle(host);
        std::string path = testing::pictureDir() + "/controls-" + c.name + ".png";
        // The picture isn't compared with a stored one; only the writing has to succeed.
        ASSERT_TRUE(host.writePng(path, 2));
        Image first = host.renderImage(2);
        Image again = host.renderImage(2);
        EXPECT_EQ(first.qt(), again.qt()) << "renders are deterministic";
        // The selected segment's thumb is filled with the accent.
        QImage q = first.qt();
        // Points are doubled because the image is drawn at scale 2. Across, 16 of padding, 3 of
        // inset and one and a half segments of 86 give 148 points, or pixel 296; down, 16 + 11 +
        // 12 + 14 = 53 points give pixel 106.
        QColor thumb = q.pixelColor(int((16 + 3 + 86 * 1.5) * 2), int((16 + 11 + 12 + 14) * 2));
        EXPECT_NEAR(thumb.redF(), c.theme.accent.red, 0.05) << c.name;
        EXPECT_NEAR(thumb.greenF(), c.theme.accent.green, 0.05) << c.name;
    }
}

} // namespace
} // namespace ovra
