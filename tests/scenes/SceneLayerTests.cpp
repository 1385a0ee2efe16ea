/*
 * Renders scene layers off screen and checks either their pixels or how much the compositor had to
 * draw. The image tests pin the clock, build a SceneSimulation, set its state by hand and compare
 * the picture with another one: the bare background, or the same scene painted straight onto a
 * full-screen canvas. The two redraw tests install a VirtualLoop instead, step loop, clock, host
 * and compositor together, and read the compositor's counters. Clock override and main loop are
 * global, so whatever a test sets has to be cleared before the next one runs.
 */
#include "scenes/SceneLayer.h"

#include "backgrounds/ThemeBackgroundView.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "scenes/SceneDrawing.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/Image.h"
#include "ui/QtBridge.h"
#include "ui/views/Leaves.h"
#include "ui/views/Stacks.h"
#include "ui/views/ViewHost.h"

#include "SceneFixtures.h"

#include <gtest/gtest.h>

#include "support/PixelDifference.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>

using namespace ovra;
using namespace ovra::testing;
using Kind = PropBehaviour::Kind;

namespace {

// The hosts here are this large. At scale 1 a point is a pixel, so positions from the simulation
// can index straight into the rendered images.
constexpr Size screen{1920, 1080};

// Creates the folder on demand, so the first picture of a fresh build can be written. The pictures
// are there to be looked at; no test here reads one back.
std::string renderPath(const std::string& name)
{
    std::filesystem::create_directories(OVRA_RENDER_DIR);
    return std::string(OVRA_RENDER_DIR) + "/" + name + ".png";
}

// Pins the clock for a scope and clears it at the end, also when an ASSERT returns early. It
// clears the override and doesn't restore an earlier one, so it can't be nested inside another.
struct ClockAt {
    explicit ClockAt(SystemTime t) { OvraClock::override = t; }
    ~ClockAt() { OvraClock::override.reset(); }
};

// The view is captured by value and handed back whenever the host asks, so the tree stays the
// same. Media time is fixed at 0; callers pin OvraClock themselves while this runs.
Image render(View view)
{
    ViewHost host([view] { return view; }, screen);
    return host.renderImage(1, 0);
}

// The largest change of a pixel within `reach` points of p (on a grid of 3-point steps).
int difference(const Image& a, const Image& b, Point p, int reach = 12)
{
    int most = 0;
    // With a reach of 12 the offsets are -12, -9 and so on to 12, a grid of 9 by 9 points: enough
    // to hit a filled prop, though a thin line may fall between them.
    for (int dy = -reach; dy <= reach; dy += 3)
        for (int dx = -reach; dx <= reach; dx += 3) {
            int x = int(p.x) + dx, y = int(p.y) + dy;
            // Points off the image are skipped, so a place near the edge can be asked about; with
            // all of them off, the result is 0. Only the size of a is checked, so b must be at
            // least as large.
            if (x < 0 || y < 0 || x >= a.pixelWidth() || y >= a.pixelHeight())
                continue;
            Color c = a.pixel(x, y), d = b.pixel(x, y);
            // The channels are summed, so the scale ends at 765 and not 255. A change of 0.05 in
            // each of the three gives 38, which already passes a threshold of 30.
            most = std::max(most, int(255 * (std::abs(c.red - d.red) + std::abs(c.green - d.green) + std::abs(c.blue - d.blue))));
        }
    return most;
}

// Steps the loop, the host and the compositor `frames` frames at 60 Hz from media time `t`.
void stepFrames(VirtualLoop& loop, ViewHost& host, Compositor& compositor, QImage& target, double& t, int frames)
{
    for (int i = 0; i < frames; ++i) {
        // The caller owns t, so several runs continue one timeline. Time moves first, then the
        // clock takes it over, then the host updates, and the compositor draws last; drawing
        // earlier would show the frame before.
        t += 1.0 / 60;
        loop.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 60)));
        // This override stays set after the last frame, so tests that step frames clear it at
        // their end.
        OvraClock::override = loop.now();
        host.frame(t);
        compositor.renderDamaged(target, 1, t);
    }
}

} // namespace

