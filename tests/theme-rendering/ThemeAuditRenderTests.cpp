// The audit's off-screen renders, design review and measurement, drawn through fixture renderers
// given to the audit as its renderer: a bare render of one colour and a card of text plus an accent
// rectangle.
#include "../themes/ThemeTesting.h"

#include "platform/OvraClock.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/Scene.h"
#include "themes/SwipeIn.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/views/Leaves.h"
#include "ui/views/Shapes.h"
#include "ui/views/Stacks.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Settings and a log shared with the two drawing functions below. The views are built anew from
// these fields on each call, so a change made between two audits shows in the next render.
struct Fixture {
    Color backdrop = Color::white(0.8);
    bool whiteBand = false;  // a white band across the top of every render, card or not
    bool cardChangesNothing = false;
    bool throwing = false;
    bool movesWithTime = false;  // the backdrop's brightness follows the clock's seconds
    std::vector<SystemTime> seen;  // the clock at each render
};

// Points at the running test's own Fixture from SetUp until TearDown sets it back to null. Both
// view functions dereference it unchecked, so they may run only in between.
Fixture* fixture = nullptr;

// Logs the clock before drawing, so seen gains one entry per call. cardView goes through here once
// too, so bare and card renders each leave one entry, in drawing order.
View backdropView()
{
    Fixture& f = *fixture;
    f.seen.push_back(OvraClock::now());
    Color c = f.backdrop;
    // Brightness steps through five values, 0.3 to 0.7, one per second. Two renders 3 s apart
    // therefore differ: at a second count divisible by 5 the first is 0.3 and the second 0.6.
    if (f.movesWithTime) {
        auto s = std::chrono::duration_cast<std::chrono::seconds>(OvraClock::now().time_since_epoch()).count();
        c = Color::white(0.3 + 0.1 * double(s % 5));
    }
    // Later layers cover earlier ones, so the band has to come after the backdrop colour. It is
    // 300 points tall at full width, and the Spacer below holds it at the top.
    Views layers{ColorView(c)};
    if (f.whiteBand)
        layers.push_back(VStack({Rectangle(Color::white()).frame(std::nullopt, 300), Spacer()}));
    return ZStack(std::move(layers));
}

// Draws the same backdrop as the bare render and puts the title and the accent rectangle over it.
// Comparing the two pictures then leaves just the card's own pixels.
View cardView(const ThemeRendering::Request& r)
{
    // Thrown before the backdrop is drawn, so a failing card render adds nothing to seen. The
    // background callback doesn't look at this flag and goes on working.
    if (fixture->throwing)
        throw std::runtime_error("no overlay");
    if (fixture->cardChangesNothing)
        return backdropView();
    return ZStack({backdropView(), VStack(Spacing(24), {Text("Weekly design review").font(Font::system(72, FontWeight::Bold))
                                                             .foreground(r.theme.text),
                                                         Rectangle(r.theme.accent).frame(240, 64)})});
}

// GoogleTest builds a new object of this class for each test, so what a test changes in f or
// renderer is gone in the next one. The clock override is global and has to be cleared by hand.
class AuditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovra::testing::ensureGuiApplication();
        fixture = &f;
        // The theme is ignored here: what lies behind the card is set through f alone. A test can
        // thus change the theme's animation or scene without altering a pixel of the backdrop.
        renderer.background = [](const OverlayTheme&, bool) { return backdropView(); };
        renderer.overlay = [](const ThemeRendering::Request& r) { return cardView(r); };
        OvraClock::override.reset();
    }
    void TearDown() override
    {
        fixture = nullptr;
        OvraClock::override.reset();
    }

    // White text, a dark blue accent with a white label, no animation, layers or scene.
    static OverlayTheme theme()
    {
        // The parts that lead to further findings or costs are taken out of the named theme, so a
        // test puts back just those it is about.
        OverlayTheme t = OverlayTheme::named("midnight");
        t.text = Color::white();
        t.accent = Color::hex(0x1A3D8F);
        t.accentText = Color::white();
        t.animation.reset();
        t.layers.reset();
        t.scene.reset();
        t.palette.clear();
        t.swipe.reset();
        return t;
    }

    // Joins severity and text into one row, such as "[good] No layout or colour problems found.",
    // so that comparing a row checks both.
    static std::vector<std::string> texts(const std::vector<ThemeAudit::Finding>& findings)
    {
        std::vector<std::string> out;
        for (const auto& finding : findings)
            out.push_back("[" + finding.severity + "] " + finding.text);
        return out;
    }

    static bool has(const std::vector<ThemeAudit::Finding>& findings, const std::string& start)
    {
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        // The words may not merely turn up later in the text.
        return std::any_of(findings.begin(), findings.end(), [&](const auto& f) { return f.text.rfind(start, 0) == 0; });
    }

    Fixture f;
    ThemeRenderer renderer;
};

