// The audit's plain parts: the prop cost model, the render-scale note and the cost report.
#include "theme-rendering/ThemeAudit.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ovra;

namespace {

// getline gives no extra line for a line feed at the end, so comparing these lists can't notice
// one. The verdict test looks at the last character separately for that reason.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

Prop prop(std::string id, PropKind kind = PropKind::Circle)
{
    Prop p;
    p.id = std::move(id);
    p.kind = kind;
    return p;
}

Prop glowing(std::string id)
{
    Prop p = prop(std::move(id));
    p.look.glow = 1;
    return p;
}

Prop particles(std::string id, double count, bool symbol)
{
    Prop p = prop(std::move(id), PropKind::Particles);
    p.look.count = count;
    if (symbol)
        p.look.symbol = "star.fill";
    return p;
}

// Replaces the named theme's scene, so a report sees exactly the props given here.
OverlayTheme withProps(std::vector<Prop> props)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    theme.scene = Scene{};
    theme.scene->props = std::move(props);
    return theme;
}

// These are whole report lines, compared character for character, and several cases share them. A
// change of wording in the report has to be made here too.
const std::string smooth = "Verdict: smooth, with room to spare.";
const std::string closeToLimit = "Verdict: OK but close to the limit; fine on a fast computer, risky on an entry-level laptop or "
                          "with two displays.";
const std::string stutter = "Verdict: WILL STUTTER. Cut cost before using this theme.";
const std::string heavyShader = "Fix: the background effect is heavy; use fewer fbm()/noise calls per pixel or a built-in effect.";
const std::string slowScript = "Fix: onTick is slow; set only what changed, and leave motion to behaviours.";

} // namespace

TEST(ThemeAuditModel, ChargesEachKindAndItsLook)
{
    // Takes the prop by value, so each case changes its own copy.
    auto with = [](Prop p, auto change) {
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        Prop prop;
        double ms;
    };
    // 400 characters of d add 400 / 4000 × 0.3 = 0.03 ms, which brings the path to 0.21 ms. The
    // size of 6000 must cost no more than 3000 would.
    Prop path = prop("p", PropKind::Path);
    path.look.size = 6000;  // counts as 3000
    path.look.d = std::string(400, 'M');
    Prop ellipse = prop("e", PropKind::Ellipse);
    ellipse.look.size = 1500;
    // Particles are charged by the piece, 0.2 ms with a symbol and 0.02 ms plain, so 100 cost 20
    // or 2. Glow costs 0.8 ms per unit with a floor of half a unit: 0.2 is charged as 0.5, or 0.4
    // ms, while a glow of 0 costs nothing. Behaviours add 0.01 ms apiece.
    Case cases[] = {
        {"circle", prop("c"), 0.05},
        {"rect", prop("r", PropKind::Rect), 0.05},
        {"capsule", prop("c", PropKind::Capsule), 0.05},
        {"symbol", prop("s", PropKind::Symbol), 0.25},
        {"emoji", prop("e", PropKind::Emoji), 0.25},
        {"text", prop("t", PropKind::Text), 0.25},
        {"symbol particles", particles("p", 100, true), 20},
        {"plain particles", particles("p", 100, false), 2},
        {"image", prop("i", PropKind::Image), 0.04},
        {"ellipse", ellipse, 0.05 + 0.06},
        {"path, size capped", path, 0.1 + 400.0 / 4000 * 0.3 + 0.08},
        {"path without d", with(prop("p", PropKind::Path), [](Prop& p) { p.look.size = 0; }), 0.08},
        {"a small glow counts 0.5", with(prop("c"), [](Prop& p) { p.look.glow = 0.2; }), 0.05 + 0.4},
        {"a glow of 2", with(prop("c"), [](Prop& p) { p.look.glow = 2; }), 0.05 + 1.6},
        {"no glow", with(prop("c"), [](Prop& p) { p.look.glow = 0; }), 0.05},
        {"blur", with(prop("c"), [](Prop& p) { p.look.blur = 4; }), 0.05 + 0.8},
        {"behaviours", with(prop("c"), [](Prop& p) { p.behaviours.resize(3); }), 0.05 + 0.03},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ThemeAudit::modelMs(c.prop), c.ms, 1e-9) << c.what;
}