TEST(SceneLayer, DrawsTheLofiSceneOverItsBackground)
{
    OverlayTheme theme = OverlayTheme::named("lofi");
    ASSERT_TRUE(theme.scene);
    // Indexes such as props[2] below count within this selection, not within the theme's whole
    // scene.
    Scene scene = theme.scene->only(SceneWhere::Overlay);
    struct Moment {
        std::string name;
        double at;
        bool talking;
    } moments[] = {{"lofi-start", 0, false}, {"lofi-cat-says", 4.2, true}, {"lofi-later", 31.7, false}};
    for (const Moment& m : moments) {
        // The simulation starts at t0 while the clock stands at the moment drawn, so the scene is
        // 0, 4.2 or 31.7 seconds old in the picture.
        ClockAt clock(at(t0 + m.at));
        auto sim = std::make_shared<SceneSimulation>(scene, at(t0));
        sim->fitted(theme);
        // The reaction is dated 0.6 s back, to t0 + 3.6 for the talking moment, so its bubble has
        // had time to appear when the picture is taken.
        if (m.talking)
            sim->apply(scene.props[2].reactions[0], scene.props[2], at(t0 + m.at - 0.6));
        // Both pictures are taken under the same pinned clock, so whatever the background does
        // with time is equal in both and the difference comes from the layer.
        Image background = render(ThemeBackgroundView(theme, false, false));
        Image both = render(ZStack({ThemeBackgroundView(theme, false, false), SceneLayer(theme, sim, true)}));
        ASSERT_FALSE(both.isNull());
        both.writePng(renderPath(m.name));
        // Nothing in this test sets the size; rendering the layer did. The position asked for
        // below depends on it, so it has to come after the render.
        EXPECT_EQ(sim->size, screen);
        const Prop* cat = sim->prop("cat");
        ASSERT_TRUE(cat);
        Point p = sim->position(*cat, at(t0 + m.at));
        // The cat sits on its anchor: its picture lies above the drawn point.
        EXPECT_GT(difference(background, both, {p.x, p.y - 40}), 30) << m.name;
        // The point checked lies 92 + 22 = 114 above the drawn point, well clear of the 40 tried
        // for the cat itself.
        if (m.talking)  // the bubble above the cat
            EXPECT_GT(difference(background, both, {p.x, p.y - 184 / 2.0 - 22}), 60) << m.name;
    }
}

