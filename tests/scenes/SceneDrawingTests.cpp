/*
 * Draws scenes into images in memory and checks their pixels, along with the colour, urgency,
 * ordering and grouping rules behind the drawing. The earlier tests send props through a
 * SceneSimulation, capture a SceneFrame from it at a chosen time and paint that on a Canvas. The
 * later ones fill the frame's items by hand, which skips the simulation and sets scale, turn and
 * position directly. At one pixel a point, the coordinates in the checks are also pixel positions.
 */
#include "platform/PictureDecoder.h"
#include "scenes/SceneAvoidKey.h"
#include "scenes/SceneDrawing.h"
#include "scenes/SceneOrder.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/QtBridge.h"

#include "SceneFixtures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ovra;
using namespace ovra::testing;
using Kind = PropBehaviour::Kind;
using Trigger = PropReaction::Trigger;
using Action = PropReaction::Action;

namespace {

// Accent, accent text and text are three different colours, so a mix-up between them shows in a
// pixel.
OverlayTheme darkTextTheme()
{
    OverlayTheme theme;
    theme.accent = Color::rgb(1, 0, 0);
    theme.accentText = Color::rgb(0, 0, 1);
    theme.text = Color::black();
    return theme;
}

// The shapes canvas of the simulation at `now`, 400 × 300 points at one pixel a point.
QImage drawShapes(SceneSimulation& sim, const OverlayTheme& theme, SystemTime now, double urgency = 0)
{
    // Props are placed by fractions of this size, so it has to be set before the capture: 0.5, 0.5
    // lands at (200, 150).
    sim.size = {400, 300};
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Without the fill, the checks for zero alpha would read
    // leftover memory.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is handed back.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Canvas canvas(painter, {400, 300});
        SceneDrawing::drawShapes(canvas, SceneFrame::capture(sim, theme, now, urgency, SceneOrder::Group::Canvas), theme);
    }
    return image;
}

// Rounds down to the pixel that contains the point. The point must lie inside the image, as QImage
// gives no usable value outside it.
int alphaAt(const QImage& image, double x, double y) { return qAlpha(image.pixel(int(std::floor(x)), int(std::floor(y)))); }

// Even the faintest antialiased pixel makes an image count as not blank.
bool blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

// The values fit a square over the last minute, (1 − 30/60)² = 0.25 at 30 seconds, and then a
// straight fall from 1 to 0.25 over six seconds: 1 − 0.75 × 4/6 = 0.5 at four seconds past the
// start.
TEST(SceneDrawing, UrgencyRisesToTheStartThenSettlesAtAQuarter)
{
    struct Case {
        double secondsLeft;
        double value;
    } cases[] = {{90, 0}, {60, 0}, {30, 0.25}, {0, 1}, {-4, 0.5}, {-6, 0.25}, {-600, 0.25}};
    for (const Case& c : cases)
        EXPECT_NEAR(SceneDrawing::urgencyValue(at(t0 + c.secondsLeft), at(t0)), c.value, 1e-6) << c.secondsLeft;
    // Without a start time there is nothing to count down to, so the urgency is 0.
    EXPECT_EQ(SceneDrawing::urgencyValue(std::nullopt, at(t0)), 0);
}

