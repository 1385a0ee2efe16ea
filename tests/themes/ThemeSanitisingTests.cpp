/*
 * Checks that cleaning a theme style brings every tested field into a usable state, whatever was
 * put in. Numbers are clamped, colours and names fall back, oversized lists are cut, and picture
 * paths outside the theme picture folder are dropped. Most tests break one field of a default
 * style and compare the cleaned copy. The last test covers lenient JSON reading, which fills gaps,
 * refuses some broken members and then applies the same cleaning. The picture path test redirects
 * the data directory for its duration.
 */
#include "themes/ThemeStyle.h"

#include "capture/checks/ThemeChecks.h"
#include "platform/Files.h"
#include "support/CheckRowTesting.h"
#include "support/TestSetup.h"
#include "themes/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

namespace ovra {
namespace {

const double nan = std::nan("");
const double inf = std::numeric_limits<double>::infinity();

struct NumberRule {
    const char* field;
    // A pointer to member lets one loop both set the field and read it back from the cleaned copy.
    double ThemeStyle::*member;
    double lower;
    double upper;
};

const NumberRule numberRules[] = {
    {"angle", &ThemeStyle::angle, 0, 360},
    {"dim", &ThemeStyle::dim, 0, 0.9},
    {"tintAmount", &ThemeStyle::tintAmount, 0, 0.8},
    {"vignette", &ThemeStyle::vignette, 0, 1},
    {"titleSize", &ThemeStyle::titleSize, 36, 110},
    {"tracking", &ThemeStyle::tracking, -3, 12},
    {"buttonSize", &ThemeStyle::buttonSize, 0.6, 1.4},
    {"glow", &ThemeStyle::glow, 0, 1},
    {"cardOpacity", &ThemeStyle::cardOpacity, 0, 1},
    {"cardRadius", &ThemeStyle::cardRadius, 0, 60},
};

// Positive infinity also goes to the lower bound, where a plain clamp would give the upper one.
// For angle, 1360 becomes 360 but infinity becomes 0.
TEST(ThemeSanitised, ClampsEveryNumberAndSendsNonFiniteToTheLowerBound)
{
    for (const auto& rule : numberRules) {
        struct Case { double in; double out; };
        double middle = (rule.lower + rule.upper) / 2;
        // Values on or between the bounds must come back exactly, since the comparison has no
        // tolerance: the middle of tracking is 4.5 and stays 4.5.
        const Case cases[] = {{rule.lower - 1000, rule.lower}, {rule.upper + 1000, rule.upper}, {middle, middle},
                              {rule.lower, rule.lower}, {rule.upper, rule.upper}, {nan, rule.lower}, {inf, rule.lower}, {-inf, rule.lower}};
        for (const auto& c : cases) {
            ThemeStyle s;
            s.*rule.member = c.in;
            EXPECT_EQ(s.sanitised().*rule.member, c.out) << rule.field << " " << c.in;
        }
    }
}

TEST(ThemeSanitised, ColoursFallBackToTheirDefaults)
{
    struct ColourRule { std::string ThemeStyle::*member; const char* fallback; };
    const ColourRule rules[] = {
        {&ThemeStyle::color1, "#101216"}, {&ThemeStyle::color2, "#2A1E4A"}, {&ThemeStyle::tint, "#4A6CFF"},
        {&ThemeStyle::text, "#FFFFFF"}, {&ThemeStyle::accent, "#FFFFFF"}, {&ThemeStyle::accentText, "#000000"},
        {&ThemeStyle::cardColor, "#000000"},
    };
    struct Case { const char* in; bool kept; };
    // Accepted text is kept as written, without adding the missing # or trimming the single
    // leading space. The signed rows have six characters that a lenient number parser could
    // accept, yet a sign is not a hex digit.
    const Case cases[] = {{"#12AB9f", true}, {"12AB9f", true}, {" #12AB9f", true}, {"red", false}, {"#12AB9", false},
                          {"+12AB9", false}, {"-00000", false}, {"   #12AB9f  ", false}, {"#12AB9F00", false}, {"", false}};
    for (const auto& rule : rules) {
        for (const auto& c : cases) {
            ThemeStyle s;
            s.*rule.member = c.in;
            EXPECT_EQ(s.sanitised().*rule.member, c.kept ? c.in : rule.fallback) << c.in;
        }
    }
}

TEST(ThemeSanitised, HostileAndForeignInputIsRefusedOrCleaned)
{
    // The same rows must pass in both zones, so no outcome may depend on the local offset. The
    // trace adds the zone to any failure message.
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        testing::pinZone(zone);
        testing::expectRowsPass(ThemeChecks::refusals());
    }
    // The loop ends with New York pinned, so Berlin is set again for whatever runs next.
    testing::pinZone("Europe/Berlin");
}

TEST(ThemeSanitised, NamesThatCanBeDrawnAreKept)
{
    ThemeStyle s;
    s.effect = "aurora";
    s.bundledImage = "lofi";
    s.sound = "asset:my-chime";
    ThemeStyle c = s.sanitised();
    EXPECT_EQ(c.effect, "aurora");
    EXPECT_EQ(c.bundledImage, "lofi");
    EXPECT_EQ(c.sound, "asset:my-chime");
}

TEST(ThemeSanitised, CustomEffectNeedsASourceOfAtMost16000Characters)
{
    struct Case { std::size_t sourceLength; bool kept; };
    // The limit is inclusive, and a source one character over it loses the whole effect instead of
    // being cut. The effect name then falls back to "none", as "custom" would have nothing to
    // draw.
    for (auto [length, kept] : {Case{0, false}, Case{16001, false}, Case{16000, true}, Case{10, true}}) {
        ThemeStyle s;
        s.effect = "custom";
        s.customEffect = CustomEffect{std::string(50, 'n'), std::string(length, 'x'), {}, {}, {}, {}, {}};
        s.customEffect->renderScale = 0.5;
        ThemeStyle c = s.sanitised();
        EXPECT_EQ(c.customEffect.has_value(), kept) << length;
        EXPECT_EQ(c.effect, kept ? "custom" : "none") << length;
        if (kept) {
            EXPECT_EQ(c.customEffect->name, std::string(40, 'n'));
            EXPECT_EQ(c.customEffect->renderScale, std::nullopt);  // the effect's own clean-up ran
        }
    }
}

TEST(ThemeSanitised, KeepsTheFirstSixUsableLayers)
{
    ThemeStyle s;
    // Parentheses make seven copies of one layer; the braces further down make a list of exactly
    // the two layers written there.
    s.layers = std::vector<PictureLayer>(7, PictureLayer{"stars", {}, 1, {}, {}, 1, 1});
    EXPECT_EQ(s.sanitised().layers->size(), 6u);
    s.layers = std::vector<PictureLayer>{PictureLayer{}, PictureLayer{"a/b", {}, 1, {}, {}, 1, 1}};
    // When no layer is usable the member becomes empty, not a list of length zero.
    EXPECT_EQ(s.sanitised().layers, std::nullopt);
}

TEST(ThemeSanitised, NestedRecordsAreCleanedToo)
{
    ThemeStyle s;
    s.placement = CardPlacement{};
    s.placement->col = 30;
    s.grid = CardGrid{};
    s.swipe = SwipeIn{};
    s.swipe->lag = 9;
    s.scene = Scene{};
    // Five props more than the cleaned scene keeps; each is given a kind explicitly before
    // cleaning.
    s.scene->props.resize(45);
    for (auto& p : s.scene->props) {
        p.kind = PropKind::Circle;
    }
    ThemeStyle c = s.sanitised();
    EXPECT_EQ(c.placement->col, 24);
    EXPECT_EQ(c.grid->blocks.size(), 2u);
    EXPECT_EQ(c.swipe->lag, 0.5);
    EXPECT_EQ(c.scene->props.size(), 40u);
    // Cleaning must be stable: a second pass over a cleaned style changes nothing.
    EXPECT_EQ(c.sanitised(), c);
}

// Points the data directory at a temporary folder, so the picture folder can be filled without
// touching the user's own files.
class ThemePicturesFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("ovra-themes-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "ovra" / "ThemeImages");
        // Copied before the variable is overwritten, because the pointer from getenv may not
        // survive setenv. An empty optional records that it was unset, which TearDown restores as
        // unset and not as an empty string.
        old = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        if (old)
            ::setenv("XDG_DATA_HOME", old->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    std::optional<std::string> old;
};

TEST_F(ThemePicturesFolder, ImagePathMustBeAPictureOfTheThemePicturesFolder)
{
    std::string folder = (root / "ovra" / "ThemeImages").string();
    files::writeAtomically(folder + "/A1B2.jpg", "jpeg");
    // The link's own path lies directly in the folder but its target does not, so comparing path
    // text alone would let it through.
    std::filesystem::create_symlink("/etc/passwd", folder + "/link.jpg");
    struct Case { std::string path; bool kept; };
    // A file need not exist yet to be kept, but it must sit directly in the folder: subfolders,
    // parent steps, relative paths and the folder itself are refused.
    const Case cases[] = {
        {folder + "/A1B2.jpg", true},
        {folder + "/not-yet-there.jpg", true},
        {folder + "/link.jpg", false},
        {folder + "/../secret.jpg", false},
        {folder + "/sub/x.jpg", false},
        {folder + "/", false},
        {folder, false},
        {"/etc/passwd", false},
        {"ThemeImages/A1B2.jpg", false},
        {(root / "ovra" / "background-1.jpg").string(), false},
    };
    for (const auto& c : cases) {
        ThemeStyle s;
        s.imagePath = c.path;
        EXPECT_EQ(s.sanitised().imagePath.has_value(), c.kept) << c.path;
    }
}

TEST(ThemeLenient, FillsMissingMembersAndDropsTheFewThatMayBeBroken)
{
    auto lenient = [](const char* text) { return ThemeStyle::lenient(json::Value::parse(text)); };
    EXPECT_EQ(lenient("{}"), ThemeStyle{}.sanitised());
    auto s = lenient(R"({"layout":"diagonal","accent":"#00FF00"})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->layout, std::nullopt);
    EXPECT_EQ(s->accent, "#00FF00");
    struct Case { const char* json; bool reads; };
    // Broken layout and card members are dropped and the rest still reads. A wrong angle, font,
    // crt, grain or scene script makes the whole style unreadable instead.
    const Case cases[] = {
        {R"({"placement":"top"})", true},
        {R"({"placement":{"anchor":"nowhere"}})", true},
        {R"({"grid":[1,2]})", true},
        {R"({"swipe":{"curve":7,"lag":"x"}})", true},
        {R"({"menus":"frosted"})", true},
        {R"({"layout":null})", true},
        {R"({"angle":"90"})", false},
        {R"({"font":"Comic Sans"})", false},
        {R"({"crt":null})", false},
        {R"({"grain":0})", false},
        {R"({"scene":{"script":{}}})", false},
        {R"([])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lenient(c.json).has_value(), c.reads) << c.json;
    // The lenient result is already cleaned, so 500 arrives as 110 without a separate call.
    EXPECT_EQ(lenient(R"({"titleSize":500,"swipe":{"lag":3}})")->titleSize, 110);
    EXPECT_EQ(lenient(R"({"swipe":{"lag":3}})")->swipe->lag, 0.5);
}

} // namespace
} // namespace ovra
