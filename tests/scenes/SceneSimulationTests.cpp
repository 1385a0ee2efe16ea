/*
 * Drives a scene simulation with times chosen by the test instead of a clock, so every result can
 * be worked out by hand. Each test builds a small scene, sets inputs such as the pointer, the card
 * or the meeting start directly on the simulation, and then steps it, applies a reaction or asks a
 * query. Motion and timed reactions need steps in rising time order, while drawing queries such as
 * position, scale and opacity take their own time. Results are read from the per-prop states,
 * keyed by prop id, or from the queries. Coordinates are points on a 1440 × 900 stage unless a
 * test changes the size, with y growing downwards.
 */
#include "scenes/SceneSimulation.h"

#include "SceneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ovra;
using namespace ovra::testing;
using Kind = PropBehaviour::Kind;
using Trigger = PropReaction::Trigger;
using Action = PropReaction::Action;

namespace {

// Well below the cap of 1/15 s per step, so no simulated time is lost in run.
constexpr double frame = 1.0 / 60;

// Steps at 60 Hz from `from` for `seconds`, calling `each` after every step with its time.
template <class Each>
void run(SceneSimulation& sim, double from, double seconds, Each&& each)
{
    // Rounds because the division can land just below a whole number, and truncating would then
    // drop a frame.
    int frames = static_cast<int>(std::round(seconds / frame));
    // Both ends are included: one second makes 61 steps. The first, at `from`, repeats the last
    // time of a run that ended there and so moves nothing.
    for (int i = 0; i <= frames; ++i) {
        sim.step(at(from + i * frame));
        each(from + i * frame);
    }
}
void run(SceneSimulation& sim, double from, double seconds)
{
    run(sim, from, seconds, [](double) {});
}

// The size of 40 gives a radius of 20, which the floor and card tests subtract from the edge they
// expect the ball to touch.
Prop physicsBall(double x, double y)
{
    Prop p = circle("ball", x, y, 40);
    p.behaviours = {behaviour(Kind::Physics)};
    return p;
}

} // namespace

TEST(SceneSimulation, SeedFollowsTheIdsScalars)
{
    EXPECT_EQ(SceneSimulation::seed(""), 7);
    // Each scalar multiplies the value so far by 31 and adds itself, starting from 7: "a" gives
    // 217 + 97 = 314.
    EXPECT_EQ(SceneSimulation::seed("a"), 7 * 31 + 97);
    EXPECT_EQ(SceneSimulation::seed("\xC3\xA9"), 7 * 31 + 0xE9);  // one scalar, not two bytes
    // The mask keeps long ids non-negative.
    EXPECT_GE(SceneSimulation::seed(std::string(500, 'z')), 0);
}

TEST(SceneSimulation, TheFirstStepAndABackwardStepMoveNothing)
{
    SceneSimulation sim(sceneOf({physicsBall(0.5, 0.3)}), at(t0));
    // Keeps the pointer's parallax out of the way, so only the prop's own motion counts.
    sim.parallax = false;
    sim.states["ball"].velocity = {200, -100};
    // The first step has no earlier one to measure from, so even a moving ball stays put.
    sim.step(at(t0));
    EXPECT_EQ(sim.states["ball"].offset, (SceneSimulation::Vector{0, 0}));
    sim.step(at(t0 + 0.05));
    auto moved = sim.states["ball"].offset;
    EXPECT_NE(moved, (SceneSimulation::Vector{0, 0}));
    // Goes back by 0.04 s. The offset must stay exactly as it was, neither rewound nor advanced.
    sim.step(at(t0 + 0.01));
    EXPECT_EQ(sim.states["ball"].offset, moved);
}

TEST(SceneSimulation, AStallAdvancesByAtMostOneFifteenthOfASecond)
{
    SceneSimulation sim(sceneOf({physicsBall(0.5, 0.3)}), at(t0));
    sim.parallax = false;
    sim.states["ball"].velocity = {150, 0};
    sim.step(at(t0));
    sim.step(at(t0 + 3));
    // The 3 s gap counts as 1/15 s. Drag comes first and cuts the speed by 0.6 / 15, from 150 to
    // 144, and the move then uses the reduced speed: 144 / 15 = 9.6 points.
    EXPECT_NEAR(sim.states["ball"].offset.dx, 150 * (1 - 0.6 / 15) / 15, 1e-9);
}