// Hex colours may lack the # and have spaces around them, but need six digits. A palette index
// past the end, a short hex and a CSS name such as teal end up as the accent.
TEST(SceneDrawing, ColourNamesFallBackToTheAccent)
{
    OverlayTheme theme = darkTextTheme();
    theme.palette = {Color::rgb(0, 1, 0)};
    struct Case {
        std::string name;
        Color color;
    } cases[] = {
        {"accent", theme.accent},
        {"accentText", theme.accentText},
        {"text", theme.text},
        {"color1", Color::rgb(0, 1, 0)},
        {"color2", theme.accent},  // a one-colour palette
        {"#336699", *Color::fromHex("#336699")},
        {" 336699 ", *Color::fromHex("336699")},
        {"#3366", theme.accent},
        {"teal", theme.accent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SceneDrawing::resolvedColor(c.name, theme), c.color) << c.name;
}

TEST(SceneDrawing, BurstDotsSpreadAndFadeOverOneSecond)
{
    Prop p = circle("p", 0.5, 0.5, 40);
    p.look.opacity = 0;  // the burst still shows
    SceneSimulation sim(sceneOf({p}), at(t0));
    // The pixel checks need the prop exactly at its place, so parallax is switched off here and in
    // the other tests that measure positions.
    sim.parallax = false;
    // Setting the state directly starts the burst at a known time, without a click or a reaction.
    sim.states["p"].burstAt = at(t0);
    OverlayTheme theme = darkTextTheme();

    // Half-way: dots 0.6 × 40 + (1 − 0.5³) × 120 = 129 points out, radius 2, at half opacity.
    QImage half = drawShapes(sim, theme, at(t0 + 0.5));
    EXPECT_NEAR(alphaAt(half, 200 + 129, 150), 128, 20);
    EXPECT_NEAR(alphaAt(half, 200 - 129, 150), 128, 20);  // the dot at half a turn
    EXPECT_EQ(alphaAt(half, 200, 150), 0);  // the shape itself is invisible
    // Nothing is drawn further in than the dots, so the burst is a ring of separate dots and not a
    // growing disc.
    EXPECT_EQ(alphaAt(half, 200 + 110, 150), 0);

    // Near the end they reach 0.6 × size + 120.
    QImage late = drawShapes(sim, theme, at(t0 + 0.9));
    // At 0.9 s the distance is 24 + (1 − 0.1³) × 120 = 143.88, and the point checked, 143.6 out,
    // lies within the dot there. At exactly one second the burst is over.
    EXPECT_GT(alphaAt(late, 200 + 144 - 0.4, 150), 0);
    EXPECT_TRUE(blank(drawShapes(sim, theme, at(t0 + 1))));
    // A hidden prop draws no burst.
    sim.states["p"].visible = false;
    EXPECT_TRUE(blank(drawShapes(sim, theme, at(t0 + 0.5))));
}

TEST(SceneDrawing, TheBubbleSitsAboveThePropAndFadesAtTheEnd)
{
    Prop p = circle("p", 0.5, 0.7, 40);  // centre (200, 210), top edge at 190
    p.look.opacity = 0;
    SceneSimulation sim(sceneOf({p}), at(t0));
    sim.parallax = false;
    // The words are stamped with the time they were said, and the bubble's life is counted from
    // that stamp.
    sim.states["p"].say = SceneSimulation::Said{"Hi", at(t0)};

    OverlayTheme dark = darkTextTheme();  // dark text: a black bubble with white words
    QImage shown = drawShapes(sim, dark, at(t0 + 1));
    // 0.85 × 255 is about 217, and the white bubble's 0.92 × 255 about 235. The prop itself is
    // invisible, so the alpha comes from the bubble alone.
    EXPECT_NEAR(alphaAt(shown, 200, 190 - 17), 217, 3);  // 0.85, just inside the lower edge
    EXPECT_EQ(alphaAt(shown, 200, 190 - 15), 0);         // the edge lies 16 points above the top
    EXPECT_EQ(qRed(shown.pixel(200, 190 - 17)), 0);

    OverlayTheme light = dark;
    light.text = Color::white();
    QImage white = drawShapes(sim, light, at(t0 + 1));
    EXPECT_NEAR(alphaAt(white, 200, 190 - 17), 235, 3);  // white at 0.92

    // The last third of a second fades it: half-way through the fade it is at half opacity.
    QImage fading = drawShapes(sim, dark, at(t0 + 2.8 - 1.0 / 6));
    EXPECT_NEAR(alphaAt(fading, 200, 190 - 17), 108, 4);
    EXPECT_TRUE(blank(drawShapes(sim, dark, at(t0 + 2.8))));
}

TEST(SceneDrawing, GlowIsCappedAtOne)
{
    Prop urgent = circle("p", 0.5, 0.5, 40);
    urgent.look.glow = 0.8;
    // The amount of 0 keeps the shape at its size. Otherwise the image could not equal the one of
    // the prop without a behaviour.
    urgent.behaviours = {behaviour(Kind::Urgency, 0)};  // no growth, only the glow boost
    Prop full = urgent;
    full.look.glow = 1;
    full.behaviours.clear();
    Prop plain = urgent;
    plain.behaviours.clear();
    OverlayTheme theme = darkTextTheme();

    auto render = [&](const Prop& p, double urgency) {
        SceneSimulation sim(sceneOf({p}), at(t0));
        sim.parallax = false;
        return drawShapes(sim, theme, at(t0), urgency);
    };
    QImage capped = render(urgent, 1);
    // The boost on top of 0.8 would pass 1, so the capped image has to match a plain glow of 1
    // pixel for pixel.
    EXPECT_EQ(capped, render(full, 0));
    QImage weaker = render(plain, 1);
    // The same glow of 0.8 without the behaviour must look different. Otherwise the equality above
    // would also hold if the boost did nothing.
    EXPECT_NE(capped, weaker);
    // The shadow reaches well past the shape: 20 points out plus about one deviation (18).
    EXPECT_GT(alphaAt(capped, 200 + 20 + 16, 150), alphaAt(weaker, 200 + 20 + 16, 150));
    EXPECT_GT(alphaAt(capped, 200 + 20 + 16, 150), 10);
    SceneSimulation sim(sceneOf({urgent}), at(t0));
    // Reads the captured number as well, since two images could match through rounding.
    EXPECT_DOUBLE_EQ(SceneFrame::capture(sim, theme, at(t0), 1, SceneOrder::Group::Canvas).items[0].glow, 1);
}

TEST(SceneDrawing, ShapesAreDrawnInTheirResolvedColour)
{
    OverlayTheme theme = darkTextTheme();
    theme.palette = {Color::rgb(0, 1, 0)};
    struct Case {
        std::string color;
        QRgb expected;
    } cases[] = {{"color1", qRgb(0, 255, 0)}, {"color2", qRgb(255, 0, 0)}, {"nope", qRgb(255, 0, 0)}, {"#0000FF", qRgb(0, 0, 255)}};
    for (const Case& c : cases) {
        Prop p = circle("p", 0.5, 0.5, 40);
        p.kind = PropKind::Rect;
        p.look.color = c.color;
        SceneSimulation sim(sceneOf({p}), at(t0));
        sim.parallax = false;
        QImage image = drawShapes(sim, theme, at(t0));
        // The centre lies far from the antialiased edge, so its colour is unmixed. Setting the
        // alpha bits makes it comparable with qRgb, which gives full alpha.
        EXPECT_EQ(image.pixel(200, 150) | 0xff000000, c.expected) << c.color;
    }
}

// Negative and non-finite counts draw nothing, so infinity is not cut down to the maximum as 1000
// is.
TEST(SceneDrawing, ParticleCountsOutsideTheBudgetAreHeldBack)
{
    OverlayTheme theme = darkTextTheme();
    auto render = [&](double count) {
        Prop p = circle("field", 0.5, 0.5, 6);
        p.kind = PropKind::Particles;
        p.look.count = count;
        SceneSimulation sim(sceneOf({p}), at(t0));
        return drawShapes(sim, theme, at(t0));
    };
    EXPECT_TRUE(blank(render(-5)));
    EXPECT_TRUE(blank(render(std::nan(""))));
    EXPECT_TRUE(blank(render(INFINITY)));
    EXPECT_FALSE(blank(render(20)));
    // Equal images need the dots to fall in the same places on every run for the same scene and
    // time. The pair 399 and 400 shows that the limit isn't lower than 400.
    EXPECT_EQ(render(1000), render(400));
    EXPECT_NE(render(399), render(400));
}

TEST(SceneDrawing, PathsThatDontParseDrawNothingButKeepTheirBurst)
{
    Prop p = circle("p", 0.5, 0.5, 40);
    p.kind = PropKind::Path;
    // X is no path command, so the whole path is given up, including the valid move before it.
    p.look.d = "M0 0 X";
    SceneSimulation sim(sceneOf({p}), at(t0));
    sim.parallax = false;
    OverlayTheme theme = darkTextTheme();
    EXPECT_TRUE(blank(drawShapes(sim, theme, at(t0))));
    sim.states["p"].burstAt = at(t0);
    EXPECT_FALSE(blank(drawShapes(sim, theme, at(t0 + 0.5))));

    // The scene is changed in the running simulation, and the next capture takes up the new path.
    // Its −1 to 1 square fills the prop's 40 points, from 180 to 220 across.
    sim.scene.props[0].look.d = "M-1 -1 L1 -1 L1 1 L-1 1 Z";
    sim.states["p"].burstAt.reset();
    QImage square = drawShapes(sim, theme, at(t0));
    // This point near the corner is about 27 from the centre, outside a circle of radius 20, so it
    // shows that the path was drawn and not a round shape.
    EXPECT_EQ(alphaAt(square, 200 - 19, 150 - 19), 255);
    EXPECT_EQ(alphaAt(square, 200 - 21, 150), 0);
}

TEST(SceneOrder, PicturesThatCanMoveAreDrawnEveryFrame)
{
    // Each case starts from a fresh still picture and changes one thing, so the expected group
    // follows from that change.
    auto picture = [] {
        Prop p = circle("pic", 0.5, 0.5);
        p.kind = PropKind::Image;
        p.look.image = "x";
        return p;
    };
    struct Case {
        std::string what;
        Prop prop;
        SceneOrder::Group group;
    } cases[] = {
        {"plain", picture(), SceneOrder::Group::StillPictures},
        {"hide, show, say, sound", [&] {
             // These four reactions leave the picture where it is, so it can stay with the still
             // ones. A spring moves it, and one such reaction is enough to change its group.
             Prop p = picture();
             p.reactions = {reaction(Trigger::Click, Action::Hide), reaction(Trigger::Click, Action::Show),
                            reaction(Trigger::Click, Action::Say), reaction(Trigger::Click, Action::Sound)};
             return p;
         }(), SceneOrder::Group::StillPictures},
        {"spring", [&] {
             Prop p = picture();
             p.reactions = {reaction(Trigger::Click, Action::Spring)};
             return p;
         }(), SceneOrder::Group::MovingPictures},
        {"behaviour", [&] {
             Prop p = picture();
             p.behaviours = {behaviour(Kind::Breathe)};
             return p;
         }(), SceneOrder::Group::MovingPictures},
        {"frames", [&] {
             Prop p = picture();
             p.look.frames = std::vector<std::string>{"a", "b"};
             return p;
         }(), SceneOrder::Group::MovingPictures},
        {"circle", circle("c", 0, 0), SceneOrder::Group::Canvas},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SceneOrder::groupOf(c.prop), c.group) << c.what;

    // The moving prop is taken from the table by index, so the spring case has to stay third.
    Prop still = picture(), moving = cases[2].prop, shape = circle("c", 0, 0, 10, 0);
    still.at.depth = 0.9;
    moving.at.depth = 0.1;
    // The props are stored in the opposite of the expected order, so returning them unsorted would
    // fail: the still picture comes first, then the moving one, then the shape.
    std::vector<Prop> props{shape, moving, still};
    EXPECT_EQ(SceneOrder::drawing(props), (std::vector<std::size_t>{2, 1, 0}));
}

TEST(SceneAvoidKey, UnitesWhatIsPublishedAndComparesWithATolerance)
{
    // A published value may be a Rect or an optional one. Empty optionals add nothing, and with no
    // rectangle at all the result is empty.
    std::vector<std::any> none{std::any(std::optional<Rect>{})};
    EXPECT_EQ(SceneAvoidKey::combined(none), std::nullopt);
    EXPECT_EQ(SceneAvoidKey::combined({}), std::nullopt);
    std::vector<std::any> parts{std::any(Rect{100, 100, 50, 50}), std::any(std::optional<Rect>{}),
                                std::any(Rect{300, 120, 10, 100})};
    // The two rectangles span 100 to 310 across and 100 to 220 down, which gives 210 × 120.
    EXPECT_EQ(SceneAvoidKey::combined(parts), (Rect{100, 100, 210, 120}));

    // Each difference must stay below the tolerance of 12: 11.9 is close and 12 is not, for a
    // position as for a height. Two missing rectangles are close, while one missing and one
    // present are not.
    struct Case {
        std::optional<Rect> a, b;
        bool close;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {Rect{0, 0, 10, 10}, std::nullopt, false},
        {std::nullopt, Rect{0, 0, 10, 10}, false},
        {Rect{0, 0, 100, 100}, Rect{11.9, 0, 100, 100}, true},
        {Rect{0, 0, 100, 100}, Rect{12, 0, 100, 100}, false},
        {Rect{0, 0, 100, 100}, Rect{0, 0, 100, 112}, false},
        {Rect{0, 0, 100, 100}, Rect{-5, -5, 110, 110}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SceneAvoidKey::close(c.a, c.b, 12), c.close);
}

TEST(SceneDrawing, EmojiDrawInColour)
{
    Prop cat = circle("cat", 0.5, 0.5, 120);
    cat.kind = PropKind::Emoji;
    cat.look.text = "\xF0\x9F\x90\xB1";  // U+1F431, a cat face
    SceneSimulation sim(sceneOf({cat}), at(t0));
    sim.parallax = false;
    QImage image = drawShapes(sim, darkTextTheme(), at(t0));
    // A colour face has saturated pixels; a monochrome fallback glyph only greys.
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y);
            // The spread between the strongest and weakest channel is near 0 for greys and large
            // for vivid colours. Mostly transparent pixels are skipped, as they belong to the
            // glyph's rim.
            if (qAlpha(p) > 200 && std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 80)
                ++coloured;
        }
    EXPECT_GT(coloured, 500);
}

