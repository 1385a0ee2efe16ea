/*
 * Checks how a scene is brought within its limits before use. The small builders make props and
 * behaviours, sanitise() runs the clean-up and returns the scene with its notes, and limitCases()
 * feeds one test with a row per limit. The later tests look at generated ids, the ranges of
 * places, behaviours and reactions, and widgets. Some limits write a note and others are applied
 * silently, so the notes are compared as strictly as the scene.
 */
#include "themes/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace ovra {
namespace {

Prop prop(PropKind kind, std::string id = "p")
{
    Prop p;
    p.id = std::move(id);
    p.kind = kind;
    return p;
}

Prop particles(double count, std::string id)
{
    Prop p = prop(PropKind::Particles, std::move(id));
    p.look.count = count;
    return p;
}

PropBehaviour behaviour(PropBehaviour::Kind type, double amount = 1, double speed = 1)
{
    PropBehaviour b;
    b.type = type;
    b.amount = amount;
    b.speed = speed;
    return b;
}

Prop withPhysics(std::string id)
{
    Prop p = prop(PropKind::Circle, std::move(id));
    // Physics comes first, so taking it away shows that the behaviour after it is kept and moves
    // up.
    p.behaviours = {behaviour(PropBehaviour::Kind::Physics), behaviour(PropBehaviour::Kind::Spin)};
    return p;
}

struct Outcome {
    Scene scene;
    std::vector<std::string> notes;
};

Outcome sanitise(const Scene& s)
{
    Outcome o;
    // The notes are filled through the argument, so each call here starts with an empty list.
    o.scene = s.sanitised(o.notes);
    return o;
}

// One row per limit of the scene sanitiser: the scene it gets, what must hold afterwards and the
// notes it must write, in order.
struct LimitCase {
    const char* name;
    std::function<Scene()> make;
    // An ASSERT in here leaves only this function; the notes and the second pass are still checked
    // for that row.
    std::function<void(const Scene&)> check;
    std::vector<std::string> notes;
};

std::vector<LimitCase> limitCases()
{
    // A row with empty notes expects silence: either nothing was over the limit, or the value is
    // cut without telling.
    return {
        {"props per scene",
         [] { Scene s; for (int i = 0; i < 45; ++i) s.props.push_back(prop(PropKind::Circle, "c" + std::to_string(i))); return s; },
         [](const Scene& s) { EXPECT_EQ(s.props.size(), 40u); EXPECT_EQ(s.props.back().id, "c39"); },
         {"Kept the first 40 props."}},
        {"widgets per scene",
         [] { Scene s; s.widgets.resize(12); return s; },
         [](const Scene& s) { EXPECT_EQ(s.widgets.size(), 10u); },
         {"Kept the first 10 widgets."}},
        {"script too long",
         [] { Scene s; s.script = SceneScript{std::string(24001, 'x')}; return s; },
         [](const Scene& s) { EXPECT_EQ(s.script, std::nullopt); },
         {"Script left out (empty or over 24000 characters)."}},
        {"script empty",
         [] { Scene s; s.script = SceneScript{""}; return s; },
         [](const Scene& s) { EXPECT_EQ(s.script, std::nullopt); },
         {"Script left out (empty or over 24000 characters)."}},
        {"script at the limit",
         [] { Scene s; s.script = SceneScript{std::string(24000, 'x')}; return s; },
         [](const Scene& s) { EXPECT_TRUE(s.script); },
         {}},
        {"prop id length",
         [] { Scene s; s.props = {prop(PropKind::Circle, std::string(50, 'a')), prop(PropKind::Circle, std::string(40, 'a') + "b")}; return s; },
         [](const Scene& s) { EXPECT_EQ(s.props[0].id, std::string(40, 'a')); EXPECT_EQ(s.props[1].id, "prop2"); },
         {}},
        {"particle budget",
         [] { Scene s; s.props = {particles(300, "a"), particles(150, "b"), particles(80, "c")}; return s; },
         [](const Scene& s) {
             // The 400 particles are shared out in prop order: "a" takes 300, "b" wants 150 and
             // gets the 100 left, "c" gets 0. A prop with none left stays in the scene.
             ASSERT_EQ(s.props.size(), 3u);
             EXPECT_EQ(s.props[1].look.count, 100);
             EXPECT_EQ(s.props[2].look.count, 0);
         },
         {"'b': fewer particles (100 left of 400).", "'c': fewer particles (0 left of 400)."}},
        {"particles clamped by the look alone",
         [] { Scene s; s.props = {particles(900, "a")}; return s; },
         [](const Scene& s) { EXPECT_EQ(s.props[0].look.count, 400); },
         {}},
        {"physics props",
         [] { Scene s; for (int i = 0; i < 32; ++i) s.props.push_back(withPhysics("f" + std::to_string(i))); return s; },
         [](const Scene& s) {
             // Index 29 is the thirtieth physics prop and the last one allowed. From index 30 on
             // only the physics goes, and the spin remains.
             EXPECT_EQ(s.props[29].behaviours.size(), 2u);
             ASSERT_EQ(s.props[30].behaviours.size(), 1u);
             EXPECT_EQ(s.props[30].behaviours[0].type, PropBehaviour::Kind::Spin);
         },
         {"'f30': physics off (limit 30).", "'f31': physics off (limit 30)."}},
        {"behaviours and reactions per prop",
         [] {
             Scene s;
             Prop p = prop(PropKind::Circle);
             p.behaviours.assign(9, PropBehaviour{});
             // Nine behaviours are cut to the first six, so index 6 is the first to go, and its
             // physics with it.
             p.behaviours[6].type = PropBehaviour::Kind::Physics;
             p.reactions.assign(10, PropReaction{});
             s.props = {p};
             return s;
         },
         [](const Scene& s) { EXPECT_EQ(s.props[0].behaviours.size(), 6u); EXPECT_EQ(s.props[0].reactions.size(), 8u); },
         {}},
        {"path data that doesn't parse",
         [] { Scene s; Prop a = prop(PropKind::Path, "a"); Prop b = prop(PropKind::Path, "b"); b.look.d = "M0 0 L1";
              // "L1" in 'b' lacks its second number. The third prop has no id and becomes "prop3"
              // by its place in the list given, even though it is the only one left.
              Prop ok = prop(PropKind::Path, ""); ok.look.d = "M0 0 L1 1"; s.props = {a, b, ok}; return s; },
         [](const Scene& s) { ASSERT_EQ(s.props.size(), 1u); EXPECT_EQ(s.props[0].id, "prop3"); },
         {"'a' needs look.d, SVG path data in a -1…1 box (at most 4000 characters); left out.",
          "'b' needs look.d, SVG path data in a -1…1 box (at most 4000 characters); left out."}},
        {"symbols and emoji need something to show",
         [] {
             Scene s;
             // A symbol prop may show text when its symbol is unset, but an empty symbol drops it
             // even with text there. An emoji prop has no such choice and needs text.
             Prop textOnly = prop(PropKind::Symbol, "t");
             textOnly.look.text = "x";
             Prop emptySymbol = prop(PropKind::Symbol, "e");
             emptySymbol.look.symbol = "";
             emptySymbol.look.text = "x";
             s.props = {textOnly, emptySymbol, prop(PropKind::Emoji, "m")};
             return s;
         },
         [](const Scene& s) { ASSERT_EQ(s.props.size(), 1u); EXPECT_EQ(s.props[0].id, "t"); },
         {"'e' needs look.symbol; left out.", "'m' needs look.text; left out."}},
        {"widget look names",
         [] {
             Scene s;
             s.widgets = {WidgetSpot(WidgetKind::Meetings, std::string("agenda"), 0, 0), WidgetSpot(WidgetKind::Weather, std::string("big"), 0, 0)};
             return s;
         },
         [](const Scene& s) {
             // An unknown meetings style is replaced by "next" with a note, while the weather one
             // is just cleared, without a note.
             EXPECT_EQ(s.widgets[0].options->style, "next");
             EXPECT_EQ(s.widgets[1].options->style, std::nullopt);
         },
         {"meetings style 'agenda' isn't one of next, list, countdown, prep; using next."}},
    };
}

TEST(SceneSanitised, EveryLimitAndItsNote)
{
    for (const auto& c : limitCases()) {
        SCOPED_TRACE(c.name);
        Outcome o = sanitise(c.make());
        c.check(o.scene);
        EXPECT_EQ(o.notes, c.notes);
        std::vector<std::string> again;
        // Cleaning a clean scene must change nothing and write nothing; otherwise a scene saved
        // and loaded again would keep shifting.
        EXPECT_EQ(o.scene.sanitised(again), o.scene);
        EXPECT_TRUE(again.empty());
    }
}

TEST(SceneSanitised, IdsStayUniqueEvenWhenAGeneratedOneIsTaken)
{
    Scene s;
    s.props = {prop(PropKind::Circle, "x"), prop(PropKind::Circle, "x"), prop(PropKind::Circle, "prop2"),
               prop(PropKind::Circle, "prop"), prop(PropKind::Circle, "prop")};
    // The ids are now x, x, prop3, prop, prop. A repeated one becomes "prop" and its place counted
    // from 1, so the second turns into prop2 and the fifth into prop5.
    s.props[2].id = "prop3";
    s.props[3].id = "prop";
    Outcome o = sanitise(s);
    std::vector<std::string> ids;
    for (const auto& p : o.scene.props)
        ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"x", "prop2", "prop3", "prop", "prop5"}));
    Scene taken;
    // The repeated "a" stands third, but "prop3" is already taken by the first prop. What it is
    // called instead is left open; it only has to differ from both.
    taken.props = {prop(PropKind::Circle, "prop3"), prop(PropKind::Circle, "a"), prop(PropKind::Circle, "a")};
    auto t = sanitise(taken).scene;
    EXPECT_NE(t.props[2].id, "prop3");
    EXPECT_NE(t.props[2].id, "a");
}

