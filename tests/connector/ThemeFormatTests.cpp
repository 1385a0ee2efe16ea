// The theme format guide: its shape and the lists generated from the value sets.
#include "ConnectorTesting.h"

#include "themes/OverlaySounds.h"
#include "themes/SwipeIn.h"

#include <sstream>

namespace ovra::testing {
namespace {

// Splits text at its newlines, which are dropped. A last line without a newline still counts, so
// 105 newlines with text after them give 106 lines. Line n of the guide is at index n - 1.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

TEST(ThemeFormat, ShapeOfTheGuide)
{
    std::string guide = OvraConnector::themeFormat();
    // The tests below address the guide by line number. Adding or removing a line means changing
    // this count, the heading numbers and the numbers in GeneratedLists from that point on.
    EXPECT_EQ(std::count(guide.begin(), guide.end(), '\n'), 105);
    EXPECT_TRUE(guide.starts_with("Theme settings. Colours are \"#RRGGBB\"."));
    EXPECT_TRUE(guide.ends_with("color1/color2."));
    // A second call must give the same text, so nothing may pile up or vary between calls.
    EXPECT_EQ(guide, OvraConnector::themeFormat());
    auto l = lines(guide);
    // Headings are counted from 1, so the line before one is at index heading - 2: for heading 3
    // that is l[1], the second line.
    for (int heading : {3, 34, 42, 47, 51, 54, 82, 86})
        EXPECT_TRUE(l[heading - 2].empty()) << "a blank line before line " << heading;
    EXPECT_EQ(l[2], "BACKGROUND");
    EXPECT_EQ(l[85], "MOTION & SOUND");
}

TEST(ThemeFormat, GeneratedLists)
{
    auto l = lines(OvraConnector::themeFormat());
    struct Case {
        // Counted from 1, as an editor shows it; the check below subtracts one.
        int line;
        // Only the start of the line, leading spaces included. The prose after it can change
        // freely, but a value added to a list, removed from it or moved within it fails the case
        // until the text here follows.
        std::string text;
    } cases[] = {
        {4, "background: blur | solid | gradient | image — "},
        {12, "effect: none | aurora | starfield | scanlines | rain | synthwave | fog | liquid | silk | nebula | ink | custom"},
        {36, "font, countdownFont: standard (System), rounded (System Rounded), serif (System Serif), mono (System Mono), "
             "instrument (Instrument Serif), fraunces (Fraunces), grotesk (Space Grotesk), jetbrains (JetBrains Mono), "
             "terminal (VT323 (terminal)), outfit (Outfit), pingfang (PingFang (Chinese)), hiragino (Hiragino Sans "
             "(Japanese)), mincho (Hiragino Mincho (Japanese serif))"},
        {37, "weight: thin | light | regular | medium | semibold | bold | heavy | black — title weight"},
        {44, "shape: pill | rounded | square; secondary: soft | outline | ghost (Snooze/Dismiss look)"},
        {48, "menus: solid | glass — "},
        {52, "card: none | glass | solid; cardColor"},
        {55, "layout: classic | shell | editorial | horizon | sky | breath | mission | nowPlaying | poster | invitation | observatory | scroll | grid — "},
        {65, "  sits on its grid point: topLeading | top | topTrailing | leading | center | trailing | bottomLeading | bottom | bottomTrailing. Blocks"},
        {70, "  col, row, anchor: where the Classic card sits. width: 6–24 columns (Classic). align: leading | center | trailing (Classic)."},
        {72, "  parts: the parts shown, in order (countdown | title | details | buttons | stillOn | hints); "},
        {78, "  part: one of the parts above (each at most once, up to 12 blocks;"},
        {87, "entrance: rise | bloom | drift | drop | typewriter — "},
        {89, "  out, and also plays when the menu opens from the keyboard). A preset name — slide, curtain, iris, zoom, focus, hinge, blinds, drop"},
        {91, "  { \"backdrop\": FRAME, \"content\": FRAME, \"mask\": MASK, \"curve\": easeOut | linear | easeInOut | late, "},
        {94, "    \"rotateX\", \"rotateY\": −40–40°, \"rotate\": −20–20°, \"blur\": 0–24, \"pivot\": center | top | bottom | left | right }"},
        {95, "  MASK is which part of the screen shows as it comes in: { \"kind\": none | wipe | iris | blinds | diagonal,"},
        {96, "    \"edge\": top | bottom | left | right (wipe), \"from\": cursor | top | center | bottom (iris;"},
        {102, "sound: Chime | Bells | Doorbell | Marimba | Harp | Crystal | Singing bowl | Neon arp | Terminal | Shimmer | "
              "Rhodes | Page bell | Arcade | Beacon | Glass | Hero | Submarine | Ping | Purr | Funk | Blow | Pop | Tink — "
              "plays if the user picked \"Theme's sound\""},
    };
    // The message prints the line actually found, so a guide that has shifted by a line is easy to
    // tell from a list that has changed.
    for (const Case& c : cases)
        EXPECT_TRUE(l[c.line - 1].starts_with(c.text)) << "line " << c.line << ": " << l[c.line - 1];
}

TEST(ThemeFormat, TheToolAnswersTheGuide)
{
    json::Value result = OvraConnector::call("get_theme_format", json::Value::object());
    // The tool must hand out the guide unaltered as its first content entry.
    EXPECT_EQ(result["content"][0]["text"], OvraConnector::themeFormat());
    // Success is shown by the absence of isError, not by a false value.
    EXPECT_FALSE(result.contains("isError"));
}

} // namespace
} // namespace ovra::testing
