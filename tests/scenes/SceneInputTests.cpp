/*
 * Feeds clicks, hovers, keys and drags to a SceneSimulation and checks which prop answers and
 * which events, sounds and state changes follow. Scenes come from still(), and each input carries
 * its own instant counted from t0, so nothing waits for real time. Unless a test sets a size, the
 * point 720, 450 is where a prop at 0.5, 0.5 lies. Drag tests also call step(), because held and
 * thrown motion is worked out between one step and the next.
 */
#include "scenes/SceneSimulation.h"

#include "SceneFixtures.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::testing;
using Kind = PropBehaviour::Kind;
using Trigger = PropReaction::Trigger;
using Action = PropReaction::Action;

namespace {

// Collects what the simulation sends out. The callbacks hold a pointer to this object, so it must
// stay in place and alive while the simulation can still call them.
struct Recorder {
    std::vector<std::string> events;  // name and arguments as JSON
    std::vector<std::string> sounds;
    void attach(SceneSimulation& sim)
    {
        // Name and arguments are joined without a space, as in onHover["p"].
        sim.scriptEvent = [this](const std::string& name, const json::Value& args) { events.push_back(name + json::write(args)); };
        sim.playSound = [this](const std::string& name) { sounds.push_back(name); };
    }
};

// The sound's name goes in the reaction's text, so the recorded names tell which reactions ran.
PropReaction sound(Trigger on, std::string name)
{
    PropReaction r = reaction(on, Action::Sound);
    r.text = std::move(name);
    return r;
}

// Parallax is off, so the points used in the tests can be worked out from each prop's own place
// and offset.
SceneSimulation still(std::vector<Prop> props)
{
    SceneSimulation sim(sceneOf(std::move(props)), at(t0));
    sim.parallax = false;
    return sim;
}

} // namespace

TEST(SceneInput, SplitTakesFiredKeysApartAtTheLastHash)
{
    // The part after the last hash must be a number to its end, so "cat#1x" gives nothing. The
    // part before it may contain hashes or be empty.
    struct Case {
        std::string key;
        std::optional<std::pair<std::string, int>> parts;
    } cases[] = {
        {"cat#3", std::pair{std::string("cat"), 3}},
        {"a#b#12", std::pair{std::string("a#b"), 12}},
        {"#0", std::pair{std::string(""), 0}},
        {"cat", std::nullopt},
        {"cat#", std::nullopt},
        {"cat#x", std::nullopt},
        {"cat#1x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SceneSimulation::split(c.key), c.parts) << c.key;
}

TEST(SceneInput, AClickReachesTenPointsBeyondTheScaledRadius)
{
    // Size 40 means a radius of 20, and ten more points make a reach of 30. The edge itself
    // counts: 30 hits, 31 misses on either side.
    struct Case {
        double dx;
        bool hits;
    } cases[] = {{0, true}, {29, true}, {30, true}, {31, false}, {-31, false}};
    for (const Case& c : cases) {
        auto sim = still({circle("dot", 0.5, 0.5, 40)});
        EXPECT_EQ(sim.click(Point{720 + c.dx, 450}, at(t0)), c.hits) << c.dx;
    }
    // A spring in progress grows the reach with the prop.
    auto sim = still({circle("dot", 0.5, 0.5, 40)});
    // At 32 points the click would miss a prop at rest. To hit, the spring must have scaled the
    // radius to at least 22, a factor of 1.1, by 0.225 seconds.
    sim.states["dot"].springAt = at(t0);
    EXPECT_TRUE(sim.click(Point{720 + 32, 450}, at(t0 + 0.225)));
}

TEST(SceneInput, ClicksLandOnWhatIsDrawnOnTop)
{
    Prop early = circle("early", 0.5, 0.5);
    Prop late = circle("late", 0.5, 0.5);
    Prop front = circle("front", 0.5, 0.5, 40, 0.9);
    // Its depth of 1 is above the 0.5 of "early", yet it loses to it: the kind is weighed before
    // the depth.
    Prop picture = circle("picture", 0.5, 0.5, 40, 1);
    picture.kind = PropKind::Image;
    // Given the greatest depth of all, so it would win if hidden props took part.
    Prop hidden = circle("hidden", 0.5, 0.5, 40, 2);
    hidden.hidden = true;

    struct Case {
        std::vector<Prop> props;
        std::string hit;
    } cases[] = {
        {{early, late}, "late"},             // equal depth: the later one is drawn over
        {{front, early, late}, "front"},     // higher depth first
        {{picture, early}, "early"},         // the canvas lies over every picture
        {{early, hidden}, "early"},          // hidden props are never hit
        {{picture}, "picture"},
    };
    for (const Case& c : cases) {
        auto sim = still(c.props);
        const Prop* hit = sim.hit(Point{720, 450}, at(t0));
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->id, c.hit);
    }
}

TEST(SceneInput, AClickSendsItsEventFirstAndFiresClickReactions)
{
    Prop top = circle("top", 0.5, 0.5, 40);
    PropReaction hide = reaction(Trigger::Click, Action::Hide);
    top.reactions = {sound(Trigger::Click, "Pop"), sound(Trigger::Hover, "Tink"), hide};
    Prop below = circle("below", 0.5, 0.5, 40, 0.1);
    auto sim = still({below, top});
    // Unequal sides show that each axis is divided by its own length: 100 / 1000 and 50 / 500 both
    // give 0.1.
    sim.size = {1000, 500};
    Recorder rec;
    rec.attach(sim);

    // A click on empty space returns false but still sends its event, with null in place of the
    // id.
    EXPECT_FALSE(sim.click(Point{100, 50}, at(t0)));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"onClick[null,0.1,0.1]"}));

    EXPECT_TRUE(sim.click(Point{500, 250}, at(t0 + 1)));
    EXPECT_EQ(rec.events.back(), "onClick[\"top\",0.5,0.5]");
    // Only "Pop" is heard, as the hover reaction on the same prop doesn't answer a click.
    EXPECT_EQ(rec.sounds, (std::vector<std::string>{"Pop"}));
    // Hidden by its own reaction, it is out of the next hit test at once.
    EXPECT_TRUE(sim.click(Point{500, 250}, at(t0 + 2)));
    EXPECT_EQ(rec.events.back(), "onClick[\"below\",0.5,0.5]");
    EXPECT_EQ(sim.lastInput, at(t0 + 2));
}