namespace {

// A picture of two halves, left and right, as a decoder gives it (premultiplied RGBA).
std::shared_ptr<const DecodedPicture> halves(int width, int height, QRgb left, QRgb right)
{
    // The bytes are written one by one in the order red, green, blue, alpha, so the layout doesn't
    // depend on the machine's byte order. With alpha at 255, premultiplied and plain values are
    // the same.
    auto bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::size_t(width) * std::size_t(height) * 4]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            QRgb c = x < width / 2 ? left : right;
            std::uint8_t* p = bytes.get() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            p[0] = std::uint8_t(qRed(c));
            p[1] = std::uint8_t(qGreen(c));
            p[2] = std::uint8_t(qBlue(c));
            p[3] = 255;
        }
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = width;
    picture->height = height;
    picture->bytesPerRow = width * 4;
    // This pointer shares ownership with the array's own, so the array lives as long as the
    // picture does and is still freed as an array.
    picture->pixels = std::shared_ptr<const std::uint8_t>(bytes, bytes.get());
    return picture;
}

// The frame must have been given the size 400 × 300 by the caller. The painter's scale turns
// points into pixels, so the same frame can be drawn at one or two pixels a point.
QImage drawnFrame(const SceneFrame& frame, bool pictures, double pixelScale = 1)
{
    QImage image(int(400 * pixelScale), int(300 * pixelScale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(pixelScale, pixelScale);
        Canvas canvas(painter, {400, 300});
        if (pictures)
            SceneDrawing::drawPictures(canvas, frame);
        else
            SceneDrawing::drawShapes(canvas, frame, darkTextTheme());
    }
    return image;
}

} // namespace