// In Unix time this is 1,778,307,200: 978,307,200 for the start of 2001 in UTC, plus 800,000,000.
const SystemTime moment = ovra::testing::utc(2026, 5, 9, 6, 13) + 20s;

// The ratio for white on 0.8 grey: the grey's relative luminance is about 0.604, and (1 + 0.05) /
// (0.604 + 0.05) comes to 1.6.
const std::string hardToRead = "[fix] Text is hard to read: in its worst spots it has 1.6:1 contrast with what's behind it "
                               "(needs 3:1 for the title, 4.5:1 for small text). Darken the background (dim, vignette, a "
                               "card) or change the text colour.";

} // namespace

TEST_F(AuditTest, TheInspectionMomentIsEightHundredMillionSecondsAfter2001)
{
    EXPECT_EQ(ThemeAudit::inspectionMoment(), moment);
}

TEST_F(AuditTest, WhiteTextOverEightyPercentGreyIsHardToReadAtOnePointSix)
{
    EXPECT_EQ(texts(ThemeAudit::review(renderer, theme())), std::vector<std::string>{hardToRead});
    // Pixels the card leaves alone never count as text, white as they are.
    f.whiteBand = true;
    // The band has exactly the text's colour but lies in the top 300 points, clear of the centred
    // card. Picking text pixels by colour would take it in; comparing the card with the bare
    // render leaves it out, so the row stays the same.
    EXPECT_EQ(texts(ThemeAudit::review(renderer, theme())), std::vector<std::string>{hardToRead});
    ASSERT_FALSE(f.seen.empty());
    // The log holds the renders of both reviews, bare and card alike. The check for an empty log
    // comes first because all_of is true for an empty range.
    EXPECT_TRUE(std::all_of(f.seen.begin(), f.seen.end(), [](SystemTime t) { return t == moment; }))
        << "every render sees the inspection moment";
}

// Whole lists are compared, so a missing, extra or reordered row fails. The row about no problems
// stands beside good contrast only when there is no accent fix.
TEST_F(AuditTest, ReviewRowsFromTheCardAndTheColours)
{
    struct Case {
        const char* what;
        Color backdrop;
        Color accent, accentText;
        std::vector<std::string> expected;
    };
    Color green = Color::hex(0x3DDC84);
    // White on black is the highest ratio, 21:1. For 0x202020 the luminance is about 0.0144, so
    // 0.0644 / 0.05 gives 1.3. Mid grey comes out near 128 of 255 with a luminance of 0.216: 1.05
    // / 0.266 is 3.9, enough for the title's 3:1 but short of 4.5:1 for small text.
    Case cases[] = {
        {"everything reads well", Color::black(), green, Color::black(),
         {"[good] Text contrast is good (21.0:1 even in its worst spots).", "[good] No layout or colour problems found."}},
        {"a label like its button", Color::black(), green, green,
         {"[good] Text contrast is good (21.0:1 even in its worst spots).",
          "[fix] Join's label has 1.0:1 contrast with the button (needs 4.5:1). Change accentText."}},
        {"Join blends in", Color::black(), Color::hex(0x202020), Color::white(),
         {"[good] Text contrast is good (21.0:1 even in its worst spots).",
          "[fix] Join blends into the background (1.3:1 typically). Pick an accent that stands out from what's behind the "
          "buttons."}},
        {"small text on mid grey", Color::white(0.5), green, Color::black(),
         {"[consider] Small text (details, hints) may be hard to read: 3.9:1 at its worst (4.5:1 is comfortable). A card or a "
          "little more dim would help."}},
    };
    for (const Case& c : cases) {
        f.backdrop = c.backdrop;
        OverlayTheme t = theme();
        t.accent = c.accent;
        t.accentText = c.accentText;
        EXPECT_EQ(texts(ThemeAudit::review(renderer, t)), c.expected) << c.what;
    }
}

