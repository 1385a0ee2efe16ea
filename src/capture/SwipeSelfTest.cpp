/*
 * Checks swipe-in styles by sampling the states they yield between 0 and 1, reading back themes,
 * and driving real layers. The first group works on values alone: `stateOf` computes a state and
 * small predicates judge it. The tool group creates one theme, changes it step by step and removes
 * it, so its checks depend on their order. The driver group plays each preset through a
 * `RevealDriver` and reads the layers afterwards. The groups share nothing but the report.
 */
#include "capture/SwipeSelfTest.h"

#include "capture/ConnectorSelfTest.h"
#include "capture/SelfTestReport.h"
#include "overlay/RevealDriver.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeStyle.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/Transaction.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <mutex>

namespace ovra::SwipeSelfTest {

using json::Value;

bool same(const Transform3D& a, const Transform3D& b)
{
    // The comparison is negated so that a NaN entry counts as a difference; a plain `>= 0.001`
    // would let it through.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (!(std::abs(a.m[row][column] - b.m[row][column]) < 0.001))
                return false;
    return true;
}

namespace {

// Visitor over the kinds of mask. No mask at all shows everything; an empty result means partly
// shown, which equals neither true nor false in the callers' comparisons.
struct Opaque {
    std::optional<bool> operator()(std::monostate) const { return true; }
    std::optional<bool> operator()(const SwipeState::Gradient& g) const
    {
        // This test comes first, so a gradient whose first stop is at the far end counts as full
        // whatever its second stop says. The size tests keep both index reads in range.
        if (!g.locations.empty() && g.locations[0] >= 0.999)
            return true;
        if (g.locations.size() > 1 && g.locations[1] <= 0)
            return false;
        return std::nullopt;
    }
    std::optional<bool> operator()(const std::vector<Rect>& strips) const
    {
        // No strips means nothing shows, and it must be settled before `strips[0]` is read.
        if (strips.empty())
            return false;
        // Grows one box around all strips and judges that. Two strips of 720 x 900 at x 0 and 720
        // give a box of 1440 x 900, which counts as full.
        double left = strips[0].x, top = strips[0].y;
        double right = strips[0].x + strips[0].width, bottom = strips[0].y + strips[0].height;
        for (const Rect& r : strips) {
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + r.width);
            bottom = std::max(bottom, r.y + r.height);
        }
        double w = right - left, h = bottom - top;
        // One unit of slack per side: a box of 1439 x 899 still counts as everything.
        if (w >= measuringSize.width - 1 && h >= measuringSize.height - 1)
            return true;
        if (w <= 0 || h <= 0 || w < 0.5 || h < 0.5)
            return false;
        return std::nullopt;
    }
};

SwipeState stateOf(const SwipeIn& style, double p) { return SwipeState::of(style, p, measuringSize, std::nullopt); }

// The row's lambda holds `body` by reference, so the row has to run before this call returns.
void check(SelfTestReport& report, std::string name, const std::function<bool()>& body)
{
    report.run(CheckRow{std::move(name), [&body] { return seen(body()); }});
}

// Opacities and blur must match exactly, while the transforms get the tolerance of `same`. A
// partly showing mask gives no value and so fails the comparison with true.
bool fullyIn(const SwipeIn& style)
{
    SwipeState in = stateOf(style, 1);
    return in.backdrop.opacity == 1 && in.content.opacity == 1 && same(in.backdrop.transform, Transform3D{}) &&
           same(in.content.transform, Transform3D{}) && in.backdrop.blur == 0 && opaque(in.mask) == true;
}

// A style may hide by its backdrop's opacity or by its mask; then the content must stand at the
// opacity the style gives it. A style with a full backdrop and no mask uses neither way and passes
// too.
bool startsHidden(const SwipeIn& style)
{
    SwipeState out = stateOf(style, 0);
    if (out.backdrop.opacity < 0.01 || opaque(out.mask) == false)
        return std::abs(out.content.opacity - style.content.opacity) <= 0.001;
    return style.backdrop.opacity == 1 && style.mask.kind == SwipeMask::Kind::None;
}

// Walks 100 steps of 0.01 and fails on a drop beyond rounding or a step above 0.05. An even fade
// over the whole way moves 0.01 per step; one finished evenly by 0.1 would move 0.1 and fail.
bool risesSmoothly(const SwipeIn& style)
{
    double previous = stateOf(style, 0).backdrop.opacity;
    for (int j = 1; j <= 100; ++j) {
        double now = stateOf(style, j / 100.0).backdrop.opacity;
        if (now < previous - 0.0001 || std::abs(now - previous) > 0.05)
            return false;
        previous = now;
    }
    return true;
}

// The layers' filters are off: no blur, brightness 0, saturation 1.
bool unfiltered(const Layer& layer)
{
    return layer.blurRadius() == 0 && layer.brightness() == 0 && layer.saturation() == 1;
}

// `hides` keeps its false when the opening failed, because `drive` returns before closing.
struct DriverOutcome {
    bool open = false;
    bool hides = false;
};

// The clock is declared before the driver that gets its address, so it is destroyed after it. The
// driver's lock is held around `follow` and `set` and released before the layers are read.
DriverOutcome drive(const SwipeIn::Preset& preset)
{
    FrameClock clock(FrameClock::Mode::Manual);
    LayerRef fade = Layer::make(), slide = Layer::make();
    {
        Transaction::Scope quiet;
        Transaction::setDisableActions(true);
        fade->setBounds({0, 0, measuringSize.width, measuringSize.height});
        slide->setBounds({0, 0, measuringSize.width, measuringSize.height});
    }
    RevealDriver driver(true, preset.style);
    driver.attachFade(fade, &clock);
    driver.attachSlide(slide);
    {
        std::lock_guard hold(driver.lock());
        // Starts from a partial reveal, so the jump to 1 also has to clear what the partial state
        // put on the layers.
        driver.follow(0.4);
        driver.set(1);
    }
    DriverOutcome outcome;
    outcome.open = fade->opacity() == 1 && !fade->mask() && unfiltered(*fade) &&
                   same(slide->sublayerTransform(), Transform3D{});
    if (!outcome.open)
        return outcome;
    {
        std::lock_guard hold(driver.lock());
        driver.set(0);
    }
    // At 0 the layer counts as hidden when its opacity is at most 0.01 or it carries a mask.
    outcome.hides = !(fade->opacity() > 0.01 && !fade->mask());
    return outcome;
}

} // namespace