TEST(SceneLayer, DrawsEveryKindAndDrift)
{
    auto place = [](Prop p, double x, double y) {
        p.at.x = x;
        p.at.y = y;
        return p;
    };
    // Starts from the circle fixture and changes its kind, so the props share the fixture's other
    // settings until a line below overrides one.
    auto kind = [&](std::string id, PropKind k, double x, double y) {
        Prop p = circle(std::move(id), x, y, 80);
        p.kind = k;
        return place(p, x, y);
    };
    std::vector<Prop> props;
    Prop soft = kind("soft", PropKind::Circle, 0.08, 0.2);
    soft.look.soft = true;
    soft.look.color = "#FFD08A";
    props.push_back(soft);
    props.push_back(kind("circle", PropKind::Circle, 0.18, 0.2));
    Prop rect = kind("rect", PropKind::Rect, 0.3, 0.2);
    rect.look.aspect = 1.6;
    rect.look.color = "color1";
    props.push_back(rect);
    Prop capsule = kind("capsule", PropKind::Capsule, 0.44, 0.2);
    capsule.look.aspect = 2;
    capsule.look.color = "color2";
    props.push_back(capsule);
    Prop ring = kind("ring", PropKind::Ellipse, 0.58, 0.2);
    ring.look.aspect = 1.5;
    ring.look.stroke = 6;
    props.push_back(ring);
    Prop heart = kind("heart", PropKind::Symbol, 0.7, 0.2);
    heart.look.symbol = "heart.fill";
    heart.look.glow = 0.7;
    props.push_back(heart);
    props.push_back(kind("unknown", PropKind::Symbol, 0.8, 0.2));  // the question mark
    Prop emoji = kind("emoji", PropKind::Emoji, 0.9, 0.2);
    emoji.look.text = "🐱";
    props.push_back(emoji);
    Prop words = kind("words", PropKind::Text, 0.15, 0.45);
    words.look.text = "Hello";
    words.look.size = 56;
    words.look.font = FontChoice::Serif;
    words.look.color = "text";
    props.push_back(words);
    Prop star = kind("star", PropKind::Path, 0.35, 0.45);
    star.look.d = "M0 -1 L0.29 -0.4 L0.95 -0.31 L0.48 0.15 L0.59 0.81 L0 0.5 L-0.59 0.81 L-0.48 0.15 L-0.95 -0.31 L-0.29 -0.4 Z";
    star.look.color = "#FFE066";
    props.push_back(star);
    Prop wave = kind("wave", PropKind::Path, 0.5, 0.45);
    wave.look.d = "M-1 0 C-0.5 -1 0.5 1 1 0";
    wave.look.stroke = 5;
    wave.look.aspect = 2;
    props.push_back(wave);
    Prop blurred = kind("blurred", PropKind::Rect, 0.68, 0.45);
    blurred.look.blur = 8;
    props.push_back(blurred);
    Prop spinning = kind("spinning", PropKind::Rect, 0.84, 0.45);
    spinning.look.rotation = 30;
    spinning.behaviours = {behaviour(Kind::Pulse)};
    props.push_back(spinning);
    const char* drifts[] = {"float", "rise", "fall", "rain", "burst"};
    // The fields stand at x 0.1, 0.3, 0.5, 0.7 and 0.9. Odd ones take a literal colour and even
    // ones the theme's accent, so both ways of naming a colour are drawn.
    for (int i = 0; i < 5; ++i) {
        Prop field = kind(std::string("drift-") + drifts[i], PropKind::Particles, 0.1 + 0.2 * i, 0.8);
        field.look.drift = drifts[i];
        field.look.size = 10;
        field.look.count = 40;
        field.look.spread = 0.15;
        field.look.color = i % 2 ? "#9AD1FF" : "accent";
        if (i == 4)
            field.look.symbol = "snowflake";
        props.push_back(field);
    }
    OverlayTheme theme = OverlayTheme::named("midnight");
    // One colour is all the palette holds, while the props above ask for color1 and color2; both
    // must still stand out against the backdrop.
    theme.palette = {Color::rgb(0.3, 0.8, 0.5)};
    auto sim = std::make_shared<SceneSimulation>(sceneOf(props), at(t0));
    sim->parallax = false;
    // The states are set directly and dated back: the bubble is 1 s old and the burst 0.3 s, so
    // both are under way at t0.
    sim->states["circle"].say = SceneSimulation::Said{"Every kind, every drift", at(t0 - 1)};
    sim->states["ring"].burstAt = at(t0 - 0.3);

    ClockAt clock(at(t0));
    Image plain = render(ColorView(Color::rgb(0.05, 0.06, 0.1)));
    // The last argument, false, makes this a still layer, which the lastStep check at the end
    // relies on.
    Image drawn = render(ZStack({ColorView(Color::rgb(0.05, 0.06, 0.1)), SceneLayer(theme, sim, false)}));
    drawn.writePng(renderPath("every-kind"));
    for (const Prop& p : props) {
        if (p.kind == PropKind::Particles || p.id == "ring" || p.id == "wave")
            continue;  // fields scatter; outlines leave their centre open
        EXPECT_GT(difference(plain, drawn, sim->position(p, at(t0))), 30) << p.id;
    }
    // Still frames don't step: nothing moved and no time went by.
    EXPECT_FALSE(sim->lastStep);
}

