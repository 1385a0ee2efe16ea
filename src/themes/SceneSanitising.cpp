/*
 * Builds a copy of a scene that keeps to the limits in SceneLimits; the original stays as it is.
 * Props go first: each gets a free id, clamped numbers and a check of what its kind needs, then
 * its behaviours and reactions are cut to length and cleaned by the two helpers. Widgets, the
 * shared widget style and the script follow. Particle and physics totals run across the kept
 * props, so earlier props take their share first. Some changes are reported in notes, others are
 * made silently.
 */
#include "themes/Scene.h"

#include "themes/OverlaySounds.h"
#include "platform/Text.h"
#include "themes/Lossy.h"
#include "themes/SceneLimits.h"
#include "themes/ScenePath.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ovra {

namespace {

constexpr std::size_t maxProps = SceneLimits::props;
constexpr std::size_t maxWidgets = SceneLimits::widgets;
constexpr double particleBudget = SceneLimits::particles;
constexpr int maxPhysics = SceneLimits::physicsProps;

std::string inQuotes(const std::string& id)
{
    return "'" + id + "'";
}

std::string wholeNumber(double v)
{
    return std::to_string(static_cast<long long>(std::floor(v)));
}

PropBehaviour cleanBehaviour(PropBehaviour b)
{
    b.amount = clampToRange(b.amount, 0, 5);
    b.speed = clampToRange(b.speed, 0, 5);
    if (b.type != PropBehaviour::Kind::OrbitPath) {
        b.rx.reset();
        b.ry.reset();
        b.rotation.reset();
        b.period.reset();
        b.phase.reset();
        return b;
    }
    // The order matters: ry falls back to the rx just cleaned, so an orbit given only an rx of
    // 5000 becomes a circle of 3000 by 3000.
    b.rx = clampToRange(b.rx.value_or(200), 0, 3000);
    b.ry = clampToRange(b.ry.value_or(*b.rx), 0, 3000);
    b.rotation = clampToRange(b.rotation.value_or(0), -360, 360);
    double period = b.period.value_or(30);
    // Keeps the sign but holds the size between 1 and 3600, so a period is never zero: 0.5 becomes
    // 1, -0.5 becomes -1 and -7200 becomes -3600. A value that isn't finite, minus infinity too,
    // becomes 1.
    if (!std::isfinite(period) || (period >= 0 && period <= 1))
        period = 1;
    else if (period > 3600)
        period = 3600;
    else if (period >= -1 && period < 0)
        period = -1;
    else if (period < -3600)
        period = -3600;
    b.period = period;
    b.phase = clampToRange(b.phase.value_or(0), -1, 1);
    return b;
}

PropReaction cleanReaction(PropReaction r, PropKind kind)
{
    r.amount = clampToRange(r.amount, 0, 5);
    if (r.seconds)
        r.seconds = clampToRange(*r.seconds, -60, 600);
    // A key is cut to one character in lower case, so "Enter" becomes "e"; an empty key stays as
    // it is.
    if (r.key && !r.key->empty()) {
        std::string first = text::lowercased(text::firstCharacters(*r.key, 1));
        // Return and Escape can't be used as keys. CR LF is tested too because Unicode treats the
        // pair as one user-perceived character.
        if (first == "\r" || first == "\x1b" || first == "\r\n")
            r.key.reset();
        else
            r.key = first;
    }
    if (r.text)
        r.text = text::firstCharacters(*r.text, 80);
    if (r.look)
        r.look = r.look->sanitised(kind);
    // Runs after the cut to 80 characters, so the shortened name is what gets looked up. An
    // unknown sound loses its text while the reaction itself stays.
    if (r.action == PropReaction::Action::Sound && r.text && !OverlaySounds::isKnown(*r.text))
        r.text.reset();
    return r;
}

} // namespace