TEST(SceneSimulation, APhysicsPropSettlesOnTheFloor)
{
    SceneSimulation sim(sceneOf({physicsBall(0.5, 0.2)}), at(t0));
    sim.parallax = false;
    bool bounced = false;
    // An upward speed can only come from a bounce here, since the ball starts at rest and falls.
    run(sim, t0, 20, [&](double) { bounced |= sim.states["ball"].velocity.dy < 0; });
    const Prop& ball = sim.scene.props[0];
    EXPECT_TRUE(bounced);
    // The centre rests one radius above the bottom edge, at 880. Position and speed are compared
    // without slack, so the ball must come to a full stop and not tremble on the floor.
    EXPECT_DOUBLE_EQ(sim.position(ball, at(t0 + 20)).y, 900 - 20);
    EXPECT_EQ(sim.states["ball"].velocity.dy, 0);
}

TEST(SceneSimulation, APhysicsPropBouncesOffTheCardGrownByItsRadius)
{
    SceneSimulation sim(sceneOf({physicsBall(0.5, 0.1)}), at(t0));
    sim.parallax = false;
    sim.cardRect = Rect{600, 500, 240, 200};
    sim.step(at(t0));
    double before = 0;
    for (int i = 1; i < 600; ++i) {
        // Must be read before the step, because the step that hits the card already replaces the
        // speed with the rebound.
        before = sim.states["ball"].velocity.dy;
        sim.step(at(t0 + i * frame));
        if (sim.states["ball"].velocity.dy < 0)
            break;
    }
    const Prop& ball = sim.scene.props[0];
    // Gravity of 1400 points/s² still acts for the frame of the impact, before the speed is turned
    // round and cut to 55 %.
    double impact = before + 1400 * frame;
    // The ball is put exactly on the grown edge, 480, however far the step would have carried it
    // past.
    EXPECT_DOUBLE_EQ(sim.position(ball, *sim.lastStep).y, 500 - 20);
    EXPECT_NEAR(sim.states["ball"].velocity.dy, -impact * 0.55, 1e-3);
}

TEST(SceneSimulation, RestingPointsKeepOffTheCardButParticlesDoNot)
{
    // Fractions of the stage that place the dot at (700, 450) and the left one at (610, 420), both
    // inside the grown card.
    Prop dot = circle("dot", 700.0 / 1440, 450.0 / 900);
    Prop left = circle("left", 610.0 / 1440, 420.0 / 900);
    Prop field = dot;
    field.id = "field";
    field.kind = PropKind::Particles;
    SceneSimulation sim(sceneOf({dot, left, field}), at(t0));
    sim.cardRect = Rect{600, 400, 240, 100};  // grown by 24: 576…864 × 376…524
    // Equal distances to the top and bottom edges: the top wins.
    EXPECT_EQ(sim.basePoint(dot), (Point{700, 376}));
    // The left edge is 34 points away and the top 44, so the prop leaves by the nearer side and
    // keeps its y.
    EXPECT_EQ(sim.basePoint(left), (Point{576, 420}));
    EXPECT_EQ(sim.basePoint(field), (Point{700, 450}));
    // Without a card nothing is avoided, not even the top-left corner.
    sim.cardRect.reset();
    // If a missing card were read as an empty rectangle at the origin, growing it by 24 would
    // cover this corner and push the prop away.
    Prop corner = circle("corner", 0, 0);
    EXPECT_EQ(sim.basePoint(corner), (Point{0, 0}));
}

TEST(SceneSimulation, PicturePinnedPropsStayOnTheirSpotOfThePicture)
{
    Prop p = circle("pinned", 0.25, 0.5);
    p.at.pin = "picture";
    SceneSimulation sim(sceneOf({p}), at(t0));
    sim.pictureAspect = 2;
    sim.size = {1000, 1000};  // the picture is 2000 wide, cut 500 on each side
    // A quarter of 2000 is 500, less the 500 cut off on the left: x = 0. The full height is
    // visible, so y is simply half of 1000.
    EXPECT_EQ(sim.basePoint(p), (Point{0, 500}));
    EXPECT_DOUBLE_EQ(sim.stageScale(p), 2000.0 / 1440);
    sim.pictureAspect.reset();
    // Without a known aspect the pin has no effect: the fractions apply to the stage, and the
    // scale falls back to 1.
    EXPECT_EQ(sim.basePoint(p), (Point{250, 500}));
    EXPECT_EQ(sim.stageScale(p), 1);
}