// The layer's canvas is only as large as what it draws: everything drawn on a canvas of the whole
// screen must land the same through it, at the screen's edges too (glow, blur, bubble, burst,
// particle fields laid out by the screen's size, a breathing picture), at one and two pixels a point;
// for props all over the screen and for a few in its middle.
TEST(SceneLayer, DrawsAsACanvasOfTheWholeScreenWould)
{
    std::vector<Prop> props;
    // Centres at 0.005 and 0.995 of the width lie 9.6 points from the edges, so much of each prop,
    // and of its glow or blur, is cut off by the screen.
    Prop glow = circle("glow", 0.005, 0.5, 60);
    glow.look.glow = 1;
    props.push_back(glow);
    Prop blurred = circle("blurred", 0.995, 0.3, 50);
    blurred.kind = PropKind::Rect;
    blurred.look.blur = 10;
    props.push_back(blurred);
    Prop words = circle("words", 0.5, 0.01, 40);
    words.kind = PropKind::Text;
    words.look.text = "Top of the screen";
    words.behaviours = {behaviour(Kind::Pulse)};
    props.push_back(words);
    Prop talker = circle("talker", 0.3, 0.35, 30);
    props.push_back(talker);
    Prop bursting = circle("bursting", 0.7, 0.6, 24);
    bursting.kind = PropKind::Symbol;
    bursting.look.symbol = "star.fill";
    bursting.behaviours = {behaviour(Kind::Sway)};
    props.push_back(bursting);
    Prop cat = circle("cat", 0.45, 0.7, 160);
    cat.kind = PropKind::Image;
    cat.look.image = "lofi-cat-1";
    cat.look.anchor = "bottom";
    cat.behaviours = {behaviour(Kind::Breathe)};
    props.push_back(cat);
    const char* drifts[] = {"rain", "burst", "float"};
    for (int i = 0; i < 3; ++i) {
        Prop field = circle(std::string("field-") + drifts[i], 0.2 + 0.3 * i, 0.85, 9);
        field.kind = PropKind::Particles;
        field.look.drift = drifts[i];
        field.look.count = 60;
        field.look.spread = 0.3;
        props.push_back(field);
    }
    // Keeps the talker and the three fields, moved to half height with a narrower spread, so what
    // is drawn stays away from the top and bottom and the layer's canvas has to be placed inside
    // the screen.
    std::vector<Prop> middle;
    for (const Prop& p : props)
        if (p.id == "talker" || p.kind == PropKind::Particles) {
            middle.push_back(p);
            middle.back().at.y = 0.5;
            middle.back().look.spread = 0.1;
        }
    OverlayTheme theme = OverlayTheme::named("midnight");
    // The first element names its type so that the bare braces after it can be read as pairs as
    // well.
    for (auto [scene, scale] : {std::pair{sceneOf(props), 1.0}, {sceneOf(props), 2.0}, {sceneOf(middle), 1.0}}) {
        auto sim = std::make_shared<SceneSimulation>(scene, at(t0));
        sim->parallax = false;
        sim->states["talker"].say = SceneSimulation::Said{"A bubble near the top", at(t0 - 1)};
        sim->states["bursting"].burstAt = at(t0 - 0.4);
        sim->states["cat"].say = SceneSimulation::Said{"mrrp", at(t0 - 2)};
        ClockAt clock(at(t0));
        ViewHost host([&] { return SceneLayer(theme, sim, false); }, screen);
        Image layered = host.renderImage(scale, 0);

        // The reference is painted without a host, so the size that layout would give is set by
        // hand before the frames are captured.
        sim->size = screen;
        QImage whole(int(screen.width * scale), int(screen.height * scale), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds arbitrary memory. Cleared to transparent, the pixels no prop touches
        // compare as alpha 0 and aren't counted as drawn.
        whole.fill(Qt::transparent);
        whole.setDotsPerMeterX(2835);  // 72 dpi: a point is a pixel, as on the toolkit's surfaces
        whole.setDotsPerMeterY(2835);
        {
            // The painter has to be finished before the pixels are read, which the end of this
            // block sees to.
            QPainter painter(&whole);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            // Scaling the painter keeps the canvas in points: at scale 2 the image is 3840 by 2160
            // while the canvas is still 1920 by 1080.
            painter.scale(scale, scale);
            Canvas canvas(painter, screen);
            // Pictures go down first and shapes over them, so the order of these two calls decides
            // what covers what where they overlap.
            SceneDrawing::drawPictures(canvas, SceneFrame::capture(*sim, theme, at(t0), 0, SceneOrder::Group::MovingPictures));
            SceneDrawing::drawShapes(canvas, SceneFrame::capture(*sim, theme, at(t0), 0, SceneOrder::Group::Canvas), theme);
        }
        ASSERT_EQ(layered.pixelWidth(), whole.width());
        int worst = 0, drawn = 0;
        const QImage& mine = layered.qt();
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                QRgb a = mine.pixel(x, y), b = whole.pixel(x, y);
                // Counts what the reference drew, because two empty pictures would agree
                // perfectly.
                drawn += qAlpha(b) > 0;
                worst = std::max(worst, ovra::testing::channelDifference(a, b));
            }
        EXPECT_GT(drawn, 2000) << scene.props.size() << " props, scale " << scale;
        EXPECT_LE(worst, 2) << scene.props.size() << " props, scale " << scale;
    }
}

