/*
 * Checks how a palette is taken from a picture and used to recolour a theme. The tests build raw
 * pixels of known colours, pass them to extract and then to apply, so each expected colour and
 * share can be worked out by hand. The last test goes through a real file instead.
 */
#include "themes/ThemePalette.h"
#include "TestPictures.h"

#include "platform/Files.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ThemePalette::Swatch;
using testing::bmp;

// A sample of one colour in the size extract expects: 48 by 48 pixels of three bytes, 6912 in all.
// Data of another length, such as "short" below, gives no palette.
std::string flat(unsigned char r, unsigned char g, unsigned char b)
{
    std::string rgb;
    for (int i = 0; i < 48 * 48; ++i)
        rgb += {char(r), char(g), char(b)};
    return rgb;
}

TEST(ThemePalette, ExtractCountsAndShares)
{
    EXPECT_TRUE(ThemePalette::extract(flat(10, 20, 30), 0).empty());
    EXPECT_TRUE(ThemePalette::extract("short", 5).empty());

    auto palette = ThemePalette::extract(flat(255, 0, 0), 5);
    // One colour can't fill five places, so the rest repeat it with a share of 0.
    ASSERT_EQ(palette.size(), 5u);
    EXPECT_EQ(palette[0], (Swatch{{1, 0, 0}, 1}));
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(palette[i], (Swatch{{1, 0, 0}, 0}));

    // The first quarter of the rows green, the rest blue.
    std::string mixed = flat(0, 0, 255);
    // 12 of 48 rows are 576 of 2304 pixels, hence the share of 0.25 expected below.
    for (int i = 0; i < 48 * 12; ++i) {
        mixed[size_t(i) * 3 + 1] = char(255);
        mixed[size_t(i) * 3 + 2] = 0;
    }
    // The list has the length asked for even beyond the two colours present, and the largest share
    // comes first.
    for (int k : {1, 2, 3, 7}) {
        auto swatches = ThemePalette::extract(mixed, k);
        ASSERT_EQ(swatches.size(), size_t(k));
        for (size_t i = 1; i < swatches.size(); ++i)
            EXPECT_GE(swatches[i - 1].share, swatches[i].share) << k;
    }
    auto two = ThemePalette::extract(mixed, 2);
    EXPECT_EQ(two[0], (Swatch{{0, 0, 1}, 0.75}));
    EXPECT_EQ(two[1], (Swatch{{0, 1, 0}, 0.25}));
}

TEST(ThemePalette, ApplyRecoloursTheTheme)
{
    ThemeStyle style;
    style.tintAmount = 0.05;
    EXPECT_EQ(ThemePalette::apply({}, style), style);

    auto red = ThemePalette::apply(ThemePalette::extract(flat(255, 0, 0), 5), style);
    EXPECT_EQ(red.color1, "#FF0000");
    EXPECT_EQ(red.color2, "#FF0000");
    EXPECT_EQ(red.tint, "#FF0000");
    // 0.12 is a lower bound: 0.05 is raised to it, while the 0.3 further down stays.
    EXPECT_EQ(red.tintAmount, 0.12);

    // Black (what a transparent picture samples as): the accent is lifted to 0.45 grey.
    auto black = ThemePalette::apply(ThemePalette::extract(flat(0, 0, 0), 5), style);
    EXPECT_EQ(black.accent, "#727272");
    EXPECT_EQ(black.accentText, "#FFFFFF");

    ThemeStyle strongTint = style;
    strongTint.tintAmount = 0.3;
    EXPECT_EQ(ThemePalette::apply(ThemePalette::extract(flat(0, 0, 0), 1), strongTint).tintAmount, 0.3);

    struct Case {
        double dim;
        const char* text;
        const char* card;
    };
    // Dimming decides the contrast: the same white picture gets light text at 0.5 and dark text at
    // 0.3, with the card in the opposite tone.
    for (Case c : {Case{0.5, "#FFFFFF", "#000000"}, Case{0.3, "#1B1B1F", "#FFFFFF"}}) {
        ThemeStyle dimmed = style;
        dimmed.dim = c.dim;
        auto white = ThemePalette::apply(ThemePalette::extract(flat(255, 255, 255), 5), dimmed);
        EXPECT_EQ(white.text, c.text) << c.dim;
        EXPECT_EQ(white.cardColor, c.card) << c.dim;
        EXPECT_EQ(white.accentText, "#111114");
    }
}

TEST(ThemePalette, HexCutsComponents)
{
    // Components are cut, not rounded: 0.45 * 255 is 114.75 and becomes 114, or 72 in hex.
    // Likewise 0.999 gives 254, or FE.
    EXPECT_EQ(ThemePalette::hex({0.45, 0.45, 0.45}), "#727272");
    EXPECT_EQ(ThemePalette::hex({1, 0.999, 0}), "#FFFE00");
}

TEST(ThemePalette, FromAPictureFile)
{
    std::string path = folders::temporary() + "/palette-test.bmp";
    files::writeAtomically(path, bmp(7, 3, 255, 0, 255));
    auto palette = ThemePalette::extractFromFile(path, 3);
    ASSERT_EQ(palette.size(), 3u);
    EXPECT_EQ(ThemePalette::hex(palette[0].color), "#FF00FF");
    EXPECT_EQ(palette[0].share, 1);
    files::writeAtomically(path, "not a picture");
    // A file that can't be read as a picture gives an empty palette, not an exception.
    EXPECT_TRUE(ThemePalette::extractFromFile(path, 3).empty());
    files::remove(path);
}

} // namespace
} // namespace ovra