TEST(SceneInput, HoverFiresOnceOnEnteringAProp)
{
    Prop p = circle("p", 0.5, 0.5, 40);
    p.reactions = {sound(Trigger::Hover, "Tink")};
    auto sim = still({p});
    Recorder rec;
    rec.attach(sim);

    sim.hover(Point{720, 450}, at(t0));
    // Still within the reach of the same prop, so neither this move nor the next fires again.
    sim.hover(Point{725, 452}, at(t0 + 0.1));
    sim.hover(Point{710, 445}, at(t0 + 0.2));
    EXPECT_EQ(rec.sounds.size(), 1u);
    EXPECT_EQ(sim.hovered, "p");
    // Leaving clears the hovered id without an event, which is why coming back counts as a new
    // entry.
    sim.hover(Point{100, 100}, at(t0 + 0.3));
    EXPECT_FALSE(sim.hovered);
    sim.hover(Point{720, 450}, at(t0 + 0.4));
    EXPECT_EQ(rec.sounds.size(), 2u);
    // No point means the cursor has left the scene; both the cursor and the hovered id are
    // cleared.
    sim.hover(std::nullopt, at(t0 + 0.5));
    EXPECT_FALSE(sim.cursor);
    EXPECT_FALSE(sim.hovered);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"onHover[\"p\"]", "onHover[\"p\"]"}));
}