// Pictures far larger than they show land at their own place and size, each its own picture even
// at the same size, stretched by scale and breath, at one and two pixels a point.
TEST(SceneDrawing, PicturesShowTheirOwnPixelsAtTheirSize)
{
    // Both pictures have the same dimensions, so anything kept by size alone would show one in
    // place of the other.
    auto warm = halves(1600, 800, qRgb(255, 0, 0), qRgb(0, 0, 255));
    auto cool = halves(1600, 800, qRgb(0, 255, 0), qRgb(255, 255, 0));
    for (double pixelScale : {1.0, 2.0}) {
        SceneFrame frame;
        frame.size = {400, 300};
        for (auto [picture, y] : {std::pair{warm, 80.0}, {cool, 220.0}}) {
            SceneFrame::Item item;
            item.kind = PropKind::Image;
            item.look.size = 100;  // shown 200 × 100, then stretched to 220 × 107.8
            item.picture = picture;
            item.position = {200, y};
            item.scale = 1.1;
            // Scale acts on both sides and breath on the height alone: 200 × 1.1 = 220 and 100 ×
            // 1.1 × 0.98 = 107.8.
            item.breath = 0.98;
            frame.items.push_back(item);
        }
        QImage image = drawnFrame(frame, true, pixelScale);
        auto at = [&](double x, double y) { return image.pixel(int(x * pixelScale), int(y * pixelScale)) | 0xFF000000; };
        auto alpha = [&](double x, double y) { return qAlpha(image.pixel(int(x * pixelScale), int(y * pixelScale))); };
        for (auto [y, left, right] : {std::tuple{80.0, qRgb(255, 0, 0), qRgb(0, 0, 255)}, {220.0, qRgb(0, 255, 0), qRgb(255, 255, 0)}}) {
            // This point is 105 left of the centre, beyond the 100 an unscaled picture would
            // reach, so it also proves the stretch.
            EXPECT_EQ(at(95, y), left) << pixelScale;
            EXPECT_EQ(at(305, y), right) << pixelScale;
            EXPECT_EQ(at(200 - 40, y - 50), left) << pixelScale;
            EXPECT_EQ(alpha(200 - 113, y), 0) << pixelScale;  // 110 from the centre either way
            EXPECT_EQ(alpha(200 + 113, y), 0) << pixelScale;
            EXPECT_EQ(alpha(200, y - 57), 0) << pixelScale;  // 53.9 up and down
            EXPECT_EQ(alpha(200, y + 57), 0) << pixelScale;
            EXPECT_EQ(alpha(200, y + 51), 255) << pixelScale;
        }
    }
}