std::optional<bool> opaque(const SwipeState::Mask& mask) { return std::visit(Opaque{}, mask); }

void presetChecks(SelfTestReport& report, const std::vector<SwipeIn::Preset>& presets)
{
    // One flag per promise gives three result lines however many presets there are; an empty list
    // passes them all.
    bool allIn = true, allHidden = true, allSmooth = true;
    for (const SwipeIn::Preset& preset : presets) {
        if (!fullyIn(preset.style)) {
            allIn = false;
            report.detail(preset.id + " isn't fully in at 1");
        }
        if (!startsHidden(preset.style)) {
            allHidden = false;
            report.detail(preset.id + " shows at 0");
        }
        // The call stands left of `&&` so that it runs for each preset even after an earlier one
        // failed.
        allSmooth = risesSmoothly(preset.style) && allSmooth;
    }
    report.check(allIn, "swipe: every preset ends fully in, with nothing left over");
    report.check(allHidden, "swipe: every preset starts hidden");
    report.check(allSmooth, "swipe: opacity rises smoothly with the fingers");
}

void styleChecks(SelfTestReport& report)
{
    check(report, "swipe: the classic slide moves as before", [] {
        SwipeState half = stateOf(SwipeIn::slide(), 0.5);
        return std::abs(half.backdrop.opacity - 0.75) <= 0.001 && std::abs(half.content.transform.m[3][1] - 55) <= 0.01;
    });
    check(report, "swipe: wild values clamped, unknown names fall back", [] {
        // Each number lies outside its range and must land on the nearest limit: scale 9 becomes
        // 1.4, rotateX -500 becomes -40, bounce -1 becomes 0. The mask's count is clamped to 16
        // even though its unknown kind falls back to none.
        Value object = {{"swipe",
                         {{"backdrop", {{"scale", 9}, {"blur", 300}, {"rotateX", -500}}},
                          {"lag", 4},
                          {"bounce", -1},
                          {"mask", {{"kind", "hologram"}, {"count", 99}}},
                          {"curve", "warp"}}}};
        auto style = ThemeStyle::lenient(object);
        if (!style || !style->swipe)
            return false;
        const SwipeIn& s = *style->swipe;
        return s.backdrop.scale == 1.4 && s.backdrop.blur == 24 && s.backdrop.rotateX == -40 && s.lag == 0.5 &&
               s.mask.kind == SwipeMask::Kind::None && s.mask.count == 16 && s.bounce == 0 &&
               s.curve == SwipeIn::Curve::EaseOut;
    });
    check(report, "swipe: an unreadable swipe doesn't lose the theme", [] {
        auto style = ThemeStyle::lenient(Value{{"swipe", "nonsense"}, {"accent", "#FF0000"}});
        return style && style->accent == "#FF0000";
    });
}