TEST(SceneSimulation, ParallaxFollowsThePointerByDepth)
{
    // The shift runs against the pointer. At depth 1 it reaches 15 points sideways and 10 up or
    // down when the pointer is at an edge, and it is zero at the centre.
    struct Case {
        Point cursor;
        Point shift;
    } cases[] = {
        {{1440, 450}, {-15, 0}},
        {{720, 900}, {0, -10}},
        {{720, 450}, {0, 0}},
        {{0, 0}, {15, 10}},
    };
    for (const Case& c : cases) {
        Prop p = circle("p", 0.5, 0.5, 40, 1);
        SceneSimulation sim(sceneOf({p}), at(t0));
        sim.cursor = c.cursor;
        // The shift eases towards its goal, so the test gives it 12 s to settle within 0.01.
        run(sim, t0, 12);
        Point drawn = sim.position(p, *sim.lastStep);
        EXPECT_NEAR(drawn.x - 720, c.shift.x, 0.01) << c.cursor.x << "," << c.cursor.y;
        EXPECT_NEAR(drawn.y - 450, c.shift.y, 0.01) << c.cursor.x << "," << c.cursor.y;
    }
}

TEST(SceneSimulation, OrbitPathDefaultsToATwoHundredPointCircleInThirtySeconds)
{
    // Two very different amounts and speeds must draw the same circle, as neither changes a path
    // without settings of its own.
    for (double amount : {0.2, 3.0}) {
        Prop p = circle("o", 0.5, 0.5);
        p.behaviours = {behaviour(Kind::OrbitPath, amount, amount * 2)};
        SceneSimulation sim(sceneOf({p}), at(t0));
        sim.parallax = false;
        // A quarter turn takes 7.5 s and leads from the right to below the centre, so the prop
        // moves clockwise on screen.
        struct Sample {
            double after;
            Point offset;
        } samples[] = {{0, {200, 0}}, {7.5, {0, 200}}, {15, {-200, 0}}, {30, {200, 0}}};
        for (const Sample& s : samples) {
            Point drawn = sim.position(p, at(t0 + s.after));
            EXPECT_NEAR(drawn.x - 720, s.offset.x, 1e-4) << amount << " at " << s.after;
            EXPECT_NEAR(drawn.y - 450, s.offset.y, 1e-4) << amount << " at " << s.after;
        }
    }
}

TEST(SceneSimulation, FlipBooksRestBetweenPlaysAndPlayOnRequest)
{
    Prop p;
    p.id = "cat";
    p.kind = PropKind::Image;
    p.look.image = "rest";
    // Six frames at 12 per second play for 0.5 s; with the 5 s rest a cycle lasts 5.5 s.
    p.look.frames = std::vector<std::string>{"f0", "f1", "f2", "f3", "f4", "f5"};
    p.look.fps = 12;
    p.look.every = 5;
    SceneSimulation sim(sceneOf({p}), at(t0));

    // Over ten cycles of 5.5 s it plays ten times for 0.5 s, in one piece each time.
    int playing = 0, starts = 0;
    bool was = false;
    // 5500 samples of 0.01 s cover 55 s, or ten cycles, of which 500 samples should show a frame.
    // The slack allows for sampling at the edges and for a play already under way at the first
    // sample.
    for (int i = 0; i < 5500; ++i) {
        bool is = sim.imageName(p, p.look, at(t0 + i * 0.01)) != "rest";
        playing += is;
        starts += is && !was;
        was = is;
    }
    EXPECT_NEAR(playing, 500, 2);
    EXPECT_NEAR(starts, 10, 1);

    // A requested play starts at the first frame, wherever the regular cycle stands. After 0.26 s,
    // 0.26 × 12 = 3.12 gives f3.
    sim.apply(reaction(Trigger::Click, Action::Play), p, at(t0 + 1000));
    EXPECT_EQ(sim.imageName(p, p.look, at(t0 + 1000)), "f0");
    EXPECT_EQ(sim.imageName(p, p.look, at(t0 + 1000.26)), "f3");
    EXPECT_EQ(sim.imageName(p, p.look, at(t0 + 1000.49)), "f5");

    PropLook looping = p.look;
    looping.loop = true;
    // A looping book ignores the rest between plays: 0.1 × 12 = 1.2 gives f1.
    EXPECT_EQ(sim.imageName(p, looping, at(t0 + 0.1)), "f1");
    PropLook still = p.look;
    still.frames.reset();
    EXPECT_EQ(sim.imageName(p, still, at(t0)), "rest");
}