// What a frame draws lies within its extent, however its props fall on the extent's grid: upright
// props and pictures are bounded by their own boxes (strokes, wide paths, words, a picture standing
// on its bottom edge and breathing), turned ones by the circle they turn within.
TEST(SceneDrawing, DrawingStaysWithinTheExtent)
{
    auto prop = [](PropKind kind, double size) {
        SceneFrame::Item item;
        item.kind = kind;
        item.look.size = size;
        item.color = Color::white();
        return item;
    };
    SceneFrame::Item ring = prop(PropKind::Ellipse, 50);
    ring.look.aspect = 1.6;
    ring.look.stroke = 6;
    SceneFrame::Item star = prop(PropKind::Path, 44);
    star.look.aspect = 2.5;
    star.look.stroke = 4;
    star.look.d = "M0 -1 L0.6 0.8 L-0.95 -0.3 L0.95 -0.3 L-0.6 0.8 Z";
    SceneFrame::Item word = prop(PropKind::Text, 30);
    word.look.text = "Wide upright words";
    SceneFrame::Item turned = prop(PropKind::Rect, 40);
    turned.look.aspect = 2;
    turned.rotation = 35;
    // An endless turn range marks the prop as able to reach any angle, so its bound is the circle
    // and not the box at 35°.
    turned.turnRange = std::numeric_limits<double>::infinity();
    SceneFrame::Item grown = prop(PropKind::Capsule, 36);
    grown.scale = 1.3;
    SceneFrame::Item cat = prop(PropKind::Image, 100);
    cat.picture = halves(300, 200, qRgb(255, 0, 0), qRgb(0, 0, 255));
    cat.look.anchor = "bottom";
    cat.scale = 1.1;
    cat.breath = 1.02;
    struct Case {
        const char* name;
        SceneFrame::Item item;
    } cases[] = {{"stroked ellipse", ring}, {"wide stroked path", star}, {"word", word}, {"turned rect", turned},
                 {"scaled capsule", grown}, {"picture on its bottom edge", cat}};
    for (const Case& c : cases) {
        int outside = 0;
        // Moved a point at a time across a whole cell of the grid, the drawing's edge crosses a
        // grid line at some step.
        for (int step = 0; step < 64; ++step) {
            SceneFrame frame;
            frame.size = {400, 300};
            SceneFrame::Item item = c.item;
            item.position = {140.0 + step, 120.0 + step};
            frame.items = {item};
            Rect box = SceneDrawing::extent(frame, darkTextTheme());
            // Pictures and shapes are painted by separate calls, so the item's kind has to pick
            // the right one. The wrong one would leave nothing outside to count.
            QImage image = drawnFrame(frame, item.picture != nullptr);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0 && !box.contains({x + 0.5, y + 0.5}))
                        ++outside;
        }
        EXPECT_EQ(outside, 0) << c.name;
    }
}

