/*
 * Builds small scenes, by hand or from JSON text, and checks how they decode, what sanitised drops
 * or limits, and how SceneSimulation moves props, answers clicks and runs scripts. Moments are
 * counted from the fixed t0 instead of being read from the clock, so a run can be repeated. Three
 * rows in model() share one simulation and four in shapes() share one decoded scene; in each group
 * the first row fills the holder and has to run before the others.
 */
#include "capture/checks/SceneChecks.h"

#include "scenes/SceneScripts.h"
#include "scenes/SceneSimulation.h"
#include "themes/CustomEffect.h"
#include "themes/PictureLayer.h"
#include "themes/Scene.h"
#include "themes/ScenePath.h"
#include "themes/ThemeStyle.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <numbers>

namespace ovra::SceneChecks {

namespace {

using json::Value;

// 800,000,000 s after 1 January 2001, 00:00 UTC.
const SystemTime t0 = SystemTime(std::chrono::seconds(978'307'200 + 800'000'000));

SystemTime at(double seconds)
{
    // Fractions of a second are cut to the clock's own tick, which is why the cast is explicit.
    return t0 + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
}

// Text that isn't JSON and a scene the decoder refuses by throwing both give nullopt, so a row
// can't tell the two apart.
std::optional<Scene> decode(std::string_view text, bool strict)
{
    Value value;
    if (!json::parse(text, value))
        return std::nullopt;
    try {
        return Scene::decode(value, {.strictScene = strict});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// x and y are shares of the screen, not pixels: 0.9 and 0.8 land at 1296, 720 on the 1440 by 900
// screen the rows reckon with.
Prop prop(std::string id, double x = 0.5, double y = 0.5)
{
    Prop p;
    p.id = std::move(id);
    p.kind = PropKind::Circle;
    p.at.x = x;
    p.at.y = y;
    return p;
}

PropBehaviour behaviour(PropBehaviour::Kind kind)
{
    PropBehaviour b;
    b.type = kind;
    return b;
}

// Target, key, seconds and text keep their defaults; the rows set those that their trigger or
// action needs.
PropReaction reaction(PropReaction::Trigger on, PropReaction::Action action)
{
    PropReaction r;
    r.on = on;
    r.action = action;
    return r;
}

Scene sceneOf(std::vector<Prop> props)
{
    Scene scene;
    scene.props = std::move(props);
    return scene;
}

std::string ids(const std::vector<Prop>& props)
{
    std::string out;
    for (const Prop& p : props)
        out += (out.empty() ? "" : " ") + p.id;
    return out;
}

// An unknown id gives NAN, which equals nothing, not even itself. The row that compares two
// simulations and the one that measures the resting height therefore fail when the prop is
// missing.
Point position(const SceneSimulation& sim, const std::string& id, SystemTime t)
{
    const Prop* p = sim.prop(id);
    return p ? sim.position(*p, t) : Point{NAN, NAN};
}

// Counts clicks on "star" only and shows the count as the text of "score". Both ids must be in
// scriptProps, which the checker receives, and in the scene of the row that runs the script.
const char* const goodScript = "let score = 0;\n"
                               "function onClick(id) { if (id !== \"star\") return; score += 1; ovra.set(\"score\", { text: "
                               "String(score) }); ovra.burst(\"star\"); }\n"
                               "function onTick(t, dt, info) { }";
const std::vector<std::string> scriptProps{"star", "score"};

// Four props, of which "bad" has path data that can't be read. It has to survive decoding and go
// only when the scene is sanitised.
const char* const pathScene =
    R"({"props":[{"id":"ring","kind":"ellipse","look":{"size":320,"aspect":2.6,"stroke":1}},)"
    R"({"id":"wave","kind":"path","look":{"d":"M -1 0 C -0.5 -1 0.5 1 1 0 A 0.5 0.5 0 0 1 0 0.5 Z","stroke":2}},)"
    R"({"id":"bad","kind":"path","look":{"d":"M 0 0 Q oops"}},)"
    R"({"id":"p","kind":"circle","behaviours":[{"type":"orbitPath","rx":420,"ry":160,"rotation":-12,"period":40,"phase":0.25}]}]})";

// A tilted ellipse with radii 420 and 160, one turn in 40 seconds. The ellipse row repeats the
// radii and the angle in its own sums, so they must change together.
Prop orbitProp()
{
    Prop p = prop("planet", 0.5, 0.45);
    PropBehaviour b = behaviour(PropBehaviour::Kind::OrbitPath);
    b.rx = 420;
    b.ry = 160;
    b.rotation = -12;
    b.period = 40;
    b.phase = 0.25;
    p.behaviours = {b};
    return p;
}

// A null renderScale stands for a theme that doesn't set it; the last row expects renderOptions to
// supply 0.5 then.
CustomEffect effect(std::optional<double> renderScale)
{
    CustomEffect e{"x", "s", {}, {}, {}, {}, {}};
    e.renderScale = renderScale;
    return e;
}

// The simulation of the click and countdown rows, shared by the three in order.
struct Switches {
    // Null until the click row has run; the two countdown rows test for that and fail instead of
    // dereferencing it.
    std::unique_ptr<SceneSimulation> sim;
};

} // namespace

CheckRows model()
{
    auto switches = std::make_shared<Switches>();
    return {
        {"scene: unknown behaviour skipped on load",
         [] {
             auto s = decode(R"({"props":[{"id":"a","kind":"circle","behaviours":[{"type":"teleport"},{"type":"float"}]}]})", false);
             // The size of 1 shows that the unknown behaviour was dropped alone, without taking
             // the prop or the float after it along.
             bool ok = s && !s->props.empty() && s->props[0].behaviours.size() == 1 &&
                       s->props[0].behaviours[0].type == PropBehaviour::Kind::Float;
             return seen(ok);
         }},
        {"scene: connector is strict",
         [] {
             // The same text as in the row above: what loading forgives must refuse the whole
             // scene here.
             return seen(!decode(R"({"props":[{"id":"a","kind":"circle","behaviours":[{"type":"teleport"},{"type":"float"}]}]})", true));
         }},
        {"scene: missing fields get defaults",
         [] {
             auto s = decode(R"({"props":[{"id":"a"}]})", false);
             return seen(s && !s->props.empty() && s->props[0].kind == PropKind::Symbol);
         }},
        {"scene: prop and particle limits",
         [] {
             std::vector<Prop> props;
             for (int i = 0; i < 50; ++i) {
                 Prop p = prop("p" + std::to_string(i));
                 p.kind = PropKind::Particles;
                 // Fifty props of 300 particles ask for 15,000. Even the 40 props that may stay
                 // would have 12,000, so their counts have to be cut as well.
                 p.look.count = 300;
                 props.push_back(std::move(p));
             }
             std::vector<std::string> notes;
             Scene clean = sceneOf(std::move(props)).sanitised(notes);
             double total = 0;
             for (const Prop& p : clean.props)
                 total += p.look.count;
             return seen(clean.props.size() == 40 && total <= 400,
                         std::to_string(clean.props.size()) + " props, " + json::numberText(total) + " particles");
         }},
        {"scene: Return can't be a key trigger",
         [] {
             Prop p = prop("prop");
             PropReaction r = reaction(PropReaction::Trigger::Key, PropReaction::Action::Spring);
             r.key = "\r";
             p.reactions = {r};
             std::vector<std::string> notes;
             Scene clean = sceneOf({p}).sanitised(notes);
             // Only the key is removed; the reaction itself stays, so the test for an empty list
             // comes first.
             return seen(!clean.props.empty() && !clean.props[0].reactions.empty() && !clean.props[0].reactions[0].key);
         }},
        {"scene: props nudged off the buttons",
         [] {
             Prop lamp = prop("lamp");
             lamp.behaviours = {behaviour(PropBehaviour::Kind::Float)};
             SceneSimulation sim(sceneOf({lamp}), t0);
             // The card is centred on 720, 450, exactly where a prop at 0.5, 0.5 would sit on a
             // 1440 by 900 screen.
             sim.cardRect = Rect{600, 420, 240, 60};
             const Prop* p = sim.prop("lamp");
             Point base = p ? sim.basePoint(*p) : Point{600, 420};
             // The tested area is the card with 20 added on each side: 600 - 20 = 580 across, 420
             // - 20 = 400 down, 240 + 40 wide and 60 + 40 high.
             return seen(p && !Rect{580, 400, 280, 100}.contains(base), json::numberText(base.x) + ", " + json::numberText(base.y));
         }},
        {"scene: same moment, same picture",
         [] {
             Prop lamp = prop("lamp");
             lamp.behaviours = {behaviour(PropBehaviour::Kind::Float)};
             SceneSimulation a(sceneOf({lamp}), t0), b(sceneOf({lamp}), t0);
             a.cardRect = b.cardRect = Rect{600, 420, 240, 60};
             Point pa = position(a, "lamp", at(3)), pb = position(b, "lamp", at(3));
             // Compared exactly, without a tolerance: neither simulation was stepped, so the
             // position must follow from the scene and the moment alone.
             return seen(pa.x == pb.x && pa.y == pb.y);
         }},
        {"scene: physics comes to rest on the floor",
         [] {
             Prop ball = prop("ball", 0.2, 0.1);
             ball.look.size = 40;
             ball.behaviours = {behaviour(PropBehaviour::Kind::Physics)};
             SceneSimulation sim(sceneOf({ball}), t0);
             SystemTime last = t0;
             // Six seconds in steps of a thirtieth, so the ball has time to fall and settle before
             // it is measured.
             for (int i = 1; i <= 180; ++i) {
                 last = at(i / 30.0);
                 sim.step(last);
             }
             double y = position(sim, "ball", last).y;
             // The floor is at 900 and the ball is 40 across, so its centre rests at 900 - 20 =
             // 880, give or take 2.
             return seen(std::abs(y - 880) < 2, json::numberText(y));
         }},
        {"scene: click toggles its target",
         [switches] {
             Prop glow = prop("glow", 0.1, 0.8);
             Prop button = prop("switch", 0.9, 0.8);
             button.look.size = 60;
             PropReaction toggle = reaction(PropReaction::Trigger::Click, PropReaction::Action::Toggle);
             toggle.target = "glow";
             PropReaction say = reaction(PropReaction::Trigger::Countdown, PropReaction::Action::Say);
             say.seconds = 10;
             say.text = "T-10";
             button.reactions = {toggle, say};
             switches->sim = std::make_unique<SceneSimulation>(sceneOf({glow, button}), t0);
             // With the start at 30 seconds and a countdown of 10, the text is due from 20 seconds
             // on; the next two rows step to either side of that.
             switches->sim->meetingStart = at(30);
             switches->sim->click(Point{1296, 720}, t0);
             auto state = switches->sim->states.find("glow");
             // States are kept by prop id. No entry for "glow" means the click reached nothing,
             // which counts as a failure.
             return seen(state != switches->sim->states.end() && !state->second.visible);
         }},
        {"scene: countdown waits",
         [switches] {
             if (!switches->sim)
                 return seen(false, "no simulation");
             // 15 seconds are still left, more than the 10 the reaction waits for.
             switches->sim->step(at(15));
             auto state = switches->sim->states.find("switch");
             // Nothing said can show in three ways: no state for the prop, no speech in it, or an
             // empty text.
             return seen(state == switches->sim->states.end() || !state->second.say || state->second.say->text.empty());
         }},
        {"scene: countdown fires at T-10",
         [switches] {
             if (!switches->sim)
                 return seen(false, "no simulation");
             // 9 seconds are left. The step from 15 to 21 jumps over the exact moment, so the
             // countdown has to fire on passing it, not on meeting it.
             switches->sim->step(at(21));
             auto state = switches->sim->states.find("switch");
             bool said = state != switches->sim->states.end() && state->second.say;
             return seen(said && state->second.say->text == "T-10", said ? state->second.say->text : "nothing said");
         }},
    };
}

CheckRows scripts()
{
    auto judged = [](std::string_view source) { return SceneScripts::checkSync(source, scriptProps); };
    return {
        {"scripts: good script passes",
         [judged] {
             auto r = judged(goodScript);
             return seen(r.ok, r.error.value_or(""));
         }},
        {"scripts: endless loop caught",
         [judged] {
             auto r = judged("function onTick() { while (true) {} }");
             // The loop sits inside a function, so the check has to call onTick to meet it, and
             // the error must name that function.
             return seen(!r.ok && r.error.value_or("").find("onTick") != std::string::npos, r.error.value_or(""));
         }},
        {"scripts: errors reported",
         [judged] {
             // This source loads without trouble, because the unknown name is looked up only when
             // onClick runs.
             auto r = judged("function onClick() { undefinedThing.go(); }");
             return seen(!r.ok && r.error.value_or("").find("threw") != std::string::npos, r.error.value_or(""));
         }},
        {"scripts: stuck at load caught",
         [judged] {
             // Here the loop is at the top level, so the script never gets as far as being ready
             // for a call.
             auto r = judged("for(;;){}");
             return seen(!r.ok, r.error.value_or(""));
         }},
        {"scripts: script updates props",
         [] {
             Prop star = prop("star", 0.85, 0.2);
             star.look.size = 60;
             Prop score = prop("score", 0.93, 0.08);
             score.kind = PropKind::Text;
             score.look.text = "0";
             SceneSimulation sim(sceneOf({star, score}), t0);
             // Set before the script starts. The row reads the result straight after the clicks,
             // with no step or wait between, so the script must have run by then.
             sim.scriptSync = true;
             sim.startScript(goodScript, "");
             sim.click(Point{1224, 180}, t0);
             // The star is at 0.85 × 1440 = 1224 and 0.2 × 900 = 180. Two clicks must give "2",
             // which also shows that the script keeps its variable between calls.
             sim.click(Point{1224, 180}, at(1));
             const Prop* p = sim.prop("score");
             // Copied into a string before the script is stopped, so the comparison doesn't depend
             // on what stopping does to the look.
             std::string text = p ? sim.activeLook(*p).text.value_or("") : "";
             sim.stopScript();
             return seen(text == "2", text);
         }},
    };
}

CheckRows shapes()
{
    // Filled by the decode row and read by the three rows after it; until then those rows find no
    // scene and fail.
    auto paths = std::make_shared<std::optional<Scene>>();
    auto cleanPaths = [paths] {
        std::vector<std::string> notes;
        return *paths ? std::optional<Scene>((*paths)->sanitised(notes)) : std::nullopt;
    };
    return {
        {"scenes: old desktop-only props stay hidden",
         [] {
             Prop o = prop("o"), d = prop("d"), b = prop("b");
             o.show = SceneWhere::Overlay;
             d.show = SceneWhere::Desktop;
             std::string shown = ids(sceneOf({o, d, b}).only(SceneWhere::Overlay).props);
             // b never sets where it is shown and must stay, so only the prop meant for the
             // desktop is left out.
             return seen(shown == "o b", shown);
         }},
        {"scene: ellipse and path props decode",
         [paths] {
             *paths = decode(pathScene, true);
             const auto& s = *paths;
             // All four props are expected although decoding is strict: unreadable path data is no
             // reason to refuse the scene at this stage.
             bool kinds = s && s->props.size() == 4 && s->props[0].kind == PropKind::Ellipse && s->props[1].kind == PropKind::Path &&
                          s->props[2].kind == PropKind::Path && s->props[3].kind == PropKind::Circle;
             return seen(kinds && s->props[0].look.stroke == 1, s ? ids(s->props) : "no scene");
         }},
        {"scene: path data parses",
         [paths] {
             const auto& s = *paths;
             // The prop count and the optional path data are tested first, as the later parts read
             // through them.
             return seen(s && s->props.size() > 1 && s->props[1].look.d && ScenePath::parse(*s->props[1].look.d));
         }},
        {"scene: unreadable path data left out",
         [cleanPaths] {
             auto clean = cleanPaths();
             std::string shown = clean ? ids(clean->props) : "no scene";
             return seen(shown == "ring wave p", shown);
         }},
        {"scene: outlines may be bigger than other shapes",
         [cleanPaths] {
             auto clean = cleanPaths();
             return seen(clean && !clean->props.empty() && clean->props[0].look.size == 320);
         }},
        {"scene: outline size cap",
         [] {
             PropLook look;
             look.size = 2500;
             double ellipse = look.sanitised(PropKind::Ellipse).size, circle = look.sanitised(PropKind::Circle).size;
             // The same size goes through both kinds: the ellipse keeps 2500 while the circle is
             // cut to 600.
             return seen(ellipse == 2500 && circle == 600, json::numberText(ellipse) + " " + json::numberText(circle));
         }},
        {"scene: orbitPath stays on its ellipse on every screen shape",
         [] {
             // The orbit is turned by -12 degrees; turning each offset back by 12 lines the
             // ellipse up with the axes.
             const double rad = 12 * std::numbers::pi / 180;
             double worst = 0;
             for (Size shape : {Size{1440, 900}, Size{1920, 1080}, Size{1024, 1366}, Size{3440, 1440}}) {
                 SceneSimulation sim(sceneOf({orbitProp()}), t0);
                 sim.size = shape;
                 const Prop* p = sim.prop("planet");
                 if (!p)
                     return seen(false, "no prop");
                 Point c = sim.basePoint(*p);
                 // Twelve moments 3.7 seconds apart reach 40.7 seconds, so the samples cover the
                 // whole turn of 40.
                 for (int k = 0; k < 12; ++k) {
                     Point q = sim.position(*p, at(3.7 * k));
                     double dx = q.x - c.x, dy = q.y - c.y;
                     double u = dx * std::cos(rad) - dy * std::sin(rad), v = dx * std::sin(rad) + dy * std::cos(rad);
                     // On the ellipse the two squares add up to 1, so this is the distance from
                     // that. The radii stay 420 and 160 for each screen, which means the orbit may
                     // not stretch with its shape.
                     double off = std::abs((u / 420) * (u / 420) + (v / 160) * (v / 160) - 1);
                     // std::max would keep the old value when given NaN and so hide a broken
                     // position; infinity makes the row fail.
                     worst = std::isnan(off) ? INFINITY : std::max(worst, off);
                 }
             }
             return seen(worst <= 0.001, json::numberText(worst));
         }},
        {"scene: orbitPath moves",
         [] {
             SceneSimulation sim(sceneOf({orbitProp()}), t0);
             // Ten seconds is a quarter of the 40 second turn, so the two points can't fall
             // together on a moving orbit.
             Point a = position(sim, "planet", t0), b = position(sim, "planet", at(10));
             return seen(a.x != b.x || a.y != b.y);
         }},
        {"layers: the custom effect keeps its slot",
         [] {
             PictureLayer layer{std::nullopt, "custom", 1, std::nullopt, std::nullopt, 0, 0};
             auto clean = layer.sanitised();
             // The layer must neither be dropped nor lose its effect name.
             return seen(clean && clean->effect == "custom");
         }},
        {"theme: cursorLight setting",
         [] {
             auto s = ThemeStyle::lenient(Value{{"cursorLight", false}});
             // The second half tests the default: it is on without the setting, so the false above
             // must come from the JSON.
             return seen(s && !s->cursorLight && ThemeStyle{}.cursorLight);
         }},
        {"effects: renderScale clamped to 1",
         [] {
             CustomEffect clean = effect(3).sanitised();
             // Both the stored value and the one handed to rendering must be 1, since 3 could slip
             // through in either.
             return seen(clean.renderScale == 1.0 && clean.renderOptions().renderScale == 1.0f,
                         clean.renderScale ? json::numberText(*clean.renderScale) : "none");
         }},
        {"effects: renderScale defaults to 0.5",
         [] { return seen(effect(std::nullopt).renderOptions().renderScale == 0.5f); }},
    };
}

} // namespace ovra::SceneChecks
