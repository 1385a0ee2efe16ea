/*
 * Holds the data of a theme's scene as plain values that can be copied, compared and stored as
 * JSON. A Scene owns its props, and each Prop owns its look, place, behaviours and reactions, so
 * copying a scene copies these with it. Members start with defaults, and decoding replaces only
 * what the JSON provides.
 */
#pragma once

#include "platform/Json.h"
#include "themes/PropLook.h"
#include "themes/SceneWhere.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct PropPlace {
    double x = 0.5;
    double y = 0.5;
    double depth = 0.5;
    std::optional<std::string> pin;
    bool operator==(const PropPlace&) const = default;
};

struct PropBehaviour {
    // Scene.cpp finds each name by position, so a case inserted here needs its name at the same
    // position in behaviourKinds.
    enum class Kind { Float, Sway, Spin, Pulse, Orbit, Wander, FollowCursor, FleeCursor, Physics, Draggable, Urgency, Blink, Breathe, OrbitPath };
    Kind type = Kind::Float;
    double amount = 1;
    double speed = 1;
    std::optional<double> rx;
    std::optional<double> ry;
    std::optional<double> rotation;
    std::optional<double> period;
    std::optional<double> phase;
    bool operator==(const PropBehaviour&) const = default;
};

struct PropReaction {
    // The same holds for these two enums and the triggers and actions tables.
    enum class Trigger { Click, Hover, Drag, Key, Countdown, Start, Idle };
    enum class Action { Spring, Burst, Launch, Hide, Show, Toggle, SwapLook, Sound, Say, Script, Play };
    Trigger on = Trigger::Click;
    Action action = Action::Spring;  // "do" in JSON
    std::optional<std::string> target;
    std::optional<std::string> key;
    std::optional<double> seconds;
    double amount = 1;
    std::optional<std::string> text;
    std::optional<PropLook> look;
    bool operator==(const PropReaction&) const = default;
};

struct Prop {
    // A default, not a unique value: props decoded without an id all share "prop".
    std::string id = "prop";
    PropKind kind = PropKind::Symbol;
    PropLook look;
    PropPlace at;
    std::vector<PropBehaviour> behaviours;
    std::vector<PropReaction> reactions;
    // Independent of show: only() filters by show and keeps hidden props.
    bool hidden = false;
    SceneWhere show = SceneWhere::Both;
    bool operator==(const Prop&) const = default;
};

struct SceneScript {
    std::string source;
    bool operator==(const SceneScript&) const = default;
};

// A theme's props, placed widgets, script and widget style.
struct Scene {
    std::vector<Prop> props;
    std::vector<WidgetSpot> widgets;
    std::optional<SceneScript> script;
    std::optional<WidgetStyle> widgetStyle;

    // The props and widgets meant for one place (both, or that place), in order.
    Scene only(SceneWhere place) const;
    // A copy that the simulation and drawing can trust; each change worth telling adds a sentence.
    Scene sanitised(std::vector<std::string>& notes) const;

    // Order counts, as vectors compare element by element: the same props in another sequence make
    // a different scene.
    bool operator==(const Scene&) const = default;

    // Tolerant unless options.strictScene. Throws json::DecodeError.
    static Scene decode(const json::Value& value, const json::DecodeOptions& options = {});
    void encode(json::Writer& writer) const;
};

std::string_view rawValue(PropBehaviour::Kind);
std::string_view rawValue(PropReaction::Trigger);
std::string_view rawValue(PropReaction::Action);

// Every case's raw value, in declared order.
template <> std::span<const std::string_view> rawValues<PropKind>();
// Specialisations have to be declared before the first use that would instantiate the template, so
// code calling rawValues for these enums needs this header.
template <> std::span<const std::string_view> rawValues<PropBehaviour::Kind>();
template <> std::span<const std::string_view> rawValues<PropReaction::Trigger>();
template <> std::span<const std::string_view> rawValues<PropReaction::Action>();
template <> std::span<const std::string_view> rawValues<SceneWhere>();

} // namespace ovra