// Still pictures are looked at 15 times a second but drawn again only when they change.
TEST(SceneLayer, RestingStillPicturesAreNotRedrawn)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    OvraClock::override = loop.now();
    Prop still = circle("still", 0.3, 0.5, 200);
    still.kind = PropKind::Image;
    still.look.image = "lofi-cat-1";
    OverlayTheme theme = OverlayTheme::named("lofi");
    auto sim = std::make_shared<SceneSimulation>(sceneOf({still}), loop.now());
    sim->parallax = false;
    {
        ViewHost host([&] { return SceneLayer(theme, sim, true); }, screen);
        // The tree is built before its root layer is handed to the compositor.
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        double t = 0;
        auto run = [&](double seconds) {
            stepFrames(loop, host, compositor, target, t, int(seconds * 60));
        };
        run(0.3);
        // Without this, a layer that never drew at all would pass the equality below.
        EXPECT_GT(compositor.counters().contentsDrawn, 0u);
        auto drawn = compositor.counters().contentsDrawn;
        run(1);
        EXPECT_EQ(compositor.counters().contentsDrawn, drawn) << "a resting picture was drawn again";
        // The state changes without the layer being told, so a later look has to notice it. The
        // 0.2 s after this are 12 frames, about three looks at 15 a second.
        sim->states["still"].visible = false;
        run(0.2);
        EXPECT_GT(compositor.counters().contentsDrawn, drawn) << "hiding the picture drew nothing";
    }
    // Host and compositor are gone by now, as the inner block has ended. Left set, these globals
    // would give later tests a stopped clock and a pointer to a dead loop.
    OvraClock::override.reset();
    MainLoop::setMain(nullptr);
}

// Props far apart are drawn on canvases of their own: one at rest is neither redrawn nor composed
// again while another pulses, and it stays on screen.
TEST(SceneLayer, APartAtRestIsNotRedrawnWhileAnotherMoves)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    OvraClock::override = loop.now();
    Prop resting = circle("resting", 0.1, 0.15, 60);
    // White, so the red channel alone tells at the end whether the prop is still on screen.
    resting.look.color = "#FFFFFF";
    Prop pulsing = circle("pulsing", 0.8, 0.8, 60);
    pulsing.behaviours = {behaviour(Kind::Pulse)};
    OverlayTheme theme = OverlayTheme::named("midnight");
    auto sim = std::make_shared<SceneSimulation>(sceneOf({resting, pulsing}), loop.now());
    sim->parallax = false;
    {
        ViewHost host([&] { return SceneLayer(theme, sim, true); }, screen);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        // Showing everything for the first time damages a lot; this draw and the ten frames after
        // it get that out of the way before counting starts.
        compositor.renderDamaged(target, 1, 0);
        double t = 0;
        auto run = [&](int frames) {
            stepFrames(loop, host, compositor, target, t, frames);
        };
        run(10);
        auto damaged = compositor.counters().damagedPixels;
        run(60);
        // The pulsing prop's canvas is a few grid cells; one canvas over both would be ~1500 × 800.
        EXPECT_LT((compositor.counters().damagedPixels - damaged) / 60, 64u * 64 * 9);
        EXPECT_GT(compositor.counters().damagedPixels, damaged) << "the pulsing prop was not drawn again";
        Point p = sim->position(resting, loop.now());
        // The target is kept from frame to frame and only damaged parts are drawn again, so these
        // pixels come from an earlier frame and must not have been wiped.
        EXPECT_GT(qRed(target.pixel(int(p.x), int(p.y))), 200) << "the resting prop left the screen";
    }
    OvraClock::override.reset();
    MainLoop::setMain(nullptr);
}
