// Reading the SVG path subset of brand glyphs, and the Spotify logo drawn from it.
#include "music/SVGPath.h"
#include "music/SpotifyLogo.h"

#include "ui/Image.h"
#include "ui/Path.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ovra;

namespace {

using Kind = SVGPath::Element::Kind;
using Element = SVGPath::Element;

// Move and Close leave both control points at zero, and the comparison covers them, so the reader
// must leave them at zero too. The Close point is where the subpath began: in "M1 1c1 1 2 2z" the
// curve ends at (3, 3), yet the close is at (1, 1), and a relative move after it starts from
// there.
Element move(double x, double y) { return {Kind::Move, {}, {}, {x, y}}; }
Element cubic(Point c1, Point c2, Point to) { return {Kind::Cubic, c1, c2, to}; }
Element close(double x, double y) { return {Kind::Close, {}, {}, {x, y}}; }

TEST(SVGPath, ReadsTheGlyphSubsetAsItsRulesSay)
{
    struct Case {
        const char* data;
        std::vector<Element> elements;
    };
    // Relative groups start from the point the previous group reached: after a curve ending at (3,
    // 3), "4 4" becomes (7, 7). An S mirrors the last control point about the current point, so
    // (2, 2) about (3, 3) gives 2*3-2 = 4. With no curve before it, it uses the current point
    // itself. The odd rows pin which numbers survive: "1 2L3 4" keeps just 1 and 4, and a minus
    // starts a new number even after an "e".
    const Case cases[] = {
        {"M1 2 3 4", {move(1, 2)}},
        {"M0 0c1 1 2 2 3 3 4 4 5 5 6 6", {move(0, 0), cubic({1, 1}, {2, 2}, {3, 3}), cubic({7, 7}, {8, 8}, {9, 9})}},
        {"M0 0C1 1 2 2 3 3S5 5 6 6", {move(0, 0), cubic({1, 1}, {2, 2}, {3, 3}), cubic({4, 4}, {5, 5}, {6, 6})}},
        {"M0 0S1 1 2 2", {move(0, 0), cubic({0, 0}, {1, 1}, {2, 2})}},
        // A second group of one s reflects the first group's control point.
        {"M0 0s1 1 2 2 1 1 2 2", {move(0, 0), cubic({0, 0}, {1, 1}, {2, 2}), cubic({3, 3}, {3, 3}, {4, 4})}},
        {"M.5.5", {move(0.5, 0.5)}},
        {"M1-2", {move(1, -2)}},
        {"M1,2", {move(1, 2)}},
        {"M1\t2 3 4", {move(3, 4)}},
        {"M1 2L3 4", {move(1, 4)}},
        {"5 5M1 1m1 1z", {move(1, 1), move(2, 2), close(2, 2)}},
        {"M1 1c1 1 2 2zm1 1", {move(1, 1), close(1, 1), move(2, 2)}},
        {"M1e2 3", {move(100, 3)}},
        {"M1e-3 4", {move(-3, 4)}},
        {"", {}},
        {"1 2 3", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SVGPath::elements(c.data), c.elements) << c.data;
}

TEST(SVGPath, AnIgnoredSegmentLeavesTheCurveFlagAsItWas)
{
    // The short "c" is ignored, so the "s" after it still reflects the first curve's control point.
    EXPECT_EQ(SVGPath::elements("M0 0C1 1 2 2 3 3c1 1S5 5 6 6"),
              (std::vector<Element>{move(0, 0), cubic({1, 1}, {2, 2}, {3, 3}), cubic({4, 4}, {5, 5}, {6, 6})}));
}

TEST(SpotifyLogo, TheGlyphIsADiscWithThreeBarsCutOut)
{
    // An empty glyph means the icon resources aren't installed, so the test stops here instead of
    // failing on each geometry check below.
    ASSERT_GT(std::strlen(SpotifyLogoShape::glyph), 0u) << "scripts/setup installs resources/icons";
    EXPECT_EQ(std::strlen(SpotifyLogoShape::glyph), 586u);
    const Path& unit = SpotifyLogoShape::unit();
    Rect box = unit.boundingRect();
    EXPECT_NEAR(box.x, 0, 0.01);
    EXPECT_NEAR(box.y, 0, 0.01);
    EXPECT_NEAR(box.width, 24, 0.01);
    EXPECT_NEAR(box.height, 24, 0.01);
    // The points lie on the vertical centre line, above the top bar and below the lowest one,
    // where the disc is solid.
    EXPECT_TRUE(unit.contains({12, 3}));
    EXPECT_TRUE(unit.contains({12, 21}));
    // Inside the middle bar, which the non-zero rule leaves open.
    EXPECT_FALSE(unit.contains({12, 11}));

    // In a wide box it keeps its proportions at the left edge; elsewhere it starts at the origin.
    Rect wide = SpotifyLogoShape::in(Rect(0, 0, 48, 24)).boundingRect();
    // The 48 by 24 box allows a scale of 2 across but 1 down. The smaller one wins, so the 24-unit
    // glyph stays 24 wide, and x = 0 shows it isn't centred.
    EXPECT_NEAR(wide.width, 24, 0.01);
    EXPECT_NEAR(wide.x, 0, 0.01);
    Rect moved = SpotifyLogoShape::in(Rect(10, 10, 48, 48)).boundingRect();
    EXPECT_NEAR(moved.x, 10, 0.01);
    EXPECT_NEAR(moved.width, 48, 0.01);
}

TEST(SpotifyLogo, DrawsInSpotifyGreenAtTheSettingsSizes)
{
    for (double size : {16.0, 18.0, 22.0, 26.0}) {
        ViewHost host([size] { return SpotifyLogo(size); }, Size{size, size});
        Image image = host.renderImage(2);
        ASSERT_EQ(image.pixelWidth(), int(size * 2));
        // At scale 2 the image is 2*size pixels wide, so x = size is the middle column. For size
        // 16, y is int(3.2) = 3 of 32 rows, above the top bar.
        Color top = image.pixel(int(size), int(size * 0.2));
        EXPECT_NEAR(top.red, 30 / 255.0, 0.02) << size;
        EXPECT_NEAR(top.green, 215 / 255.0, 0.02) << size;
        EXPECT_NEAR(top.blue, 96 / 255.0, 0.02) << size;
        EXPECT_NEAR(top.alpha, 1, 0.02) << size;
        // Row size*11/12 out of 2*size is 11/24 of the height, the same spot as (12, 11) in the
        // glyph's units. The limit of 0.5 leaves room for edge smoothing at small sizes.
        EXPECT_LT(image.pixel(int(size), int(size * 11 / 12)).alpha, 0.5) << "the middle bar is open at " << size;
        EXPECT_LT(image.pixel(1, 1).alpha, 0.1) << "the corner is outside the disc at " << size;
        if (const char* out = std::getenv("OVRA_TEST_PICTURES"))
            image.writePng(std::string(out) + "/spotify-logo-" + std::to_string(int(size)) + ".png");
    }
}

} // namespace