TEST(SceneSanitised, PlacesBehavioursAndReactions)
{
    const double inf = std::numeric_limits<double>::infinity();
    Prop p = prop(PropKind::Circle);
    // The first two values are held within -0.1 and 1.1, a little past the edges, and the third
    // comes down to 1. The name "screen" is dropped.
    p.at = PropPlace{5, -3, 2, std::string("screen")};
    // An orbit without measures gets them filled in: both radii 200, rotation 0, period 30 and
    // phase 0.
    PropBehaviour orbit = behaviour(PropBehaviour::Kind::OrbitPath);
    PropBehaviour floating = behaviour(PropBehaviour::Kind::Float, 9, -1);
    // A radius means nothing to a floating prop, so it is removed rather than clamped.
    floating.rx = 10;
    p.behaviours = {orbit, floating};
    auto reaction = [](PropReaction::Action action, std::optional<std::string> key, std::optional<std::string> text, std::optional<double> seconds) {
        PropReaction r;
        r.action = action;
        r.key = std::move(key);
        r.text = std::move(text);
        r.seconds = seconds;
        return r;
    };
    // Keys become one lowercase letter: "Q" gives "q" and "abc" gives "a"; control characters
    // unset the key, but an empty one stays. A sound's text must be a known sound, so "nope" goes
    // and "Harp" stays, while Say keeps any words.
    p.reactions = {reaction(PropReaction::Action::Sound, "Q", "nope", -600), reaction(PropReaction::Action::Say, "abc", "nope", 3600),
                   reaction(PropReaction::Action::Sound, "\r", "Harp", {}), reaction(PropReaction::Action::Spring, "\x1b", {}, inf),
                   reaction(PropReaction::Action::Spring, "", {}, {})};
    Scene s;
    s.props = {p};
    Prop c = sanitise(s).scene.props[0];
    EXPECT_EQ(c.at, (PropPlace{1.1, -0.1, 1, std::nullopt}));
    EXPECT_EQ(c.behaviours[0].rx, 200);
    EXPECT_EQ(c.behaviours[0].ry, 200);
    EXPECT_EQ(c.behaviours[0].rotation, 0);
    EXPECT_EQ(c.behaviours[0].period, 30);
    EXPECT_EQ(c.behaviours[0].phase, 0);
    EXPECT_EQ(c.behaviours[1].rx, std::nullopt);
    EXPECT_EQ(c.behaviours[1].amount, 5);
    EXPECT_EQ(c.behaviours[1].speed, 0);
    EXPECT_EQ(c.reactions[0].key, "q");
    EXPECT_EQ(c.reactions[0].text, std::nullopt);
    EXPECT_EQ(c.reactions[0].seconds, -60);
    EXPECT_EQ(c.reactions[1].key, "a");
    EXPECT_EQ(c.reactions[1].text, "nope");
    EXPECT_EQ(c.reactions[1].seconds, 600);
    EXPECT_EQ(c.reactions[2].key, std::nullopt);
    EXPECT_EQ(c.reactions[2].text, "Harp");
    EXPECT_EQ(c.reactions[3].key, std::nullopt);
    // Seconds lie within -60 and 600. Infinity ends at the lower end, not at 600 as the large
    // finite 3600 does.
    EXPECT_EQ(c.reactions[3].seconds, -60);
    EXPECT_EQ(c.reactions[4].key, "");

    struct Period { double in, out; };
    // The sign is kept and the size is held within 1 and 3600, so -0.5 gives -1 and not 1. NaN has
    // no usable sign and gives 1.
    for (auto [in, out] : {Period{0.5, 1}, Period{-0.5, -1}, Period{5000, 3600}, Period{-5000, -3600}, Period{std::nan(""), 1}, Period{-20, -20}}) {
        Scene one;
        Prop q = prop(PropKind::Circle);
        PropBehaviour b = behaviour(PropBehaviour::Kind::OrbitPath);
        b.period = in;
        q.behaviours = {b};
        one.props = {q};
        EXPECT_EQ(sanitise(one).scene.props[0].behaviours[0].period, out) << in;
    }
}

