// Pointer and keyboard input of a running scene: hit testing, reactions and script events.
#include "scenes/SceneSimulation.h"

#include "platform/OvraClock.h"
#include "platform/Text.h"
#include "scenes/SceneOrder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ovra {

namespace {

using Kind = PropBehaviour::Kind;
using Trigger = PropReaction::Trigger;

// Added to a prop's scaled radius, so that small props are easier to catch: a radius of 8 at scale
// 1 reaches 18.
constexpr double hitSlop = 10;
// Seconds without input that must pass before the next input rearms idle reactions; a steady
// stream of pointer moves stays below it and skips the search.
constexpr double idleRearmPause = 0.5;

SystemTime timeOr(std::optional<SystemTime> t) { return t ? *t : OvraClock::now(); }

// Physics props can be picked up without a separate draggable behaviour.
bool canBeDragged(const Prop& prop)
{
    return std::any_of(prop.behaviours.begin(), prop.behaviours.end(),
                       [](const PropBehaviour& b) { return b.type == Kind::Physics || b.type == Kind::Draggable; });
}

} // namespace

// Takes a key of the form "id#index" apart at the last '#', so an id may itself contain one:
// "a#b#2" gives "a#b" and 2. No '#', an empty or non-numeric tail and a number too large for int
// give nullopt. A negative index such as "lamp#-1" does parse, so callers check the range.
std::optional<std::pair<std::string, int>> SceneSimulation::split(std::string_view key)
{
    auto at = key.rfind('#');
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view tail = key.substr(at + 1);
    int index = 0;
    auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), index);
    // The comparison with the end rejects a tail that is only partly a number: "2x" parses as 2
    // but leaves the x.
    if (tail.empty() || error != std::errc{} || end != tail.data() + tail.size())
        return std::nullopt;
    return std::pair{std::string(key.substr(0, at)), index};
}

// Returns the topmost visible prop at the point, or nullptr. The pointer refers into scene.props,
// so it holds only while that list is unchanged.
const Prop* SceneSimulation::hit(Point p, SystemTime t) const
{
    // Walk the drawing order backwards: the canvas lies over the pictures, and at equal depth
    // the later prop is drawn over the earlier one.
    auto order = SceneOrder::drawing(scene.props);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Prop& candidate = scene.props[*it];
        // A prop without a state entry counts as not there, just like a hidden one.
        auto state = states.find(candidate.id);
        if (state == states.end() || !state->second.visible)
            continue;
        // Every kind is tested as a circle around its current position, whatever its outline: a
        // radius of 20 at scale 1.5 reaches 20 × 1.5 + 10 = 40.
        double reach = radius(candidate) * scale(candidate, t, 0) + hitSlop;
        Point at = position(candidate, t);
        if (std::hypot(p.x - at.x, p.y - at.y) <= reach)
            return &candidate;
    }
    return nullptr;
}

// Each pointer or key press handler calls this first. Input after a long enough pause removes the
// idle reactions' keys from `fired`; keys of other triggers stay.
void SceneSimulation::noteInput(SystemTime t)
{
    if (Seconds(t - lastInput).count() > idleRearmPause) {
        std::erase_if(fired, [&](const std::string& key) {
            auto parts = split(key);
            if (!parts)
                return false;
            const Prop* owner = prop(parts->first);
            int index = parts->second;
            // The range is checked before the cast, as a negative index would turn into a huge
            // one.
            return owner && index >= 0 && index < static_cast<int>(owner->reactions.size()) &&
                   owner->reactions[static_cast<std::size_t>(index)].on == Trigger::Idle;
        });
    }
    // Set only after the comparison above, which needs the time of the previous input.
    lastInput = t;
}

// The script hears of every click, with null for one that hits no prop, and before the prop's own
// reactions run. The result tells whether a prop was hit, even if it has no click reaction.
bool SceneSimulation::click(Point at, std::optional<SystemTime> time)
{
    SystemTime t = timeOr(time);
    noteInput(t);
    const Prop* target = hit(at, t);
    json::Value args = json::Value::array();
    args.push_back(target ? json::Value(target->id) : json::Value(nullptr));
    // Scripts get fractions of the screen: 720 on a width of 1440 gives 0.5. The lower bound of 1
    // avoids dividing by zero while the size is empty.
    args.push_back(at.x / std::max(size.width, 1.0));
    args.push_back(at.y / std::max(size.height, 1.0));
    sendEvent("onClick", args);
    if (!target)
        return false;
    const Prop& owner = *target;
    for (const PropReaction& r : owner.reactions)
        if (r.on == Trigger::Click)
            apply(r, owner, t);
    return true;
}

// No point means that the pointer is gone, which also clears `cursor`. Reactions and the script
// event run once on entering a prop, not on each move over it, and here the reactions come first.
void SceneSimulation::hover(std::optional<Point> at, std::optional<SystemTime> time)
{
    SystemTime t = timeOr(time);
    cursor = at;
    noteInput(t);
    const Prop* target = at ? hit(*at, t) : nullptr;
    if (!target) {
        // Forgetting the prop lets its reactions run again when the pointer returns.
        hovered.reset();
        return;
    }
    if (hovered && *hovered == target->id)
        return;
    hovered = target->id;
    const Prop& owner = *target;
    for (const PropReaction& r : owner.reactions)
        if (r.on == Trigger::Hover)
            apply(r, owner, t);
    sendEvent("onHover", json::Value::array({owner.id}));
}

// Only the topmost prop is considered: one that can't be dragged blocks a draggable one beneath
// it, and the result is false.
bool SceneSimulation::dragBegan(Point at, std::optional<SystemTime> time)
{
    SystemTime t = timeOr(time);
    noteInput(t);
    const Prop* target = hit(at, t);
    if (!target || !canBeDragged(*target))
        return false;
    const Prop& owner = *target;
    dragged = owner.id;
    State& state = states[owner.id];
    state.dragging = true;
    // Drops the motion the prop had before it was grabbed.
    state.velocity = {};
    for (const PropReaction& r : owner.reactions)
        if (r.on == Trigger::Drag)
            apply(r, owner, t);
    return true;
}

// Does nothing unless dragBegan has accepted a prop.
void SceneSimulation::dragTo(Point at, Vector velocity)
{
    if (!dragged)
        return;
    const Prop* target = prop(*dragged);
    auto state = states.find(*dragged);
    if (!target || state == states.end())
        return;
    Point base = basePoint(*target);
    // Stored relative to the base point: with the base at (400, 300), a pointer at (450, 280)
    // gives the offset (50, -20).
    state->second.offset = {at.x - base.x, at.y - base.y};
    state->second.velocity = velocity;
}

// Leaves the offset and the velocity of the last dragTo in place, so the prop keeps them on
// release.
void SceneSimulation::dragEnded()
{
    if (!dragged)
        return;
    auto state = states.find(*dragged);
    if (state != states.end())
        state->second.dragging = false;
    dragged.reset();
}

// The input is lower-cased but a reaction's key is not, so a reaction matches only if its key is
// stored in lower case. All props are asked, wherever the pointer is.
void SceneSimulation::key(std::string_view characters, std::optional<SystemTime> time)
{
    SystemTime t = timeOr(time);
    noteInput(t);
    std::string k = text::lowercased(characters);
    sendEvent("onKey", json::Value::array({k}));
    for (std::size_t i = 0; i < scene.props.size(); ++i) {
        const Prop& owner = scene.props[i];
        for (const PropReaction& r : owner.reactions)
            if (r.on == Trigger::Key && r.key && *r.key == k)
                apply(r, owner, t);
    }
}

} // namespace ovra
