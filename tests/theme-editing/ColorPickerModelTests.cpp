// The inline colour picker's arithmetic: what each control stores and where the thumbs go.
#include "platform/HueShift.h"
#include "theme-editing/ColorPickerModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace ovra {
namespace {

// commitField returns the colour to store, or nothing, and rewrites the field in both cases: with
// the tidied colour, or with the current one passed in. The rows show that surrounding blanks are
// dropped, the # is optional and letters become capitals.
TEST(ColorPickerModelTest, TheHexFieldStoresOnlyWholeColours)
{
    struct Row {
        std::string typed;
        std::optional<std::string> stored;
        std::string shown;
    };
    const Row rows[] = {
        {"ff8800", "#FF8800", "#FF8800"},
        {"  \t3a1f5c ", "#3A1F5C", "#3A1F5C"},
        {"#abcdef", "#ABCDEF", "#ABCDEF"},
        {"ff880", std::nullopt, "#123456"},  // five digits: the current colour comes back
        {"#GG0000", std::nullopt, "#123456"},
        {"", std::nullopt, "#123456"},
    };
    for (const Row& row : rows) {
        ColorPickerModel picker;
        // A fresh picker on the current colour for each row keeps one row's text and thumbs out of
        // the next.
        picker.load("#123456");
        picker.field = row.typed;
        EXPECT_EQ(picker.commitField("#123456"), row.stored) << row.typed;
        EXPECT_EQ(picker.field, row.shown) << row.typed;
    }
    ColorPickerModel picker;
    // The comma first types the text and then commits it. #FF8800 is 255, 136, 0, so its hue is 60
    // × 136 / 255 = 32 degrees; a smallest channel of 0 gives saturation 1 and a largest of 255
    // brightness 1.
    ASSERT_EQ((picker.field = "ff8800", picker.commitField("#000000")), "#FF8800");
    EXPECT_NEAR(picker.hue, 32.0 / 360, 1e-9) << "both thumbs move to the typed colour";
    EXPECT_EQ(picker.sat, 1);
    EXPECT_EQ(picker.bri, 1);
}

TEST(ColorPickerModelTest, AGreySwatchKeepsTheHue)
{
    ColorPickerModel picker;
    picker.load("#FF0000");
    // The bar's track is inset by 8 at each end, so a width of 200 leaves 184. The hue is (x − 8)
    // / 184, which gives 0.3 for this x.
    picker.dragHue(8 + 0.3 * 184, 200);
    double red = picker.hue;
    EXPECT_NEAR(red, 0.3, 1e-12);
    // Loading red again takes the hue back from 0.3 to the loaded colour's 0.
    picker.load("#FF0000");
    EXPECT_EQ(picker.hue, 0);
    // A grey has no hue of its own, so the tap changes only saturation and brightness. 0xD9 is
    // 217, hence the brightness of 217 / 255.
    EXPECT_EQ(picker.tapSwatch("#d9d9d9"), "#D9D9D9");
    EXPECT_EQ(picker.hue, 0) << "the hue bar stays on red";
    EXPECT_EQ(picker.sat, 0);
    EXPECT_NEAR(picker.bri, 217.0 / 255, 1e-12);
}

// In the field saturation grows with x / width and brightness falls with y / height, both held to
// 0 to 1. On the bar the hue runs over the inset track and stops at its ends.
TEST(ColorPickerModelTest, TheFieldAndTheBarWriteTheirColours)
{
    ColorPickerModel picker;
    picker.hue = 0;
    EXPECT_EQ(picker.dragField(300, 0, 300, 110), "#FF0000") << "top trailing: the pure hue";
    EXPECT_EQ(picker.dragField(-20, -5, 300, 110), "#FFFFFF") << "beyond the top leading corner: white";
    // The bottom edge is brightness 0, which is black whatever the saturation.
    for (double x : {0.0, 150.0, 300.0})
        EXPECT_EQ(picker.dragField(x, 110, 300, 110), "#000000") << x;
    EXPECT_EQ(picker.hue, 0) << "black leaves the hue";
    EXPECT_EQ((picker.sat = 0, picker.bri = 0.5, picker.hsbHex()), "#808080") << "127.5 is written as 0x80";

    // A bar at the far right is hue 1, red as at hue 0.
    picker.sat = 1;
    // The grey check above left saturation 0 and brightness 0.5; with those the bar would give
    // greys instead of pure hues.
    picker.bri = 1;
    EXPECT_EQ(picker.dragHue(200, 200), "#FF0000");
    EXPECT_EQ(picker.hue, 1);
    EXPECT_EQ(picker.dragHue(8 + 184.0 / 3, 200), "#00FF00");

    // No width: no division by zero reaches the colour.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A width of 16 leaves a track of 0, and the width of 10 below leaves a negative one. Both
    // must give hue 0.
    EXPECT_EQ(picker.dragHue(8, 16), "#FF0000");
    EXPECT_EQ(picker.hue, 0);
    EXPECT_EQ(picker.dragHue(4, 10), "#FF0000");
    EXPECT_EQ(picker.dragField(10, 10, 0, 0), "#FFFFFF") << "no size: saturation 0, brightness 1";
    // An x that isn't a number counts as saturation 0, and y = 0 is full brightness, so the result
    // is white.
    EXPECT_EQ(picker.dragField(nan, 0, 100, 100), "#FFFFFF");
}

// hexChanged compares the incoming colour with the one the picker's own states make. Equal means
// its own write and leaves the thumbs alone; different means a load, which moves them and replaces
// the text.
TEST(ColorPickerModelTest, AChangeFromElsewhereMovesTheThumbsButNotTheTypedText)
{
    ColorPickerModel picker;
    picker.load("#FF0000");
    // The middle of the field is saturation 0.5 and brightness 0.5. In eight bits the brightness
    // becomes 128 / 255, so reading its own colour back would shift the thumb slightly.
    picker.dragField(150, 55, 300, 110);
    double sat = picker.sat;
    // Its own write: the states stay as the user set them.
    picker.hexChanged(picker.hsbHex());
    EXPECT_EQ(picker.sat, sat);
    // From elsewhere (a Reset): they follow.
    picker.fieldFocused = true;
    picker.field = "#12";
    picker.hexChanged("#00ff00");
    EXPECT_NEAR(picker.hue, 1.0 / 3, 1e-12);
    EXPECT_EQ(picker.field, "#00FF00") << "load shows the new colour";
    picker.field = "#12";
    // The drag sets the states first, so the colour passed on matches them, and with the field
    // focused the half-typed text survives.
    picker.hexChanged(picker.dragField(0, 0, 300, 110));
    EXPECT_EQ(picker.field, "#12") << "while typing, the text stays";
    picker.fieldFocused = false;
    // The drag to the corner already made the picker white, so this is again its own colour.
    // Without focus the text is brought up to date all the same.
    picker.hexChanged("#FFFFFF");
    EXPECT_EQ(picker.field, "#FFFFFF");
}

// Hue is a fraction of the full turn: blue at 240 degrees is 2/3 and magenta at 300 is 5/6. Greys
// and black have no hue and read as 0, and black also has saturation 0.
TEST(HueShiftTest, HSBRoundTripsInDoubles)
{
    struct Row {
        Color color;
        HSB hsb;
    };
    const Row rows[] = {
        {Color::rgb(1, 0, 0), {0, 1, 1}},
        {Color::rgb(0, 0, 1), {2.0 / 3, 1, 1}},
        {Color::rgb(1, 0, 1), {5.0 / 6, 1, 1}},
        {Color::rgb(0.5, 0.5, 0.5), {0, 0, 0.5}},
        {Color::rgb(0, 0, 0), {0, 0, 0}},
    };
    for (const Row& row : rows) {
        HSB c = hsb(row.color);
        EXPECT_NEAR(c.hue, row.hsb.hue, 1e-12);
        EXPECT_NEAR(c.saturation, row.hsb.saturation, 1e-12);
        EXPECT_NEAR(c.brightness, row.hsb.brightness, 1e-12);
        Color back = fromHSB(c);
        EXPECT_NEAR(back.red, row.color.red, 1e-12);
        EXPECT_NEAR(back.green, row.color.green, 1e-12);
        EXPECT_NEAR(back.blue, row.color.blue, 1e-12);
    }
    EXPECT_EQ(fromHSB(0, 0, 0.5).hex(), "#808080");
    // A hue that isn't a number falls back to 0, which is red; one outside the range wraps, so
    // -0.25 is the same as 0.75.
    EXPECT_EQ(fromHSB(std::numeric_limits<double>::quiet_NaN(), 1, 1).hex(), "#FF0000");
    EXPECT_EQ(fromHSB(-0.25, 1, 1).hex(), fromHSB(0.75, 1, 1).hex());
}

} // namespace
} // namespace ovra