TEST(SceneSanitised, WidgetsAreClampedAndTheirOptionsCleaned)
{
    Scene s;
    WidgetSpot w(WidgetKind::Text, 3, -1);
    w.size = 3;
    w.align = "middle";
    // Width and height have their own limits: 5000 comes down to 900 and 1 goes up to 60.
    w.w = 5000;
    w.h = 1;
    w.options = WidgetOptions{};
    w.options->metrics = std::vector<std::string>{"cpu"};
    w.style = WidgetStyle{};
    // The radius of a single widget's style ends at 40, and the opacity of the style shared by the
    // scene at 1.
    w.style->radius = 55;
    s.widgets = {w};
    s.widgetStyle = WidgetStyle{};
    s.widgetStyle->opacity = 1.5;
    Outcome o = sanitise(s);
    const WidgetSpot& c = o.scene.widgets[0];
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.size, 1);  // fitting the box resets the zoom
    EXPECT_EQ(c.align, "leading");
    EXPECT_EQ(c.w, 900);
    EXPECT_EQ(c.h, 60);
    EXPECT_EQ(c.style->radius, 40);
    EXPECT_EQ(o.scene.widgetStyle->opacity, 1);
    // Values out of range are corrected silently here; none of them is worth a note.
    EXPECT_EQ(o.notes, std::vector<std::string>{});
    WidgetSpot big(WidgetKind::Time, 0, 0);
    // Without a width and height the zoom is kept, but only up to 1.6.
    big.size = 3;
    Scene t;
    t.widgets = {big};
    EXPECT_EQ(sanitise(t).scene.widgets[0].size, 1.6);
}

} // namespace
} // namespace ovra