TEST(SceneSimulation, TimedReactionsFireOnceEach)
{
    Prop p = circle("p", 0.5, 0.5);
    PropReaction countdown = reaction(Trigger::Countdown, Action::Say);
    countdown.seconds = 10;
    countdown.text = "ten";
    PropReaction start = reaction(Trigger::Start, Action::Burst);
    p.reactions = {countdown, start};
    SceneSimulation sim(sceneOf({p}), at(t0));
    // The countdown of 10 s is thus due at t0 + 50, and the start reaction at t0 + 60.
    sim.meetingStart = at(t0 + 60);

    sim.step(at(t0 + 49.9));
    EXPECT_FALSE(sim.states["p"].say);
    sim.step(at(t0 + 50));
    ASSERT_TRUE(sim.states["p"].say);
    EXPECT_EQ(sim.states["p"].say->at, at(t0 + 50));
    EXPECT_FALSE(sim.states["p"].burstAt);

    // Moving the meeting later does not arm the countdown again.
    sim.meetingStart = at(t0 + 200);
    // The new due time, t0 + 190, has passed by now, yet the old speech time stays because the
    // reaction is already marked as fired.
    sim.step(at(t0 + 195));
    EXPECT_EQ(sim.states["p"].say->at, at(t0 + 50));
    sim.step(at(t0 + 200));
    EXPECT_EQ(sim.states["p"].burstAt, at(t0 + 200));
    sim.step(at(t0 + 300));
    EXPECT_EQ(sim.states["p"].burstAt, at(t0 + 200));
    // Each key is the prop's id, a hash sign and the index of the reaction in its list.
    EXPECT_EQ(sim.fired, (std::set<std::string>{"p#0", "p#1"}));
}

TEST(SceneSimulation, IdleReactionsReArmAfterThePointerComesBack)
{
    Prop p = circle("p", 0.5, 0.5);
    PropReaction idle = reaction(Trigger::Idle, Action::Burst);
    idle.seconds = 5;
    p.reactions = {idle};
    SceneSimulation sim(sceneOf({p}), at(t0));

    // Without any input, idle time counts from the time given to the constructor.
    sim.step(at(t0 + 4.9));
    EXPECT_FALSE(sim.states["p"].burstAt);
    sim.step(at(t0 + 5));
    EXPECT_EQ(sim.states["p"].burstAt, at(t0 + 5));
    // Still idle after 12 s, but the reaction waits for input before it can fire again.
    sim.step(at(t0 + 12));
    EXPECT_EQ(sim.states["p"].burstAt, at(t0 + 5));

    // Both ends the long pause and restarts the count, so the next burst is due at 13 + 5 = 18 s.
    sim.hover(Point{10, 10}, at(t0 + 13));
    sim.step(at(t0 + 17.9));
    EXPECT_EQ(sim.states["p"].burstAt, at(t0 + 5));
    sim.step(at(t0 + 18));
    EXPECT_EQ(sim.states["p"].burstAt, at(t0 + 18));

    // A short idle time fires once during steady input: pauses of 0.3 s don't re-arm it.
    PropReaction quick = reaction(Trigger::Idle, Action::Spring);
    quick.seconds = 0.2;
    Prop q = circle("q", 0.5, 0.5);
    q.reactions = {quick};
    SceneSimulation busy(sceneOf({q}), at(t0));
    int springs = 0;
    for (int i = 1; i <= 10; ++i) {
        busy.step(at(t0 + i * 0.3 - 0.05));
        // Only a spring set by this very step counts. Each step comes 0.25 s after the last input,
        // beyond the 0.2 s limit, so a re-armed reaction would fire ten times.
        springs += busy.states["q"].springAt == at(t0 + i * 0.3 - 0.05);
        busy.hover(Point{10, 10}, at(t0 + i * 0.3));
    }
    EXPECT_EQ(springs, 1);
    // The last input was at t0 + 3, and a pause of a second is long enough to re-arm.
    busy.hover(Point{10, 10}, at(t0 + 4));
    busy.step(at(t0 + 4.25));
    EXPECT_EQ(busy.states["q"].springAt, at(t0 + 4.25));
    // Keys that don't split or name no reaction stay.
    sim.fired = {"ghost#0", "p#7", "no-hash"};
    sim.noteInput(at(t0 + 30));
    EXPECT_EQ(sim.fired, (std::set<std::string>{"ghost#0", "p#7", "no-hash"}));
}

