// preview_scene (the scene at chosen moments with simulated input, or its motion sheet) and
// preview_swipe (four moments of the swipe-in, optionally of one that is tried, not saved).
#include "connector/MotionPreview.h"
#include "connector/OvraConnector.h"
#include "connector/PreviewScope.h"

#include "platform/OvraClock.h"
#include "platform/Printf.h"
#include "scenes/SceneSimulation.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/SwipeIn.h"
#include "themes/ThemeStyle.h"
#include "ui/Image.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ovra::OvraConnector {

namespace {

using namespace PreviewMotion;

// Has to equal the layout in MotionPreview.cpp, which is the size given to the simulation: the
// input points computed here are in its coordinates.
constexpr Size layout{1440, 900};
// Further moments are dropped in the order given, before sorting, so the first four listed are
// kept and not the four earliest.
constexpr std::size_t maxMoments = 4;
// Simulated after an input so the picture shows its effect instead of the instant it arrived. It
// comes to eight steps, the last one half as long.
constexpr double reactionSeconds = 0.25;
constexpr double momentScale = 0.5;

std::optional<double> numberAt(const json::Value& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

double momentTime(const json::Value& moment) { return numberAt(moment, "at").value_or(-30); }

// Coordinates arrive as fractions of the layout: x 0.5, y 0.5 becomes 720, 450. Nothing is
// clamped, and a missing or non-numeric coordinate voids the whole point.
std::optional<Point> point(const json::Value& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    auto x = numberAt(*it, "x"), y = numberAt(*it, "y");
    if (!x || !y)
        return std::nullopt;
    return Point{*x * layout.width, *y * layout.height};
}

std::string caption(double t)
{
    // Times before the start lose their fraction: -12.7 reads "12s before the start".
    if (t < 0)
        return std::to_string(long(-t)) + "s before the start";
    if (t > 0)
        return formatted("%.1fs after the start", t);
    return "at the start";
}

// The moment's input at `now`, in a fixed order; the labels of what was applied.
std::vector<std::string> applyInput(SceneSimulation* simulation, const json::Value& moment, SystemTime now)
{
    // Without a simulation, hover and key are still listed as applied, while drag and click are
    // listed as missed.
    std::vector<std::string> labels;
    if (auto at = point(moment, "hover")) {
        if (simulation)
            simulation->hover(*at, now);
        labels.push_back("hover");
    }
    if (auto key = moment.find("key"); key != moment.end() && key->is_string() && !key->get_ref<const std::string&>().empty()) {
        // The first character, whole (a UTF-8 sequence is one character).
        const std::string& text = key->get_ref<const std::string&>();
        // Continuation bytes have 10 as their top two bits, which the mask tests. For "é!" the
        // bytes are C3 A9 21: A9 continues the character and 21 doesn't, so two bytes are taken.
        std::size_t length = 1;
        while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            ++length;
        std::string first = text.substr(0, length);
        if (simulation)
            simulation->key(first, now);
        labels.push_back("key '" + first + "'");
    }
    if (auto drag = moment.find("drag"); drag != moment.end() && drag->is_object()) {
        auto from = point(*drag, "from"), to = point(*drag, "to");
        // A drag that lacks a valid end is passed over without a label.
        if (from && to) {
            // dragTo and dragEnded follow only a drag that took hold of a prop; a null simulation
            // takes the missed branch as well.
            if (simulation && simulation->dragBegan(*from, now)) {
                simulation->dragTo(*to, {});
                simulation->dragEnded();
                labels.push_back("drag");
            } else {
                labels.push_back("drag (missed: no draggable prop there)");
            }
        }
    }
    // Last in the order, so the click meets the props where a drag in the same moment has left
    // them.
    if (auto at = point(moment, "click")) {
        bool hit = simulation && simulation->click(*at, now);
        labels.push_back(hit ? "click (hit a prop)" : "click (missed every prop)");
    }
    return labels;
}

std::string swipeLabel(const std::optional<SwipeIn>& swipe)
{
    if (!swipe)
        return "the classic slide";
    return swipe->preset ? "from " + *swipe->preset : "custom";
}

} // namespace

json::Value previewScene(const json::Value& arguments)
{
    std::optional<OverlayTheme> found = knownTheme(arguments);
    if (!found)
        throw Failure("No theme with that id.");
    OverlayTheme theme = OverlayTheme::named(found->id);
    ensureEffectChecked(theme);
    if (!theme.scene || (theme.scene->props.empty() && theme.scene->widgets.empty()))
        throw Failure(theme.name + " has no scene yet. Add one with set_scene.");

    std::vector<json::Value> moments;
    auto given = arguments.find("moments");
    // One entry that isn't an object discards the whole list in favour of the single default
    // moment. An empty array passes the test and leaves no moments, which ends in an empty result
    // further down.
    if (given != arguments.end() && given->is_array() && std::all_of(given->begin(), given->end(), [](const json::Value& m) { return m.is_object(); })) {
        for (const json::Value& m : *given)
            if (moments.size() < maxMoments)
                moments.push_back(m);
    } else {
        moments.push_back({{"at", -30}});
    }
    // One simulation runs through all the moments and can't go back, so they have to be in time
    // order. Moments at the same time keep the order given, and so do their inputs.
    std::stable_sort(moments.begin(), moments.end(),
                     [](const json::Value& a, const json::Value& b) { return momentTime(a) < momentTime(b); });

    // Settled before the scope below is opened, since motionPreview holds its own. Without a
    // "from" the sheet starts at the earliest moment: a single moment at -10 gives -10.
    auto motion = arguments.find("motion");
    if (motion != arguments.end() && motion->is_boolean() && motion->get<bool>()) {
        double from = numberAt(arguments, "from").value_or(
            !moments.empty() ? numberAt(moments.front(), "at").value_or(-30) : -30);
        json::Value items = motionPreview(theme, from, numberAt(arguments, "span").value_or(4));
        if (items.empty())
            throw Failure("Couldn't render the motion preview.");
        return content(std::move(items));
    }

    json::Value items = json::Value::array();
    if (moments.empty())
        return content(std::move(items));
    PreviewScope scope;
    Meeting meeting = previewMeeting();
    SystemTime start = meeting.start;
    double first = std::clamp(momentTime(moments.front()), -120.0, 60.0);
    // Begins two seconds ahead of the first moment and at least three before the meeting, so the
    // scene passes through the start even when only later moments are asked for. A first moment at
    // -30 begins at -32, one at 10 begins at -3.
    SystemTime now = later(start, std::min(first, -1.0) - 2);
    // Can be empty although the theme has a scene, when nothing in it belongs to the overlay.
    // advance and applyInput both accept the null pointer that results.
    Simulation simulation(theme, now, meeting);
    for (const json::Value& moment : moments) {
        double t = std::clamp(momentTime(moment), -120.0, 60.0);
        // Carries on from the previous moment, so the effects of earlier inputs remain in later
        // pictures. If that moment's reaction time already ran past this one, no step is made.
        advance(later(start, t), now, simulation.get().get());
        std::vector<std::string> labels = applyInput(simulation.get().get(), moment, now);
        if (!labels.empty())
            advance(later(now, reactionSeconds), now, simulation.get().get());
        OvraClock::override = now;
        std::string text = "Moment: " + caption(t);
        for (std::size_t i = 0; i < labels.size(); ++i)
            text += (i ? ", " : ", after ") + labels[i];
        items.push_back(textItem(text));
        Image image = picture(theme, meeting, simulation.get(), momentScale);
        // A moment that can't be drawn keeps its text and goes without a picture.
        if (!image.isNull())
            if (auto png = image.pngData(); !png.empty())
                items.push_back(imageItem(png, "image/png"));
    }
    return content(std::move(items));
}

json::Value previewSwipe(const json::Value& arguments)
{
    std::optional<OverlayTheme> found = knownTheme(arguments);
    if (!found)
        throw Failure("No theme with that id. Use list_themes.");
    OverlayTheme theme = OverlayTheme::named(found->id);
    std::optional<SwipeIn> swipe = theme.swipe;
    // Merging into an empty style puts the tried swipe through the same reading as a saved one,
    // and a value of the wrong kind throws Failure. Only the swipe is taken from the result and
    // nothing is stored. A null counts as not given, so the theme's own swipe is shown.
    if (auto tried = arguments.find("swipe"); tried != arguments.end() && !tried->is_null())
        swipe = merge({{"swipe", *tried}}, ThemeStyle{}).first.swipe;

    auto png = ThemeAudit::swipeStrip(ThemeRenderer::standard(), theme, swipe);
    if (!png)
        throw Failure("Couldn't render the swipe-in.");

    // A theme without a swipe of its own is described by the slide's values, so the remarks below
    // need no separate case. The strip above still got the empty value.
    const SwipeIn& reference = swipe ? *swipe : SwipeIn::slide();
    std::string text = theme.name + "'s swipe-in (" + swipeLabel(swipe) +
                       "): top left 15%, top right 35%, bottom left 60%, bottom right 85% of the way in. It follows the "
                       "fingers, so the user sees every step between. Black is see-through: the user's screen shows "
                       "there.";
    if (reference.mask.kind == SwipeMask::Kind::Iris && reference.mask.from == SwipeMask::Origin::Cursor)
        text += " The iris opens from the pointer (here, upper right).";
    if (reference.backdrop.rotateX != 0 || reference.backdrop.rotateY != 0 || reference.content.rotateX != 0 ||
        reference.content.rotateY != 0)
        text += " 3D turns are drawn flat here; on screen they have perspective.";
    // The sentence puts into words the limits that isHeavy applies, so it has to follow any change
    // there.
    if (reference.isHeavy())
        text += " Heavy: a blur over 12 (or a soft iris with blur) filters the whole screen every frame of the swipe; lower it.";
    if (reference.bounce > 0)
        text += formatted(" When let go it springs past its place (bounce %.2f) and settles.", reference.bounce);
    return content(json::Value::array({textItem(text), imageItem(*png, "image/png")}));
}

} // namespace ovra::OvraConnector