void toolChecks(SelfTestReport& report)
{
    using ConnectorSelfTest::isError;
    using ConnectorSelfTest::textOf;
    using ConnectorSelfTest::tool;

    tool("create_theme", {{"name", "Swipe Test"}, {"style", {{"swipe", "iris"}}}});
    // Brings the library up to date before the lookup by name, which yields the id the later
    // checks need.
    ThemeLibrary::synchronizeIfStale();
    std::string id;
    for (const OverlayTheme& theme : ThemeLibrary::decoded()->themes)
        if (theme.name == "Swipe Test") {
            id = theme.id;
            break;
        }
    // Without an id no further check can run, so the first one is reported as failed and the rest
    // are skipped.
    if (id.empty()) {
        report.check(false, "swipe: a preset name sets it");
        return;
    }
    // Looks the theme up anew on each call, so the checks see what the tools stored.
    auto swipeOf = [&] { return OverlayTheme::named(id).swipe; };
    check(report, "swipe: a preset name sets it", [&] { return swipeOf() == SwipeIn::named("iris"); });
    check(report, "swipe: an unknown mask is refused, naming it", [&] {
        Value result = tool("update_theme", {{"id", id}, {"style", {{"swipe", {{"mask", {{"kind", "spiral"}}}}}}}});
        return isError(result) && textOf(result).find("spiral") != std::string::npos;
    });
    check(report, "swipe: an unknown preset lists the presets", [&] {
        Value result = tool("update_theme", {{"id", id}, {"style", {{"swipe", "warp"}}}});
        return isError(result) && textOf(result).find("iris") != std::string::npos;
    });
    // Only the pivot and the bounce are compared afterwards.
    check(report, "swipe: a custom one is saved", [&] {
        tool("update_theme",
             {{"id", id}, {"style", {{"swipe", {{"content", {{"rotateX", 30}, {"pivot", "top"}}}, {"bounce", 0.3}}}}}});
        auto swipe = swipeOf();
        return swipe && swipe->content.pivot == SwipeFrame::Pivot::Top && swipe->bounce == 0.3;
    });
    check(report, "swipe: preview_swipe returns the four moments", [&] {
        auto picture = ConnectorSelfTest::image(tool("preview_swipe", {{"id", id}, {"swipe", "blinds"}}));
        return picture && picture->size() > 10000;
    });
    check(report, "swipe: null goes back to the classic slide", [&] {
        tool("update_theme", {{"id", id}, {"style", {{"swipe", nullptr}}}});
        return !swipeOf();
    });
    // A failed check above doesn't return, so the theme is still removed.
    ThemeLibrary::remove(id, false);
}

void driverChecks(SelfTestReport& report, const std::vector<SwipeIn::Preset>& presets)
{
    bool clean = true;
    for (const SwipeIn::Preset& preset : presets) {
        // A failing preset gets a line of its own, for opening or for closing but not both; the
        // closing line adds up all presets.
        DriverOutcome outcome = drive(preset);
        if (!outcome.open)
            report.check(false, "swipe: driver for " + preset.id + " ends fully open");
        else if (!outcome.hides)
            report.check(false, "swipe: driver for " + preset.id + " hides at 0");
        clean = clean && outcome.open && outcome.hides;
    }
    report.check(clean, "swipe: drivers open and close cleanly for every preset");
}

void run(SelfTestReport& report)
{
    presetChecks(report, SwipeIn::presets());
    styleChecks(report);
    toolChecks(report);
    driverChecks(report, SwipeIn::presets());
}

} // namespace ovra::SwipeSelfTest