TEST(SceneSimulation, AReactionAimedAtNoPropDoesNothing)
{
    Prop p = circle("p", 0.5, 0.5);
    SceneSimulation sim(sceneOf({p}), at(t0));
    int sounds = 0;
    sim.playSound = [&](const std::string&) { ++sounds; };
    // Sound touches no prop state, yet it must stay silent too when its target doesn't exist.
    for (Action action : {Action::Sound, Action::Hide, Action::Burst, Action::Launch, Action::Say}) {
        PropReaction r = reaction(Trigger::Click, action);
        r.target = "ghost";
        r.text = "Glass";
        sim.apply(r, p, at(t0));
    }
    EXPECT_EQ(sounds, 0);
    // Looking up the missing target must not create a state for it, as indexing the map would.
    EXPECT_EQ(sim.states.size(), 1u);
    EXPECT_TRUE(sim.states["p"].visible);
    EXPECT_FALSE(sim.states["p"].burstAt);

    // With no target set, the reaction acts for the prop that carries it.
    PropReaction own = reaction(Trigger::Click, Action::Sound);
    own.text = "Glass";
    sim.apply(own, p, at(t0));
    EXPECT_EQ(sounds, 1);
}

TEST(SceneSimulation, ActionsChangeTheTargetsState)
{
    Prop a = circle("a", 0.3, 0.5), b = circle("b", 0.6, 0.5);
    b.hidden = true;
    SceneSimulation sim(sceneOf({a, b}), at(t0));
    // The initial visibility comes from the prop's hidden flag, before any step.
    EXPECT_FALSE(sim.states["b"].visible);

    // Makes reactions aimed at b. They are applied on behalf of a, which shows that the target's
    // state changes and not the sender's.
    auto aimed = [](Action action) {
        PropReaction r = reaction(Trigger::Click, action);
        r.target = "b";
        return r;
    };
    sim.apply(aimed(Action::Toggle), a, at(t0));
    EXPECT_TRUE(sim.states["b"].visible);
    sim.apply(aimed(Action::Hide), a, at(t0));
    EXPECT_FALSE(sim.states["b"].visible);
    sim.apply(aimed(Action::Show), a, at(t0));
    EXPECT_TRUE(sim.states["b"].visible);
    sim.apply(aimed(Action::Spring), a, at(t0 + 1));
    EXPECT_EQ(sim.states["b"].springAt, at(t0 + 1));
    EXPECT_FALSE(sim.states["a"].springAt);

    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<std::pair<std::string, std::string>> events;
    sim.runScript = [&](const std::string& handler, const std::string& target) { scripts.emplace_back(handler, target); };
    sim.scriptEvent = [&](const std::string& name, const json::Value& args) { events.emplace_back(name, json::write(args)); };
    PropReaction script = aimed(Action::Script);
    script.text = "onWave";
    sim.apply(script, a, at(t0));
    // Without a handler name the script runner is still called, with an empty name, but no script
    // event goes out.
    sim.apply(aimed(Action::Script), a, at(t0));
    EXPECT_EQ(scripts, (std::vector<std::pair<std::string, std::string>>{{"onWave", "b"}, {"", "b"}}));
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{{"onWave", "[\"b\"]"}}));
}