// A swaying prop is kept at whole steps of its turn and placed without one; it lands where a turned
// placement of the upright picture would, apart from the antialiased rim (a turn the wrong way
// or in the wrong unit moves 1,000 pixels or more at 7°).
TEST(SceneDrawing, SwayingPropsLandAsTurnedOnes)
{
    for (double degrees : {7.3, -7.3, 0.4, 31.0}) {
        SceneFrame::Item item;
        item.kind = PropKind::Rect;
        item.look.size = 40;
        item.look.aspect = 2;
        item.color = Color::white();
        item.position = {200, 150};
        item.rotation = degrees;
        SceneFrame snapped, turned;
        snapped.size = turned.size = {400, 300};
        // The two frames differ in this range alone. A finite one lets the drawing be kept by
        // steps, and the angle of 31° checks a turn beyond the range too.
        item.turnRange = 16;
        snapped.items = {item};
        item.turnRange = std::numeric_limits<double>::infinity();  // a spin: never kept per step
        turned.items = {item};
        QImage a = drawnFrame(snapped, false), b = drawnFrame(turned, false);
        int apart = 0, covered = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                // Differences of up to 32 in alpha are let through as antialiasing, and each pixel
                // beyond that adds one.
                apart += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 32;
                covered += qAlpha(a.pixel(x, y)) == 255;
            }
        EXPECT_LE(apart, 400) << degrees;  // the rim of an 80 × 40 rectangle is about 240 pixels
        // At least 2,560 of the rectangle's 3,200 pixels must be solid, since two empty images
        // would also agree.
        EXPECT_GT(covered, 80 * 40 * 8 / 10) << degrees;
    }
}