TEST_F(AuditTest, PictureChecksRunOnlyForThemesWithMovingOrLayeredArt)
{
    struct Case {
        const char* what;
        Color backdrop;
        std::optional<AnimatedKind> animation;
        bool band;
        // No value means that neither a Flat nor a Murky row may appear.
        std::optional<std::string> picture;
    };
    // The first two cases share a backdrop and differ in the animation alone, which is what turns
    // the check on. The murky picture is a single colour too, yet it must get the Murky row
    // without a Flat one. In the last case the white band adds both spread and a bright area.
    Case cases[] = {
        {"solid, no animation", Color::white(0.8), std::nullopt, false, std::nullopt},
        {"flat", Color::white(0.8), AnimatedKind::Scanlines, false,
         "Flat: most of the picture sits within 0% brightness of itself. Add contrast: a light source, shadowed areas, depth."},
        {"murky", Color::white(0.1), AnimatedKind::Scanlines, false,
         "Murky: even the brightest 0.5% of the picture only reaches 10% brightness (median 10%). Calm comes from slow motion "
         "and few elements, not darkness. Give it a focal light (a highlight near full brightness, or hdr + bloom on a custom "
         "effect) and mid-tones around 15–40%."},
        {"contrast enough", Color::white(0.4), AnimatedKind::Scanlines, true, std::nullopt},
    };
    for (const Case& c : cases) {
        f.backdrop = c.backdrop;
        f.whiteBand = c.band;
        OverlayTheme t = theme();
        t.animation = c.animation;
        std::vector<std::string> got = texts(ThemeAudit::review(renderer, t));
        bool found = c.picture && std::find(got.begin(), got.end(), "[consider] " + *c.picture) != got.end();
        EXPECT_EQ(found, bool(c.picture)) << c.what;
        // Rejects a picture row other than the expected one. The search above would miss that, for
        // example when Flat and Murky both turn up.
        EXPECT_FALSE(std::any_of(got.begin(), got.end(), [&](const std::string& s) {
            return (s.find("Flat:") != std::string::npos || s.find("Murky:") != std::string::npos) &&
                   (!c.picture || s != "[consider] " + *c.picture);
        })) << c.what;
    }
}

TEST_F(AuditTest, AShaderBackgroundThatDoesNotMoveInThreeSecondsIsStatic)
{
    OverlayTheme t = theme();
    t.animation = AnimatedKind::Custom;
    f.backdrop = Color::white(0.4);
    f.whiteBand = true;
    auto findings = ThemeAudit::review(renderer, t);
    EXPECT_TRUE(has(findings, "Static: over 3 seconds almost nothing")) << ThemeAudit::reviewText(findings);
    // The second render is 3 s after the first.
    ASSERT_GE(f.seen.size(), 2u);
    // This relies on the pair of renders that are 3 s apart being the last two the review draws.
    EXPECT_EQ(f.seen.back() - f.seen[f.seen.size() - 2], 3s);

    // The backdrop reads the same clock the audit sets, so the shift between the two renders is
    // enough to make the picture change.
    f.movesWithTime = true;
    EXPECT_FALSE(has(ThemeAudit::review(renderer, t), "Static:"));
    // Scanlines are drawn by the toolkit, not a shader: no static check.
    f.movesWithTime = false;
    t.animation = AnimatedKind::Scanlines;
    EXPECT_FALSE(has(ThemeAudit::review(renderer, t), "Static:"));
}