TEST(SceneSimulation, LaunchThrowsUpwardsWithinSixTenthsOfARadianOfVertical)
{
    Prop p = physicsBall(0.5, 0.5);
    SceneSimulation sim(sceneOf({p}), at(t0));
    PropReaction launch = reaction(Trigger::Click, Action::Launch);
    // The launch speed is 900 times the amount, here 1800 points per second.
    launch.amount = 2;
    struct Case {
        double random;
        double angle;
    } cases[] = {{0, -std::numbers::pi / 2 - 0.6}, {0.5, -std::numbers::pi / 2}, {1, -std::numbers::pi / 2 + 0.6}};
    // The random value maps 0…1 onto 0.6 radians either side of straight up, where y is negative.
    // Repeated launches on one prop replace its velocity; were they added up, the second case
    // would already fail.
    for (const Case& c : cases) {
        sim.random = [&] { return c.random; };
        sim.apply(launch, p, at(t0));
        EXPECT_NEAR(sim.states["ball"].velocity.dx, 1800 * std::cos(c.angle), 1e-9);
        EXPECT_NEAR(sim.states["ball"].velocity.dy, 1800 * std::sin(c.angle), 1e-9);
    }
}

TEST(SceneSimulation, FollowAndFleeMoveTowardsAndAwayFromThePointer)
{
    Prop follower = circle("f", 0.25, 0.5);
    follower.behaviours = {behaviour(Kind::FollowCursor, 1, 1)};
    Prop flier = circle("x", 0.75, 0.5);
    flier.behaviours = {behaviour(Kind::FleeCursor, 1, 1)};
    SceneSimulation sim(sceneOf({follower, flier}), at(t0));
    sim.parallax = false;
    run(sim, t0, 1);
    EXPECT_EQ(sim.states["f"].offset, (SceneSimulation::Vector{0, 0}));  // no pointer, no pull

    sim.cursor = Point{460, 450};  // 100 right of the follower, 620 left of the flier
    run(sim, t0 + 1, 10);
    // The follower rests at x = 360, so the pointer is 100 points away and the offset settles at
    // 60. It never covers the whole way.
    EXPECT_NEAR(sim.states["f"].offset.dx, 60, 0.01);  // 0.6 of the way
    EXPECT_NEAR(sim.states["x"].offset.dx, 0, 1e-9);   // beyond its reach of 170

    // Now 100 points left of the flier and within its reach of 170, so it is pushed to the right.
    sim.cursor = Point{1080 - 100, 450};
    run(sim, t0 + 11, 10);
    // Balance of the push and the pull back: 6 (170 − L) = 2 o with L = 100 + o.
    double o = 6.0 * 70 / 8;
    EXPECT_NEAR(sim.states["x"].offset.dx, o, 0.05);
}

TEST(SceneSimulation, QueriesUseTheActiveLookButRotationTheStoredOne)
{
    Prop p = circle("p", 0.5, 0.5, 40);
    p.look.rotation = 10;
    SceneSimulation sim(sceneOf({p}), at(t0));
    PropLook override = p.look;
    override.rotation = 90;
    override.opacity = 0.25;
    override.size = 100;
    // Set directly, without a reaction, so the override is in force as soon as the queries run.
    sim.states["p"].lookOverride = override;
    EXPECT_EQ(sim.rotation(p, at(t0)), 10);
    EXPECT_EQ(sim.opacity(p, at(t0)), 0.25);
    // Half the override's size of 100; the stored size of 40 would give 20.
    EXPECT_EQ(sim.radius(p), 50);
}