TEST(SceneInput, KeysAreMatchedInLowerCase)
{
    Prop p = circle("p", 0.5, 0.5);
    PropReaction lower = sound(Trigger::Key, "a");
    lower.key = "a";
    PropReaction upper = sound(Trigger::Key, "A");
    // The pressed key is lowered but the reaction's key is compared as it stands, so this one
    // never fires, even when "A" is pressed.
    upper.key = "A";
    p.reactions = {upper, lower};
    Prop q = circle("q", 0.1, 0.1);
    PropReaction other = sound(Trigger::Key, "q");
    other.key = "a";
    q.reactions = {other};
    auto sim = still({p, q});
    Recorder rec;
    rec.attach(sim);

    sim.key("A", at(t0));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"onKey[\"a\"]"}));
    // Keys need no cursor: matching reactions of both props run, in scene order.
    EXPECT_EQ(rec.sounds, (std::vector<std::string>{"a", "q"}));
    // Lowering works beyond ASCII, here on a two-byte UTF-8 letter.
    sim.key("\xC3\x89", at(t0 + 1));  // É
    EXPECT_EQ(rec.events.back(), "onKey[\"\xC3\xA9\"]");
}

TEST(SceneInput, APhysicsPropIsPickedUpAndThrown)
{
    Prop ball = circle("ball", 0.5, 0.5, 40);
    ball.behaviours = {behaviour(Kind::Physics, 0)};  // no gravity, so the throw is plain to see
    PropReaction grab = reaction(Trigger::Drag, Action::Burst);
    ball.reactions = {grab};
    auto sim = still({ball});
    // A starting speed, so that the zero checked after the grab shows that picking up stops the
    // prop.
    sim.states["ball"].velocity = {50, 50};
    // Sets the time from which the next step measures its interval.
    sim.step(at(t0));

    ASSERT_TRUE(sim.dragBegan(Point{720, 450}, at(t0)));
    EXPECT_EQ(sim.dragged, "ball");
    EXPECT_EQ(sim.states["ball"].velocity, (SceneSimulation::Vector{0, 0}));
    EXPECT_EQ(sim.states["ball"].burstAt, at(t0));

    // The offset is counted from the prop's home at 720, 450, giving 100, -50. The second argument
    // is the speed that the prop takes along when let go.
    sim.dragTo(Point{820, 400}, {600, -300});
    sim.step(at(t0 + 0.05));
    EXPECT_EQ(sim.states["ball"].offset, (SceneSimulation::Vector{100, -50}));  // held: no behaviour motion
    EXPECT_EQ(sim.position(ball, at(t0 + 0.05)), (Point{820, 400}));

    sim.dragEnded();
    EXPECT_FALSE(sim.dragged);
    sim.step(at(t0 + 0.1));
    double dt = 0.05;
    // Sideways speed is damped before the move: 600 * 0.97 * 0.05 adds 29.1, giving 129.1.
    // Vertical speed is not damped, so -50 goes to -65.
    EXPECT_NEAR(sim.states["ball"].offset.dx, 100 + 600 * (1 - 0.6 * dt) * dt, 1e-3);
    EXPECT_NEAR(sim.states["ball"].offset.dy, -50 - 300 * dt, 1e-3);
}

TEST(SceneInput, OnlyTheFrontMostPropDecidesWhetherADragStarts)
{
    Prop draggable = circle("d", 0.5, 0.5, 40, 0.1);
    draggable.behaviours = {behaviour(Kind::Draggable)};
    Prop plain = circle("plain", 0.5, 0.5, 40, 0.9);
    auto sim = still({draggable, plain});
    // The plain prop in front blocks the drag; the search doesn't go on to the draggable one
    // beneath.
    EXPECT_FALSE(sim.dragBegan(Point{720, 450}, at(t0)));
    EXPECT_FALSE(sim.dragged);

    auto alone = still({draggable});
    ASSERT_TRUE(alone.dragBegan(Point{720, 450}, at(t0)));
    // The high speed is there to show that, without physics, it has no effect after the drop.
    alone.dragTo(Point{700, 400}, {900, 900});
    alone.dragEnded();
    alone.step(at(t0 + 0.05));
    alone.step(at(t0 + 0.1));
    // A merely draggable prop stays where it was dropped.
    EXPECT_EQ(alone.position(draggable, at(t0 + 0.1)), (Point{700, 400}));
    // Moves and ends without a drag do nothing.
    alone.dragTo(Point{0, 0}, {});
    alone.dragEnded();
    EXPECT_EQ(alone.position(draggable, at(t0 + 0.1)), (Point{700, 400}));
}
