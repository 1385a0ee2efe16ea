/*
 * Converts a scene to and from JSON and picks out the part of it meant for one place.
 * Scene::decode works inward: each prop goes through decodeProp, which hands its place, look,
 * behaviours and reactions to their own decoders, and the encoders follow the same nesting on the
 * way out. The name tables are read by position, so their order ties the JSON text to the enums.
 * The decode options travel down to the nested lists, which keeps one strictness for props and for
 * what they contain.
 */
#include "themes/Scene.h"

#include "platform/Boxed.h"
#include "themes/Lossy.h"

#include <array>

namespace ovra {

namespace {

// namedOr turns an index here into a PropKind, while rawValue(PropKind) reads another list in
// PropLook.cpp. Both have to keep the enum's order, or a kind would change when a scene is saved
// and loaded.
constexpr std::array<std::string_view, 10> propKinds{"circle", "rect", "capsule", "symbol", "emoji", "text", "particles", "image", "ellipse", "path"};
constexpr std::array<std::string_view, 14> behaviourKinds{"float", "sway", "spin", "pulse", "orbit", "wander", "followCursor",
                                                          "fleeCursor", "physics", "draggable", "urgency", "blink", "breathe", "orbitPath"};
constexpr std::array<std::string_view, 7> triggers{"click", "hover", "drag", "key", "countdown", "start", "idle"};
constexpr std::array<std::string_view, 11> actions{"spring", "burst", "launch", "hide", "show", "toggle", "swapLook", "sound", "say", "script", "play"};
constexpr std::array<std::string_view, 3> places{"both", "overlay", "desktop"};

// The fallback covers only an absent key. A value that isn't a string, or a name not in the list,
// goes to json::fail instead of being replaced. The index of the match becomes the enum value:
// "sway" is at 1 in behaviourKinds, giving Kind::Sway.
template <class E, std::size_t N>
E namedOr(const json::Value& object, std::string_view key, const std::array<std::string_view, N>& names, E fallback)
{
    const json::Value* v = json::find(object, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        json::fail(key, "expected a string");
    const auto& text = v->get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text)
            return E(i);
    json::fail(key, "'" + text + "' isn't a valid value");
}

PropPlace decodePlace(const json::Value& value)
{
    json::object(value, "");
    PropPlace p;
    p.x = json::numberOr(value, "x", 0.5);
    p.y = json::numberOr(value, "y", 0.5);
    p.depth = json::numberOr(value, "depth", 0.5);
    p.pin = json::optionalText(value, "pin");
    return p;
}

PropBehaviour decodeBehaviour(const json::Value& value)
{
    json::object(value, "");
    PropBehaviour b;
    b.type = namedOr(value, "type", behaviourKinds, PropBehaviour::Kind::Float);
    b.amount = json::numberOr(value, "amount", 1);
    b.speed = json::numberOr(value, "speed", 1);
    // These stay unset when absent instead of taking a default, so encodeBehaviour can leave them
    // out and an explicit 0 remains distinct from no value.
    b.rx = json::optionalNumber(value, "rx");
    b.ry = json::optionalNumber(value, "ry");
    b.rotation = json::optionalNumber(value, "rotation");
    b.period = json::optionalNumber(value, "period");
    b.phase = json::optionalNumber(value, "phase");
    return b;
}

PropReaction decodeReaction(const json::Value& value)
{
    json::object(value, "");
    PropReaction r;
    r.on = namedOr(value, "on", triggers, PropReaction::Trigger::Click);
    r.action = namedOr(value, "do", actions, PropReaction::Action::Spring);
    r.target = json::optionalText(value, "target");
    r.key = json::optionalText(value, "key");
    r.seconds = json::optionalNumber(value, "seconds");
    r.amount = json::numberOr(value, "amount", 1);
    r.text = json::optionalText(value, "text");
    if (const json::Value* v = json::find(value, "look"))
        r.look = json::inside("look", [&] { return PropLook::decode(*v); });
    return r;
}

Prop decodeProp(const json::Value& value, const json::DecodeOptions& options)
{
    json::object(value, "");
    Prop p;
    p.show = namedOr(value, "show", places, SceneWhere::Both);
    if (const json::Value* v = json::find(value, "id"))
        p.id = json::text(*v, "id");
    p.kind = namedOr(value, "kind", propKinds, PropKind::Symbol);
    // Without this key or "at", the prop keeps the defaults of its members: an accent look, placed
    // at 0.5, 0.5.
    if (const json::Value* v = json::find(value, "look"))
        p.look = json::inside("look", [&] { return PropLook::decode(*v); });
    if (const json::Value* v = json::find(value, "at"))
        p.at = json::inside("at", [&] { return decodePlace(*v); });
    // The options are passed on because behaviours and reactions are lossy lists too; a prop in a
    // strict scene must not read its own lists tolerantly.
    if (const json::Value* v = json::find(value, "behaviours"))
        p.behaviours = decodeLossy<PropBehaviour>(*v, "behaviours", options, decodeBehaviour);
    if (const json::Value* v = json::find(value, "reactions"))
        p.reactions = decodeLossy<PropReaction>(*v, "reactions", options, decodeReaction);
    if (const json::Value* v = json::find(value, "hidden"))
        p.hidden = json::flag(*v, "hidden");
    return p;
}

void encodePlace(json::Writer& w, const PropPlace& p)
{
    w.beginObject();
    w.member("x", p.x);
    w.member("y", p.y);
    w.member("depth", p.depth);
    if (p.pin)
        w.member("pin", *p.pin);
    w.endObject();
}

void encodeBehaviour(json::Writer& w, const PropBehaviour& b)
{
    w.beginObject();
    w.member("type", rawValue(b.type));
    w.member("amount", b.amount);
    w.member("speed", b.speed);
    if (b.rx) w.member("rx", *b.rx);
    if (b.ry) w.member("ry", *b.ry);
    if (b.rotation) w.member("rotation", *b.rotation);
    if (b.period) w.member("period", *b.period);
    if (b.phase) w.member("phase", *b.phase);
    w.endObject();
}

void encodeReaction(json::Writer& w, const PropReaction& r)
{
    w.beginObject();
    w.member("on", rawValue(r.on));
    w.member("do", rawValue(r.action));
    if (r.target) w.member("target", *r.target);
    if (r.key) w.member("key", *r.key);
    if (r.seconds) w.member("seconds", *r.seconds);
    w.member("amount", r.amount);
    if (r.text) w.member("text", *r.text);
    // The key is written first and encode adds the object as its value, so the two calls have to
    // stay together.
    if (r.look) {
        w.key("look");
        r.look->encode(w);
    }
    w.endObject();
}

void encodeProp(json::Writer& w, const Prop& p)
{
    w.beginObject();
    w.member("id", p.id);
    w.member("kind", rawValue(p.kind));
    w.key("look");
    p.look.encode(w);
    w.key("at");
    encodePlace(w, p.at);
    // Both arrays are written even when empty, unlike the optional members elsewhere.
    w.key("behaviours");
    w.beginArray();
    for (const auto& b : p.behaviours)
        encodeBehaviour(w, b);
    w.endArray();
    w.key("reactions");
    w.beginArray();
    for (const auto& r : p.reactions)
        encodeReaction(w, r);
    w.endArray();
    w.member("hidden", p.hidden);
    w.member("show", rawValue(p.show));
    w.endObject();
}

} // namespace

// A direct index with no range check, so the argument has to be a declared enum value.
std::string_view rawValue(PropBehaviour::Kind v) { return behaviourKinds[std::size_t(v)]; }
std::string_view rawValue(PropReaction::Trigger v) { return triggers[std::size_t(v)]; }
std::string_view rawValue(PropReaction::Action v) { return actions[std::size_t(v)]; }

// The spans point at the constexpr tables above, which last for the whole run, so callers may keep
// them.
template <> std::span<const std::string_view> rawValues<PropKind>() { return propKinds; }
template <> std::span<const std::string_view> rawValues<PropBehaviour::Kind>() { return behaviourKinds; }
template <> std::span<const std::string_view> rawValues<PropReaction::Trigger>() { return triggers; }
template <> std::span<const std::string_view> rawValues<PropReaction::Action>() { return actions; }
template <> std::span<const std::string_view> rawValues<SceneWhere>() { return places; }

Scene Scene::decode(const json::Value& value, const json::DecodeOptions& options)
{
    json::object(value, "");
    Scene s;
    // The lambda carries the options into decodeProp, since the callback is given just the
    // element.
    if (const json::Value* v = json::find(value, "props"))
        s.props = decodeLossy<Prop>(*v, "props", options, [&](const json::Value& e) { return decodeProp(e, options); });
    if (const json::Value* v = json::find(value, "widgets"))
        s.widgets = decodeLossy<WidgetSpot>(*v, "widgets", options, [](const json::Value& e) { return WidgetSpot::decode(e); });
    // An error in the script isn't caught here, so it leaves decode in tolerant mode too, unlike
    // one in widgetStyle below.
    if (const json::Value* v = json::find(value, "script")) {
        s.script = json::inside("script", [&] {
            json::object(*v, "");
            return SceneScript{json::text(json::require(*v, "source"), "source")};
        });
    }
    if (const json::Value* v = json::find(value, "widgetStyle")) {
        // The assignment happens after WidgetStyle::decode returns, so a swallowed error leaves
        // widgetStyle unset rather than half filled. In strict mode the error is thrown on with
        // the key name given to it.
        try {
            s.widgetStyle = WidgetStyle::decode(*v);
        } catch (const json::DecodeError& e) {
            if (options.strictScene)
                throw e.inside("widgetStyle");
        }
    }
    return s;
}

void Scene::encode(json::Writer& w) const
{
    w.beginObject();
    w.key("props");
    w.beginArray();
    for (const auto& p : props)
        encodeProp(w, p);
    w.endArray();
    w.key("widgets");
    w.beginArray();
    for (const auto& spot : widgets)
        spot.encode(w);
    w.endArray();
    if (script) {
        w.key("script");
        w.beginObject();
        w.member("source", script->source);
        w.endObject();
    }
    if (widgetStyle) {
        w.key("widgetStyle");
        widgetStyle->encode(w);
    }
    w.endObject();
}

// Script and widget style belong to no place and are copied whatever is asked for. From props
// marked both, overlay and desktop, asking for the overlay keeps the first two; asking for Both
// keeps just the first.
Scene Scene::only(SceneWhere place) const
{
    Scene s;
    s.script = script;
    s.widgetStyle = widgetStyle;
    for (const auto& p : props)
        if (p.show == SceneWhere::Both || p.show == place)
            s.props.push_back(p);
    for (const auto& w : widgets)
        if (w.show == SceneWhere::Both || w.show == place)
            s.widgets.push_back(w);
    return s;
}

// The box ThemeStyle and OverlayTheme hold their scene in.
template class Boxed<Scene>;

} // namespace ovra