// The fixture's views draw no props at all, so these rows have to come from the prop data in the
// theme and not from pixels.
TEST_F(AuditTest, PropChecksLookAtTheOverlaysProps)
{
    f.backdrop = Color::white(0.4);
    f.whiteBand = true;
    // x and y are fractions of the screen: 0.5, 0.5 is the middle, where the card sits, and -0.05
    // lies past the left edge.
    auto prop = [](std::string id, double x, double y) {
        Prop p;
        p.id = std::move(id);
        p.kind = PropKind::Circle;
        p.at.x = x;
        p.at.y = y;
        return p;
    };
    OverlayTheme t = theme();
    t.scene = Scene{};
    Prop onText = prop("onText", 0.5, 0.5);
    Prop corner = prop("corner", 0.05, 0.9);
    Prop off = prop("off", -0.05, 0.5);
    // Shares its spot with onText but is shown on the desktop, so it must stay out of the
    // overlay's row. The exact match below would fail if its name were listed as well.
    Prop desktop = prop("desktop", 0.5, 0.5);
    desktop.show = SceneWhere::Desktop;
    t.scene->props = {onText, corner, off, desktop};
    auto findings = ThemeAudit::review(renderer, t);
    std::vector<std::string> got = texts(findings);
    EXPECT_NE(std::find(got.begin(), got.end(),
                        "[consider] These props sit on or right next to the meeting text: onText. Move them toward the edges so "
                        "the card breathes."),
              got.end())
        << ThemeAudit::reviewText(findings);
    EXPECT_NE(std::find(got.begin(), got.end(), "[consider] Partly off screen: off."), got.end());
    EXPECT_FALSE(has(findings, "It's busy"));

    // Busy: more than 8 moving props; dragging and urgency don't move a prop.
    auto moving = [&](std::string id, PropBehaviour::Kind kind) {
        Prop p = prop(std::move(id), 0.1, 0.1);
        p.behaviours = {PropBehaviour{.type = kind}};
        return p;
    };
    t.scene->props.clear();
    // Eight floating props plus a draggable and an urgent one make ten with behaviours, but eight
    // that count as moving. That is right at the limit and not yet busy.
    for (int i = 0; i < 8; ++i)
        t.scene->props.push_back(moving("m" + std::to_string(i), PropBehaviour::Kind::Float));
    t.scene->props.push_back(moving("drag", PropBehaviour::Kind::Draggable));
    t.scene->props.push_back(moving("urgent", PropBehaviour::Kind::Urgency));
    EXPECT_FALSE(has(ThemeAudit::review(renderer, t), "It's busy"));
    // The ninth moving prop crosses the limit. The dust has no behaviours, so it adds to the
    // particles but not to the moving props, and its count of 30.7 is cut to 30, not rounded to
    // 31.
    t.scene->props.push_back(moving("m8", PropBehaviour::Kind::Spin));
    Prop dust;
    dust.id = "dust";
    dust.kind = PropKind::Particles;
    dust.look.count = 30.7;
    t.scene->props.push_back(dust);
    got = texts(ThemeAudit::review(renderer, t));
    EXPECT_NE(std::find(got.begin(), got.end(),
                        "[consider] It's busy: 9 moving props and 30 particles. In the minute before a meeting, calmer reads "
                        "better; let one or two things move."),
              got.end());
}

TEST_F(AuditTest, StrongHuesGroupWithinThirtyDegrees)
{
    f.backdrop = Color::white(0.4);
    f.whiteBand = true;
    // Turns a hue into RGB by 60° sectors. For 200°, h is 3.33 and x is 1 - |1.33 - 1| = 0.67;
    // sector 3 then gives (0, 0.67, 1).
    auto hue = [](double degrees) {
        // Fully saturated and bright, at the hue.
        double h = degrees / 60, x = 1 - std::abs(std::fmod(h, 2) - 1);
        int sector = int(h) % 6;
        double rgb[6][3] = {{1, x, 0}, {x, 1, 0}, {0, 1, x}, {0, x, 1}, {x, 0, 1}, {1, 0, x}};
        return Color::rgb(rgb[sector][0], rgb[sector][1], rgb[sector][2]);
    };
    // Spreads the colours over the three places the check reads: the first hue becomes the accent,
    // so hues must not be empty, the others the palette, and propColours the props' colours.
    auto run = [&](std::vector<double> hues, std::vector<std::string> propColours) {
        OverlayTheme t = theme();
        t.accent = hue(hues[0]);
        for (std::size_t i = 1; i < hues.size(); ++i)
            t.palette.push_back(hue(hues[i]));
        t.scene = Scene{};
        for (std::size_t i = 0; i < propColours.size(); ++i) {
            Prop p;
            p.id = "p" + std::to_string(i);
            p.kind = PropKind::Circle;
            // The corner spot from the prop checks, away from the text and inside the screen.
            p.at = {0.05, 0.9};
            p.look.color = propColours[i];
            t.scene->props.push_back(p);
        }
        // Two characters hold a one-digit count and the space after it, as in "5 ". An empty
        // string means that no hue row was raised.
        for (const auto& finding : ThemeAudit::review(renderer, t))
            if (finding.text.find("different strong hues") != std::string::npos)
                return finding.text.substr(0, 2);
        return std::string();
    };
    // 350° and 10° are one cluster; an unknown colour name is the accent; grey is not strong.
    EXPECT_EQ(run({350, 10, 60, 120, 200}, {"", "nonsense", "#808080"}), "");
    // #FF00FF has a hue of 300°, 50° from its nearest neighbour at 350°, so it opens a fifth group
    // and raises the row. The case above stays at four: 350° with 10°, then 60°, 120° and 200°.
    EXPECT_EQ(run({350, 60, 120, 200}, {"#FF00FF"}), "5 ");
    EXPECT_EQ(run({0, 60, 120, 200}, {"color1", "color2", "accentText"}), "") << "accentText is white";
}