TEST(ThemeAuditModel, TheRenderScaleNotePicksItsPhraseByTheCostThere)
{
    struct Case {
        // w is the cost at the render scale and picks the phrase; background is the cost at half
        // scale and gives the scale Ovra will settle at.
        double renderScale, w, background;
        const char* note;
    };
    // The third and fourth rows differ in w but settle at the same 0.53, since both start from
    // 1.8. The figures fit 0.5 × sqrt(2.0 / background): a background of 0.1 gives 2.24, held down
    // to the render scale of 0.75, and 20 gives 0.16, lifted to 0.25.
    Case cases[] = {
        {1.0, 1.2, 0.4, "At renderScale 1.00 the effect costs 1.20 ms a frame on the GPU, reachable on this computer with room to spare."},
        {1.0, 1.6, 0.4, "At renderScale 1.00 the effect costs 1.60 ms a frame on the GPU, reachable on this computer, but slower "
                        "computers will settle lower."},
        {1.0, 2.2, 1.8, "At renderScale 1.00 the effect costs 2.20 ms a frame on the GPU, too heavy to reach here: Ovra will "
                        "settle around 0.53."},
        {1.0, 2.5, 1.8, "At renderScale 1.00 the effect costs 2.50 ms a frame on the GPU, too heavy to reach here: Ovra will "
                        "settle around 0.53."},
        // The settle scale stays between 0.25 and the render scale.
        {0.75, 3.0, 0.1, "At renderScale 0.75 the effect costs 3.00 ms a frame on the GPU, too heavy to reach here: Ovra will "
                         "settle around 0.75."},
        {2.0, 40.0, 20.0, "At renderScale 2.00 the effect costs 40.00 ms a frame on the GPU, too heavy to reach here: Ovra will "
                          "settle around 0.25."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThemeAudit::renderScaleNote(c.renderScale, c.w, c.background), c.note) << c.w;
}

TEST(ThemeAuditReport, VerdictAndNumbersFollowTheBudgets)
{
    // Without a scene there are no props to complain about, so a Fix line in these cases can come
    // only from the cost itself.
    OverlayTheme plain = OverlayTheme::named("midnight");
    plain.scene.reset();
    struct Case {
        const char* what;
        ThemeAudit::Cost cost;
        std::vector<std::string> expected;
    };
    // The three parts add up to the CPU figure in the numbers line, for example 0.5 + 3.5 + 0.1 =
    // 4.1.
    auto cpu = [](double background, double props, double widgets) {
        ThemeAudit::Cost c;
        c.backgroundMs = background;
        c.propsMs = props;
        c.widgetsMs = widgets;
        return c;
    };
    // The flag moves backgroundMs from the CPU sum to the GPU figure, and the CPU part then reads
    // "background on GPU".
    auto gpu = [](double ms) {
        ThemeAudit::Cost c;
        c.backgroundMs = ms;
        c.backgroundOnGPU = true;
        return c;
    };
    ThemeAudit::Cost script;
    script.scriptMs = 1.2;
    ThemeAudit::Cost scriptAtBudget;
    scriptAtBudget.scriptMs = 1.0;
    // A budget is exceeded only above its limit: 4.0 ms of CPU or 2.0 ms of GPU is still close to
    // it, and 4.1 or 2.1 stutters. CPU at 2.8, 70% of its budget, counts as smooth, while GPU at
    // 1.5, 75%, doesn't. A script at its full 1.0 ms is smooth too, with no step in between.
    Case cases[] = {
        {"zeros", {}, {smooth, "Per frame: CPU 0.0 ms of 4.0 (background 0.0, props 0.0, widgets 0.0); GPU 0.00 ms of 2.0; script "
                               "tick 0.0 ms of 1.0."}},
        {"CPU at the budget is closeToLimit", cpu(1, 2, 1),
         {closeToLimit, "Per frame: CPU 4.0 ms of 4.0 (background 1.0, props 2.0, widgets 1.0); GPU 0.00 ms of 2.0; script tick 0.0 "
                 "ms of 1.0."}},
        {"CPU over the budget", cpu(0.5, 3.5, 0.1),
         {stutter, "Per frame: CPU 4.1 ms of 4.0 (background 0.5, props 3.5, widgets 0.1); GPU 0.00 ms of 2.0; script tick 0.0 "
                   "ms of 1.0."}},
        {"CPU at the mark is smooth", cpu(2.8, 0, 0),
         {smooth, "Per frame: CPU 2.8 ms of 4.0 (background 2.8, props 0.0, widgets 0.0); GPU 0.00 ms of 2.0; script tick 0.0 "
                  "ms of 1.0."}},
        {"GPU over the mark", gpu(1.5),
         {closeToLimit, "Per frame: CPU 0.0 ms of 4.0 (background on GPU, props 0.0, widgets 0.0); GPU 1.50 ms of 2.0; script tick 0.0 "
                 "ms of 1.0."}},
        {"GPU at the budget", gpu(2.0),
         {closeToLimit, "Per frame: CPU 0.0 ms of 4.0 (background on GPU, props 0.0, widgets 0.0); GPU 2.00 ms of 2.0; script tick 0.0 "
                 "ms of 1.0."}},
        {"heavy GPU", gpu(2.1),
         {stutter,
          "Per frame: CPU 0.0 ms of 4.0 (background on GPU, props 0.0, widgets 0.0); GPU 2.10 ms of 2.0; script tick 0.0 ms of "
          "1.0.",
          heavyShader}},
        {"slow script", script,
         {stutter,
          "Per frame: CPU 0.0 ms of 4.0 (background 0.0, props 0.0, widgets 0.0); GPU 0.00 ms of 2.0; script tick 1.2 ms of 1.0.",
          slowScript}},
        {"script at the budget", scriptAtBudget,
         {smooth, "Per frame: CPU 0.0 ms of 4.0 (background 0.0, props 0.0, widgets 0.0); GPU 0.00 ms of 2.0; script tick 1.0 "
                  "ms of 1.0."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines(ThemeAudit::report(c.cost, plain)), c.expected) << c.what;
    // lines() would hide a line feed at the end, so the last character is checked on the raw text.
    EXPECT_EQ(ThemeAudit::report({}, plain).back(), '.') << "no line feed after the last line";
}

TEST(ThemeAuditReport, ListsTheCostliestPropsAndTheFixesOfTheWholeScene)
{
    ThemeAudit::Cost cost;
    // Puts the remark about estimates in front of the verdict, which moves the later lines down by
    // one. That is why the verdict is at index 1 here.
    cost.estimated = true;
    cost.propsMs = 1;
    cost.perProp = {{"sun", 1.25}, {"moon", 0.5}, {"star", 0.25}};
    cost.notes = {"first note", "second note"};
    // One glowing prop is too few for a fix, so the notes follow straight after the list of props.
    OverlayTheme theme = withProps({glowing("a"), prop("b")});
    std::vector<std::string> got = lines(ThemeAudit::report(cost, theme));
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "(Prop costs are estimates for an entry-level laptop; the background effect's GPU time is measured.)");
    EXPECT_EQ(got[1], smooth);
    EXPECT_EQ(got[3], "Most expensive props: sun 1.25 ms, moon 0.50 ms, star 0.25 ms.");
    EXPECT_EQ(got[4], "first note");
    EXPECT_EQ(got[5], "second note");

    // Six entries go in and five come out; the sixth, f, is dropped from the line.
    cost.perProp = {{"a", 6}, {"b", 5}, {"c", 4}, {"d", 3}, {"e", 2}, {"f", 1}};
    EXPECT_EQ(lines(ThemeAudit::report(cost, theme))[3], "Most expensive props: a 6.00 ms, b 5.00 ms, c 4.00 ms, d 3.00 ms, e 2.00 ms.");

    // The fixes look at every prop, also those meant for the desktop only.
    auto fixes = [](const ThemeAudit::Cost& c, const OverlayTheme& t) {
        std::vector<std::string> out;
        for (const std::string& line : lines(ThemeAudit::report(c, t)))
            if (line.rfind("Fix: ", 0) == 0)
                out.push_back(line);
        return out;
    };
    ThemeAudit::Cost none;
    Prop desktopGlow = glowing("d4");
    // Meant for the desktop, yet it must count: it is the fourth soft prop that tips the case
    // below over the limit of three.
    desktopGlow.show = SceneWhere::Desktop;
    Prop blurred = prop("b3");
    blurred.look.blur = 2;
    struct Case {
        const char* what;
        OverlayTheme theme;
        ThemeAudit::Cost cost;
        std::vector<std::string> expected;
    };
    // 4.1 and 3.9 ms lie on either side of the CPU budget of 4.0, which decides whether a large
    // number of props is worth a fix.
    ThemeAudit::Cost busy;
    busy.propsMs = 4.1;
    ThemeAudit::Cost almost;
    almost.propsMs = 3.9;
    std::vector<Prop> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(prop("p" + std::to_string(i)));
    std::vector<Prop> sevenGlows;
    for (int i = 1; i <= 7; ++i)
        sevenGlows.push_back(glowing("g" + std::to_string(i)));
    // Fractions are dropped per prop before adding: 40.5 and 41.5 count as 40 + 41 = 81, not 82.
    // Symbol particles also count towards the limit of 80, so 100 of them raise two fixes, the
    // symbol one first. Many props are worth a fix only with both more than 12 of them and a CPU
    // cost over the budget; the last two cases each miss one of these.
    Case cases[] = {
        {"three soft props", withProps({glowing("g1"), glowing("g2"), blurred}), none, {}},
        {"four, one on the desktop", withProps({glowing("g1"), glowing("g2"), blurred, desktopGlow}), none,
         {"Fix: 4 props use glow or blur; keep it to 2–3 (g1, g2, b3, d4)."}},
        {"seven name the first five", withProps(sevenGlows), none,
         {"Fix: 7 props use glow or blur; keep it to 2–3 (g1, g2, g3, g4, g5)."}},
        {"41 symbol particles", withProps({particles("s", 41.9, true)}), none,
         {"Fix: 41 symbol particles; use plain circle particles or ≤ 40."}},
        {"40 symbol particles", withProps({particles("s", 40, true)}), none, {}},
        {"100 symbol particles", withProps({particles("s", 100, true)}), none,
         {"Fix: 100 symbol particles; use plain circle particles or ≤ 40.", "Fix: 100 particles; aim for ≤ 80."}},
        {"81 plain particles in two props", withProps({particles("a", 40.5, false), particles("b", 41.5, false)}), none,
         {"Fix: 81 particles; aim for ≤ 80."}},
        {"13 props over the CPU budget", withProps(thirteen), busy,
         {"Fix: 13 props; the most expensive ones above are the first to cut or simplify."}},
        {"13 props under it", withProps(thirteen), almost, {}},
        {"12 props over it", withProps(std::vector<Prop>(thirteen.begin(), thirteen.begin() + 12)), busy, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixes(c.cost, c.theme), c.expected) << c.what;

    // Notes come after every fix.
    ThemeAudit::Cost heavy;
    // Over both the GPU and the script budget, and the scene has too many glows, so three fixes
    // come together. The cost isn't marked as estimated and lists no props, which leaves the
    // verdict at index 0, the numbers at 1 and the fixes from 2 on.
    heavy.backgroundMs = 3;
    heavy.backgroundOnGPU = true;
    heavy.scriptMs = 2;
    heavy.notes = {"The custom effect hasn't passed its check yet, so Liquid stands in."};
    std::vector<std::string> got2 = lines(ThemeAudit::report(heavy, withProps(sevenGlows)));
    ASSERT_EQ(got2.size(), 6u);
    EXPECT_EQ(got2[2].substr(0, 9), "Fix: 7 pr");
    EXPECT_EQ(got2[3], heavyShader);
    EXPECT_EQ(got2[4], slowScript);
    EXPECT_EQ(got2[5], heavy.notes[0]);
}