// Props whose boxes meet share a group; groups don't meet; props off screen are left out; a scene
// scattered into more groups than allowed is one group.
TEST(SceneDrawing, PropsAreGroupedByTheBoxesTheyReach)
{
    auto item = [](double x, double y, double size) {
        SceneFrame::Item i;
        i.kind = PropKind::Circle;
        i.look.size = size;
        i.position = {x, y};
        return i;
    };
    struct Case {
        const char* name;
        std::vector<SceneFrame::Item> items;
        std::vector<std::size_t> sizes;  // items per group, in no particular order
    } cases[] = {
        {"apart", {item(100, 100, 40), item(900, 600, 40)}, {1, 1}},
        {"meeting", {item(100, 100, 40), item(150, 110, 40), item(900, 600, 40)}, {2, 1}},
        {"off screen", {item(100, 100, 40), item(-500, 100, 40), item(2500, 2500, 40)}, {1}},
        {"joined by a third", {item(100, 100, 40), item(400, 100, 40), item(250, 100, 260)}, {3}},
        {"scattered", [&] {
             std::vector<SceneFrame::Item> many;
             // All twelve stand on screen, the last at (1730, 850), so the single group comes from
             // passing the limit of 8 and not from props left out.
             for (int i = 0; i < 12; ++i)
                 many.push_back(item(80 + 150 * i, 80 + 70 * i, 20));
             return many;
         }(), {12}},
    };
    OverlayTheme theme = darkTextTheme();
    for (const Case& c : cases) {
        SceneFrame shapes;
        shapes.size = {1920, 1080};
        shapes.items = c.items;
        // The frame of moving pictures stays empty but has the same size, so the groups are formed
        // from the shapes alone.
        SceneFrame moving;
        moving.size = shapes.size;
        auto groups = SceneDrawing::groups(moving, shapes, theme, 8);
        std::vector<std::size_t> sizes;
        for (const auto& g : groups)
            sizes.push_back(g.shapes.items.size());
        std::vector<std::size_t> expected = c.sizes;
        std::sort(sizes.begin(), sizes.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sizes, expected) << c.name;
        for (std::size_t a = 0; a < groups.size(); ++a) {
            // Starting at a + 1 compares each pair of groups once and never a group with itself.
            for (std::size_t b = a + 1; b < groups.size(); ++b)
                EXPECT_TRUE(groups[a].box.intersected(groups[b].box).isEmpty()) << c.name;
            for (const auto& i : groups[a].shapes.items)  // each item lies in its group's box
                EXPECT_TRUE(groups[a].box.contains(i.position)) << c.name;
        }
    }
}