TEST_F(AuditTest, TheClockOverrideIsPutBackOnEveryPath)
{
    OverlayTheme t = theme();
    // An empty frame list ends swipeStrip without a picture. The card is still rendered for it, so
    // the throwing flag reaches this call as well.
    renderer.swipeFrames = [](const SwipeIn&, const Image&, const Image&, const std::vector<double>&, Point) {
        return std::vector<Image>{};
    };
    // Begins once with no override and once with one a day before the inspection moment. Restoring
    // must bring back the caller's value; simply clearing it would fail the second round.
    for (std::optional<SystemTime> before : {std::optional<SystemTime>(), std::optional<SystemTime>(moment - 86400s)}) {
        for (bool throwing : {false, true}) {
            f.throwing = throwing;
            OvraClock::override = before;
            if (throwing)
                EXPECT_THROW(ThemeAudit::review(renderer, t), std::runtime_error);
            else
                EXPECT_FALSE(ThemeAudit::review(renderer, t).empty());
            EXPECT_EQ(OvraClock::override, before) << "review";
            if (throwing)
                EXPECT_THROW(ThemeAudit::textArea(renderer, t), std::runtime_error);
            else
                EXPECT_TRUE(ThemeAudit::textArea(renderer, t));
            EXPECT_EQ(OvraClock::override, before) << "text area";
            if (throwing)
                EXPECT_THROW(ThemeAudit::swipeStrip(renderer, t, std::nullopt), std::runtime_error);
            else
                EXPECT_FALSE(ThemeAudit::swipeStrip(renderer, t, std::nullopt)) << "no frames: no strip";
            EXPECT_EQ(OvraClock::override, before) << "swipe strip";
            // Called without a throw check in both rounds: this theme has no animation or scene to
            // charge, so the failing overlay must not matter here, and an exception would fail the
            // test.
            ThemeAudit::measure(renderer, t);
            EXPECT_EQ(OvraClock::override, before) << "measure";
        }
    }
}

TEST_F(AuditTest, TheTextAreaIsWhereTheCardChangesThePicture)
{
    OverlayTheme t = theme();
    auto area = ThemeAudit::textArea(renderer, t);
    ASSERT_TRUE(area);
    // The accent rectangle (240 × 64) sits below the centre; the title is wider than it.
    EXPECT_GT(area->width, 240);
    EXPECT_LT(area->width, 1440);
    EXPECT_GT(area->height, 64 + 24);
    EXPECT_LT(area->height, 400);
    // The card is centred on a screen of 1440 × 900 points. The vertical tolerance is larger
    // because the title's glyphs don't fill their line evenly above and below.
    EXPECT_NEAR(area->x + area->width / 2, 720, 8);
    EXPECT_NEAR(area->y + area->height / 2, 450, 24);
    EXPECT_EQ(std::fmod(area->x, 4), 0) << "pixels at scale 0.5, doubled into points";
    EXPECT_TRUE(std::all_of(f.seen.begin(), f.seen.end(), [](SystemTime s) { return s == moment; }));

    // An override already set is kept for the renders.
    f.seen.clear();
    // One minute off the inspection moment, so a render that fell back to the audit's own time
    // would show up in the log.
    OvraClock::override = moment - 60s;
    ASSERT_TRUE(ThemeAudit::textArea(renderer, t));
    EXPECT_TRUE(std::all_of(f.seen.begin(), f.seen.end(), [](SystemTime s) { return s == moment - 60s; }));

    // Card and bare render are now the same picture, so there is no changed region to report.
    f.cardChangesNothing = true;
    EXPECT_FALSE(ThemeAudit::textArea(renderer, t));
}