TEST(SceneSimulation, SwappedLooksFillInTheStoredLooksNames)
{
    Prop p = circle("p", 0.5, 0.5);
    p.kind = PropKind::Symbol;
    p.look.symbol = "heart";
    p.look.text = "hi";
    PropReaction swap = reaction(Trigger::Click, Action::SwapLook);
    // Sets neither symbol nor text, so both must come from the prop's stored look or the heart
    // would vanish.
    PropLook other;
    other.color = "#ff0000";
    other.size = 80;
    swap.look = other;
    p.reactions = {swap};
    SceneSimulation sim(sceneOf({p}), at(t0));
    sim.apply(swap, p, at(t0));
    PropLook active = sim.activeLook(p);
    EXPECT_EQ(active.color, "#ff0000");
    EXPECT_EQ(active.size, 80);
    EXPECT_EQ(active.symbol, "heart");
    EXPECT_EQ(active.text, "hi");
    // Applying the same swap again takes the prop back to its stored look, so a swap works as a
    // toggle.
    sim.apply(swap, p, at(t0));
    EXPECT_EQ(sim.activeLook(p), p.look);
}

TEST(SceneSimulation, RadiusByKind)
{
    // The radius is half the size, times the aspect only where the kind uses one and it exceeds 1:
    // a rectangle of aspect 3 gives 60, a capsule of 0.5 stays at 20. Text counts 0.3 of the size
    // per character, not per byte, so "héllo" gives 12 × 5 = 60. Missing text counts as one
    // character.
    struct Case {
        PropKind kind;
        double aspect;
        std::optional<std::string> text;
        double radius;
    } cases[] = {
        {PropKind::Circle, 3, {}, 20},
        {PropKind::Rect, 3, {}, 60},
        {PropKind::Capsule, 0.5, {}, 20},
        {PropKind::Ellipse, 2, {}, 40},
        {PropKind::Path, 2, {}, 40},
        {PropKind::Text, 1, "h\xC3\xA9llo", 0.3 * 40 * 5},
        {PropKind::Text, 1, {}, 0.3 * 40},
        {PropKind::Emoji, 4, {}, 20},
    };
    for (const Case& c : cases) {
        Prop p = circle("p", 0.5, 0.5, 40);
        p.kind = c.kind;
        p.look.aspect = c.aspect;
        p.look.text = c.text;
        SceneSimulation sim(sceneOf({p}), at(t0));
        EXPECT_DOUBLE_EQ(sim.radius(p), c.radius) << rawValue(c.kind);
    }
}

TEST(SceneSimulation, ScaleCombinesUrgencyPulseAndOneDampedSpring)
{
    Prop p = circle("p", 0.5, 0.5);
    p.behaviours = {behaviour(Kind::Urgency, 2)};
    SceneSimulation sim(sceneOf({p}), at(t0));
    EXPECT_DOUBLE_EQ(sim.scale(p, at(t0), 0), 1);
    // At full urgency the amount of 2 adds a half to the scale; at zero urgency the prop keeps its
    // size.
    EXPECT_DOUBLE_EQ(sim.scale(p, at(t0), 1), 1.5);
    sim.states["p"].springAt = at(t0);
    // A quarter of the way through its 0.9 s the spring has decayed by exp(-0.9), leaving about
    // 0.142 on top of 1.
    EXPECT_NEAR(sim.scale(p, at(t0 + 0.225), 0), 1 + 0.35 * std::exp(-0.9), 1e-6);
    // Exactly 1 from the end on, and also before the spring's start, so a query for an earlier
    // time is unaffected.
    EXPECT_DOUBLE_EQ(sim.scale(p, at(t0 + 0.9), 0), 1);
    EXPECT_DOUBLE_EQ(sim.scale(p, at(t0 - 0.1), 0), 1);
}

TEST(SceneSimulation, BlinkDipsForFourPercentOfItsCycle)
{
    Prop p = circle("p", 0.5, 0.5);
    p.behaviours = {behaviour(Kind::Blink, 1, 1)};
    SceneSimulation sim(sceneOf({p}), at(t0));
    int dipped = 0;
    // Samples one whole cycle in steps of 1 ms, so the count doesn't depend on where in the cycle
    // the prop begins.
    for (int i = 0; i < 4000; ++i) {
        double o = sim.opacity(p, at(t0 + i * 0.001));
        // There are just two levels, 1 and 0.2, without a fade between them.
        EXPECT_TRUE(o == 1 || std::abs(o - 0.2) < 1e-12) << o;
        dipped += o < 1;
    }
    EXPECT_NEAR(dipped, 160, 2);  // 4 % of the 4 s cycle
}