Scene Scene::sanitised(std::vector<std::string>& notes) const
{
    // Starts from a default scene, so a field reaches the result just by being assigned below; a
    // new member of Scene has to be copied here as well.
    Scene out;
    const std::size_t kept = std::min(props.size(), maxProps);
    if (props.size() > maxProps)
        notes.push_back("Kept the first 40 props.");

    std::set<std::string> used;
    double particles = 0;
    int physics = 0;
    out.props.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        Prop p = props[i];
        p.id = text::firstCharacters(p.id, SceneLimits::idCharacters);
        // Example: an unnamed first prop becomes prop1; a second prop that calls itself prop1 is
        // then the duplicate and becomes prop2.
        if (p.id.empty() || used.count(p.id)) {
            p.id = "prop" + std::to_string(i + 1);
            // A generated id can already be taken by an earlier prop; count on until it's free.
            for (std::size_t extra = 2; used.count(p.id); ++extra)
                p.id = "prop" + std::to_string(i + 1) + "-" + std::to_string(extra);
        }
        // Happens before the checks by kind, so the id of a prop that is left out stays taken.
        used.insert(p.id);

        p.at.x = clampToRange(p.at.x, -0.1, 1.1);
        p.at.y = clampToRange(p.at.y, -0.1, 1.1);
        p.at.depth = clampToRange(p.at.depth, 0, 1);
        if (p.at.pin && *p.at.pin != "picture")
            p.at.pin.reset();
        p.look = p.look.sanitised(p.kind);

        bool leftOut = false;
        switch (p.kind) {
        case PropKind::Particles: {
            // Relies on the look being sanitised above, so count is already cleaned. With a budget
            // of 400 and 350 spent, a prop asking for 100 gets 50 and the next one gets 0.
            double left = std::max(0.0, particleBudget - particles);
            if (p.look.count > left) {
                notes.push_back(inQuotes(p.id) + ": fewer particles (" + wholeNumber(left) + " left of 400).");
                p.look.count = left;
            }
            particles += p.look.count;
            break;
        }
        case PropKind::Path:
            if (!ScenePath::parse(p.look.d.value_or(""))) {
                notes.push_back(inQuotes(p.id) + " needs look.d, SVG path data in a -1…1 box (at most 4000 characters); left out.");
                leftOut = true;
            }
            break;
        case PropKind::Symbol:
        case PropKind::Emoji: {
            std::string shown = p.look.symbol ? *p.look.symbol : p.look.text.value_or("");
            if (shown.empty()) {
                notes.push_back(inQuotes(p.id) + (p.kind == PropKind::Symbol ? " needs look.symbol; left out." : " needs look.text; left out."));
                leftOut = true;
            }
            break;
        }
        default:
            break;
        }
        if (leftOut)
            continue;

        if (p.behaviours.size() > SceneLimits::behaviours)
            p.behaviours.resize(SceneLimits::behaviours);
        for (auto& b : p.behaviours)
            b = cleanBehaviour(b);
        auto isPhysics = [](const PropBehaviour& b) { return b.type == PropBehaviour::Kind::Physics; };
        if (std::any_of(p.behaviours.begin(), p.behaviours.end(), isPhysics)) {
            // Counts props, not behaviours, after the list was cut to length. A prop over the
            // limit loses its physics behaviours but keeps the others and stays in the scene.
            if (++physics > maxPhysics) {
                notes.push_back(inQuotes(p.id) + ": physics off (limit 30).");
                p.behaviours.erase(std::remove_if(p.behaviours.begin(), p.behaviours.end(), isPhysics), p.behaviours.end());
            }
        }
        if (p.reactions.size() > SceneLimits::reactions)
            p.reactions.resize(SceneLimits::reactions);
        for (auto& r : p.reactions)
            r = cleanReaction(r, p.kind);
        out.props.push_back(std::move(p));
    }

    if (widgets.size() > maxWidgets)
        notes.push_back("Kept the first 10 widgets.");
    for (std::size_t i = 0; i < std::min(widgets.size(), maxWidgets); ++i) {
        WidgetSpot w = widgets[i];
        w.x = clampToRange(w.x, 0, 1);
        w.y = clampToRange(w.y, 0, 1);
        w.size = clampToRange(w.size, 0.6, 1.6);
        if (w.w || w.h)
            w.clampBox();
        if (w.align != "leading" && w.align != "center" && w.align != "trailing")
            w.align = "leading";
        if (w.options)
            w.options = w.options->sanitised(notes);
        if (w.options && w.options->style) {
            const auto& names = WidgetOptions::styles(w.kind);
            if (std::find(names.begin(), names.end(), *w.options->style) == names.end()) {
                // A kind with no styles drops the name without a note; otherwise the first listed
                // style takes over.
                if (names.empty()) {
                    w.options->style.reset();
                } else {
                    std::string list;
                    for (const auto& n : names)
                        list += (list.empty() ? "" : ", ") + n;
                    notes.push_back(std::string(rawValue(w.kind)) + " style '" + text::firstCharacters(*w.options->style, 20)
                                    + "' isn't one of " + list + "; using " + names.front() + ".");
                    w.options->style = names.front();
                }
            }
        }
        if (w.style)
            w.style = w.style->sanitised();
        out.widgets.push_back(std::move(w));
    }

    if (widgetStyle)
        out.widgetStyle = widgetStyle->sanitised();
    out.script = script;
    // A character takes at least one byte, so the characters are counted only when the byte size
    // is already over the limit.
    if (script && (script->source.empty() || (script->source.size() > SceneLimits::scriptCharacters &&
                                                 text::characterCount(script->source) > SceneLimits::scriptCharacters))) {
        notes.push_back("Script left out (empty or over 24000 characters).");
        out.script.reset();
    }
    return out;
}

} // namespace ovra