TEST_F(AuditTest, TheSwipeStripShowsFourFramesInAGridOnGrey)
{
    // What one swipeFrames call received. The defaults of the last two fields are the failing
    // values, so the checks below pass only if the callback really saw the expected pixels.
    struct Seen {
        SwipeIn swipe;
        std::vector<double> moments;
        Point origin;
        int backdropWidth = 0;
        bool accentOpaque = false;
        std::uint8_t cornerAlpha = 255;
    };
    std::vector<Seen> seen;
    const Color frameColours[] = {Color::rgb(1, 0, 0), Color::rgb(0, 1, 0), Color::rgb(0, 0, 1), Color::white()};
    renderer.swipeFrames = [&](const SwipeIn& swipe, const Image& backdrop, const Image& content,
                                      const std::vector<double>& moments, Point origin) {
        // The accent rectangle's middle, 20 px below the centre of the 720 × 450 content.
        std::vector<std::uint8_t> layer = content.premultipliedRGBA();
        Seen s{swipe, moments, origin, backdrop.pixelWidth()};
        // Four bytes per pixel in rows of 720, alpha last: this is pixel (10, 10), far from the
        // card.
        s.cornerAlpha = layer[4 * (10 * 720 + 10) + 3];
        // Walks down the middle column from the centre until it meets the accent colour. At full
        // alpha, premultiplied bytes equal the plain colour, so they can be compared exactly.
        for (int y = 225; y < 450 && !s.accentOpaque; ++y) {
            const std::uint8_t* p = &layer[4 * (std::size_t(y) * 720 + 360)];
            s.accentOpaque = p[3] == 255 && p[0] == 0x1A && p[1] == 0x3D && p[2] == 0x8F;
        }
        seen.push_back(s);
        std::vector<Image> frames;
        // One solid frame per moment. The channels are 0 or 1 and alpha is full, so the bytes are
        // exact and already premultiplied, and a colour in the strip tells which frame landed
        // there.
        for (Color c : frameColours) {
            std::vector<std::uint8_t> bytes;
            for (int i = 0; i < backdrop.pixelWidth() * backdrop.pixelHeight(); ++i)
                bytes.insert(bytes.end(), {std::uint8_t(c.red * 255), std::uint8_t(c.green * 255), std::uint8_t(c.blue * 255), 255});
            frames.push_back(*Image::fromPremultipliedRGBA(backdrop.pixelWidth(), backdrop.pixelHeight(), bytes));
        }
        return frames;
    };
    OverlayTheme t = theme();
    auto png = ThemeAudit::swipeStrip(renderer, t, std::nullopt);
    ASSERT_TRUE(png);
    auto strip = Image::decode(*png);
    ASSERT_TRUE(strip);
    // Two frames of 720 × 450 each way with a gap of 6 pixels: 2 × 720 + 6 = 1446 and 2 × 450 + 6
    // = 906.
    EXPECT_EQ(strip->pixelWidth(), 1446);
    EXPECT_EQ(strip->pixelHeight(), 906);
    struct Spot {
        int x, y;
        Color colour;
    };
    Color grey = Color::white(128 / 255.0);
    // The second column starts at 726 and the second row at 456. The frames run row by row, and
    // (1445, 905) is the last pixel of the fourth. The three grey spots lie in the upright gap, in
    // the level gap and where they cross.
    for (Spot s : {Spot{10, 10, frameColours[0]}, Spot{726 + 10, 10, frameColours[1]}, Spot{10, 456 + 10, frameColours[2]},
                   Spot{1445, 905, frameColours[3]}, Spot{722, 100, grey}, Spot{100, 452, grey}, Spot{723, 453, grey}}) {
        Color c = strip->pixel(s.x, s.y);
        EXPECT_NEAR(c.red, s.colour.red, 0.01) << s.x << "," << s.y;
        EXPECT_NEAR(c.green, s.colour.green, 0.01) << s.x << "," << s.y;
        EXPECT_NEAR(c.blue, s.colour.blue, 0.01) << s.x << "," << s.y;
    }
    // One call has to deliver the frames for the four moments together.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].swipe, SwipeIn::slide()) << "slide without a given or a theme's swipe-in";
    EXPECT_EQ(seen[0].moments, (std::vector<double>{0.15, 0.35, 0.6, 0.85}));
    EXPECT_EQ(seen[0].origin, (Point{0.62, 0.3}));
    EXPECT_EQ(seen[0].backdropWidth, 720);
    // The card layer: the card where it differs from the bare render, clear elsewhere.
    EXPECT_TRUE(seen[0].accentOpaque) << "the accent rectangle comes through whole";
    EXPECT_EQ(seen[0].cornerAlpha, 0);

    // The theme's swipe-in, and a given one before it.
    SwipeIn own = SwipeIn::slide();
    // The changed lag makes this differ from slide(); otherwise the comparison couldn't tell the
    // theme's swipe-in from the fallback.
    own.lag = 0.2;
    t.swipe = own;
    ASSERT_TRUE(ThemeAudit::swipeStrip(renderer, t, std::nullopt));
    EXPECT_EQ(seen.back().swipe, own);
    SwipeIn given = SwipeIn::slide();
    given.lag = 0.1;
    // The theme still carries its own swipe-in here, so this shows that the given one wins.
    ASSERT_TRUE(ThemeAudit::swipeStrip(renderer, t, given));
    EXPECT_EQ(seen.back().swipe, given);

    renderer.swipeFrames = nullptr;
    EXPECT_FALSE(ThemeAudit::swipeStrip(renderer, t, std::nullopt)) << "no frames to show";
}

TEST_F(AuditTest, MeasureChargesTheBackgroundByWhereItIsDrawn)
{
    struct Call {
        int kind;
        bool custom;
        double scale;
    };
    std::vector<Call> calls;
    // The lookup with at() throws for a scale other than 0.5 or 1.0, so measuring at an unexpected
    // scale fails the test.
    std::map<double, double> gpuAtScale{{0.5, 1.8}, {1.0, 2.5}};
    renderer.gpuMs = [&](const ThemeRendering::GpuMeasurement& m) -> std::optional<double> {
        calls.push_back({m.kind, m.custom, m.scale});
        return gpuAtScale.at(m.scale);
    };
    bool compiled = false;
    // Captures compiled by reference, so setting it further down changes the answer without a new
    // callback.
    renderer.effectCompiled = [&](const OverlayTheme&) { return compiled; };
    // A number sends the animation to the GPU measurement; no value, as for Scanlines, has it
    // built and timed through animatedLayer instead.
    renderer.shaderKind = [](AnimatedKind kind) -> std::optional<int> {
        if (kind == AnimatedKind::Liquid)
            return 0;
        if (kind == AnimatedKind::Silk)
            return 7;
        return std::nullopt;
    };
    int animatedBuilds = 0;
    renderer.animatedLayer = [&](const OverlayTheme&, AnimatedKind) {
        ++animatedBuilds;
        return ColorView(Color::white(0.5));
    };

    OverlayTheme t = theme();
    EXPECT_EQ(ThemeAudit::measure(renderer, t), ThemeAudit::Cost{}) << "nothing moves, nothing costs";
    EXPECT_TRUE(calls.empty());

    t.animation = AnimatedKind::Silk;
    ThemeAudit::Cost silk = ThemeAudit::measure(renderer, t);
    EXPECT_TRUE(silk.backgroundOnGPU);
    // 1.8 is the table's time for scale 0.5, so the background is charged at half scale.
    EXPECT_EQ(silk.backgroundMs, 1.8);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 7);
    EXPECT_FALSE(calls[0].custom);

    calls.clear();
    t.animation = AnimatedKind::Scanlines;
    ThemeAudit::Cost scanlines = ThemeAudit::measure(renderer, t);
    EXPECT_FALSE(scanlines.backgroundOnGPU);
    EXPECT_GE(scanlines.backgroundMs, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(animatedBuilds, 1 + 6) << "a warm-up and six timed frames";

    t.animation = AnimatedKind::Custom;
    t.customEffect = CustomEffect{.name = "waves", .source = "x", .renderScale = 1.0};
    // Until the effect has compiled, Liquid's kind 0 is measured in its place. The single call and
    // the single note show that the effect's own render scale isn't tried yet.
    ThemeAudit::Cost waiting = ThemeAudit::measure(renderer, t);
    EXPECT_TRUE(waiting.backgroundOnGPU);
    EXPECT_EQ(waiting.backgroundMs, 1.8);
    EXPECT_EQ(waiting.notes, std::vector<std::string>{"The custom effect hasn't passed its check yet, so Liquid stands in."});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 0);
    EXPECT_FALSE(calls[0].custom);

    calls.clear();
    compiled = true;
    ThemeAudit::Cost ready = ThemeAudit::measure(renderer, t);
    EXPECT_EQ(ready.backgroundMs, 1.8);
    // 2.50 ms exceeds the GPU budget of 2.0. The settling scale fits 0.5 × sqrt(2.0 / 1.8) =
    // 0.527, worked out from the time at half scale and printed as 0.53.
    EXPECT_EQ(ready.notes, std::vector<std::string>{"At renderScale 1.00 the effect costs 2.50 ms a frame on the GPU, too heavy "
                                                    "to reach here: Ovra will settle around 0.53."});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].custom && calls[1].custom);
    EXPECT_EQ(calls[1].scale, 1.0);

    // No device: no cost and no note at the render scale.
    renderer.gpuMs = [](const ThemeRendering::GpuMeasurement&) { return std::optional<double>(); };
    ThemeAudit::Cost noDevice = ThemeAudit::measure(renderer, t);
    EXPECT_EQ(noDevice.backgroundMs, 0);
    EXPECT_TRUE(noDevice.backgroundOnGPU);
    EXPECT_TRUE(noDevice.notes.empty());
    t.customEffect->renderScale = 0.5;
    renderer.gpuMs = [&](const ThemeRendering::GpuMeasurement& m) -> std::optional<double> {
        calls.push_back({m.kind, m.custom, m.scale});
        return 1.0;
    };
    calls.clear();
    EXPECT_TRUE(ThemeAudit::measure(renderer, t).notes.empty()) << "render scale 0.5 is the measured one";
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AuditTest, MeasureChargesTheFirstFortyOverlayPropsAndTheScript)
{
    int sceneBuilds = 0;
    std::vector<std::size_t> propsDrawn;
    renderer.sceneLayer = [&](const OverlayTheme&, const Scene& scene, bool animate) {
        EXPECT_FALSE(animate);
        ++sceneBuilds;
        propsDrawn.push_back(scene.props.size());
        return ColorView(Color::white(0.5));
    };
    std::vector<double> ticks;
    // The times run down from 20 to 1. Sorted, index 10 holds 11; unsorted it would hold 10, and
    // the mean would be 10.5, so the expected 11 tells the three apart.
    for (int i = 0; i < 20; ++i)
        ticks.push_back(20 - i);
    renderer.scriptTicks = [&](const SceneScript&) { return std::optional<std::vector<double>>(ticks); };

    OverlayTheme t = theme();
    t.scene = Scene{};
    for (int i = 0; i < 45; ++i) {
        Prop p;
        p.id = "p" + std::to_string(i);
        // One symbol among the circles gives the list an entry with a higher model charge, 0.25
        // against 0.05.
        p.kind = i == 7 ? PropKind::Symbol : PropKind::Circle;
        t.scene->props.push_back(p);
    }
    Prop desktop;
    desktop.id = "desktop";
    desktop.kind = PropKind::Particles;
    desktop.look.count = 400;
    desktop.show = SceneWhere::Desktop;
    // Put at the front on purpose: if desktop props were dropped only after the cut to forty, this
    // one would use up a place and the list would hold 39.
    t.scene->props.insert(t.scene->props.begin(), desktop);
    t.scene->script = SceneScript{"function onTick() {}"};

    ThemeAudit::Cost cost = ThemeAudit::measure(renderer, t);
    ASSERT_EQ(cost.perProp.size(), 40u);
    EXPECT_TRUE(cost.estimated);
    double sum = 0;
    for (std::size_t i = 0; i < cost.perProp.size(); ++i) {
        const auto& entry = cost.perProp[i];
        EXPECT_NE(entry.id, "desktop");
        // The model's charge is the floor of an entry, whatever time was measured on the machine
        // running the test.
        EXPECT_GE(entry.ms, entry.id == "p7" ? 0.25 : 0.05) << entry.id;
        if (i)
            EXPECT_LE(entry.ms, cost.perProp[i - 1].ms) << "costliest first";
        sum += entry.ms;
    }
    // The total holds at least 0.3 ms beyond the single entries; the 1e-9 takes up rounding in the
    // sum.
    EXPECT_GE(cost.propsMs, sum + 0.3 - 1e-9);
    // Forty props one by one (a warm-up and 3 frames each), then the whole overlay (a warm-up and 6).
    EXPECT_EQ(sceneBuilds, 40 * 4 + 7);
    // The single-prop scenes come first and the whole scene last. The cut to forty limits the list
    // of entries, not what is drawn together.
    EXPECT_EQ(propsDrawn.back(), 45u) << "the whole overlay scene draws every prop";
    EXPECT_EQ(propsDrawn.front(), 1u);
    EXPECT_EQ(cost.scriptMs, 11) << "the element at index 10 of the sorted times";

    renderer.scriptTicks = [](const SceneScript&) { return std::optional<std::vector<double>>(); };
    EXPECT_EQ(ThemeAudit::measure(renderer, t).scriptMs, 0) << "a script that can't start costs nothing";
}
