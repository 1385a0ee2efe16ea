/*
 * Reads, writes, limits and supplies the reveal styles. A decode method fills a style from JSON,
 * taking a default where a key is missing, and leaves the numbers as they were given;
 * SwipeIn::sanitised then brings them into range for both frames and the mask. The name tables
 * link the JSON words to the enumerations in both directions: strictEnum searches them when
 * reading and nameOf indexes them when writing. The ready-made styles are built once and shared by
 * presets, slide and named.
 */
#include "themes/SwipeIn.h"

#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace ovra {

namespace {

// Each table follows the declared order of its enumeration, because a case is cast to an index and
// back. Reordering one side alone would swap names: "linear" is index 1 and so Curve::Linear.
constexpr std::array<std::string_view, 4> curveNames{"easeOut", "linear", "easeInOut", "late"};
constexpr std::array<std::string_view, 5> pivotNames{"center", "top", "bottom", "left", "right"};
constexpr std::array<std::string_view, 5> kindNames{"none", "wipe", "iris", "blinds", "diagonal"};
constexpr std::array<std::string_view, 4> edgeNames{"top", "bottom", "left", "right"};
constexpr std::array<std::string_view, 4> originNames{"cursor", "top", "center", "bottom"};

// Reads one enumeration-valued key. Tolerant readers take the fallback for a missing, mistyped or
// unknown value; strict ones report the last two.
template <class E, std::size_t N>
E strictEnum(const json::Value& object, std::string_view key, const std::array<std::string_view, N>& names, E fallback,
             const json::DecodeOptions& options)
{
    auto it = object.find(key);
    // A missing key is no error, not even for a strict reader.
    if (it == object.end())
        return fallback;
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == text)
                return E(i);
        if (options.strictScene) {
            std::string list;
            for (std::size_t i = 0; i < N; ++i)
                list += (i ? ", " : "") + std::string(names[i]);
            json::fail(key, "'" + text + "' isn't one of: " + list + ".");
        }
        return fallback;
    }
    if (options.strictScene)
        json::fail(key, "Expected a string.");
    return fallback;
}

// Limits a value to lower...upper; a value that isn't finite becomes `otherwise`.
double clamp(double v, double lower, double upper, double otherwise)
{
    // Has to come first: comparisons with NaN are false, so NaN would fall through both tests
    // below and be returned as it is. Infinity takes this way too and doesn't go to the nearest
    // bound.
    if (!std::isfinite(v))
        return otherwise;
    return v <= lower ? lower : v > upper ? upper : v;
}

} // namespace

// No range check here or in the four functions below: the value must be a declared case.
std::string_view nameOf(SwipeIn::Curve v) { return curveNames[std::size_t(v)]; }
std::string_view nameOf(SwipeFrame::Pivot v) { return pivotNames[std::size_t(v)]; }
std::string_view nameOf(SwipeMask::Kind v) { return kindNames[std::size_t(v)]; }
std::string_view nameOf(SwipeMask::Edge v) { return edgeNames[std::size_t(v)]; }
std::string_view nameOf(SwipeMask::Origin v) { return originNames[std::size_t(v)]; }

// The spans point at constants that live as long as the program, so callers may keep them.
template <> std::span<const std::string_view> rawValues<SwipeIn::Curve>() { return curveNames; }
template <> std::span<const std::string_view> rawValues<SwipeFrame::Pivot>() { return pivotNames; }
template <> std::span<const std::string_view> rawValues<SwipeMask::Kind>() { return kindNames; }
template <> std::span<const std::string_view> rawValues<SwipeMask::Edge>() { return edgeNames; }
template <> std::span<const std::string_view> rawValues<SwipeMask::Origin>() { return originNames; }

SwipeFrame SwipeFrame::decode(const json::Value& value, const json::DecodeOptions& options)
{
    json::object(value, "");
    SwipeFrame f;
    f.opacity = json::numberOr(value, "opacity", 1);
    f.scale = json::numberOr(value, "scale", 1);
    f.x = json::numberOr(value, "x", 0);
    f.y = json::numberOr(value, "y", 0);
    f.rotateX = json::numberOr(value, "rotateX", 0);
    f.rotateY = json::numberOr(value, "rotateY", 0);
    f.rotate = json::numberOr(value, "rotate", 0);
    f.blur = json::numberOr(value, "blur", 0);
    // Pivot is the one key here that strict options affect; the numbers are read the same way in
    // both modes.
    f.pivot = strictEnum(value, "pivot", pivotNames, Pivot::Center, options);
    return f;
}

void SwipeFrame::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("opacity", opacity);
    w.member("scale", scale);
    w.member("x", x);
    w.member("y", y);
    w.member("rotateX", rotateX);
    w.member("rotateY", rotateY);
    w.member("rotate", rotate);
    w.member("blur", blur);
    w.member("pivot", nameOf(pivot));
    w.endObject();
}

SwipeFrame SwipeFrame::sanitised() const
{
    SwipeFrame f = *this;
    // A number that isn't finite turns into 0 for opacity and blur, 1 for scale, and the lower
    // bound for offsets and angles: NaN in x gives -400, while 900 gives 400.
    f.opacity = clamp(opacity, 0, 1, 0);
    f.scale = clamp(scale, 0.6, 1.4, 1);
    f.x = clamp(x, -400, 400, -400);
    f.y = clamp(y, -400, 400, -400);
    f.rotateX = clamp(rotateX, -40, 40, -40);
    f.rotateY = clamp(rotateY, -40, 40, -40);
    f.rotate = clamp(rotate, -20, 20, -20);
    f.blur = clamp(blur, 0, 24, 0);
    return f;
}

SwipeMask SwipeMask::decode(const json::Value& value, const json::DecodeOptions& options)
{
    json::object(value, "");
    SwipeMask m;
    m.kind = strictEnum(value, "kind", kindNames, Kind::None, options);
    m.edge = strictEnum(value, "edge", edgeNames, Edge::Top, options);
    m.from = strictEnum(value, "from", originNames, Origin::Cursor, options);
    m.softness = json::numberOr(value, "softness", 0.3);
    // Without the key the member's default stays, 8 for count and false for vertical. Limits on
    // count and softness are applied in SwipeIn::sanitised, as this type has no such method.
    if (const json::Value* v = json::find(value, "count"))
        m.count = json::integer(*v, "count");
    if (const json::Value* v = json::find(value, "vertical"))
        m.vertical = json::flag(*v, "vertical");
    return m;
}

void SwipeMask::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("kind", nameOf(kind));
    w.member("edge", nameOf(edge));
    w.member("from", nameOf(from));
    w.member("softness", softness);
    w.member("count", count);
    w.member("vertical", vertical);
    w.endObject();
}

SwipeIn SwipeIn::decode(const json::Value& value, const json::DecodeOptions& options)
{
    json::object(value, "");
    SwipeIn s;
    // A preset of another type is ignored in strict mode too, and the name isn't compared with the
    // known presets.
    if (auto it = value.find("preset"); it != value.end() && it->is_string())
        s.preset = it->get<std::string>();
    if (const json::Value* v = json::find(value, "backdrop"))
        s.backdrop = json::inside("backdrop", [&] { return SwipeFrame::decode(*v, options); });
    if (const json::Value* v = json::find(value, "content"))
        s.content = json::inside("content", [&] { return SwipeFrame::decode(*v, options); });
    if (const json::Value* v = json::find(value, "mask"))
        s.mask = json::inside("mask", [&] { return SwipeMask::decode(*v, options); });
    s.curve = strictEnum(value, "curve", curveNames, Curve::EaseOut, options);
    s.lag = json::numberOr(value, "lag", 0);
    s.bounce = json::numberOr(value, "bounce", 0);
    return s;
}

void SwipeIn::encode(json::Writer& w) const
{
    w.beginObject();
    if (preset)
        w.member("preset", *preset);
    w.key("backdrop");
    backdrop.encode(w);
    w.key("content");
    content.encode(w);
    w.key("mask");
    mask.encode(w);
    w.member("curve", nameOf(curve));
    w.member("lag", lag);
    w.member("bounce", bounce);
    w.endObject();
}

SwipeIn SwipeIn::sanitised() const
{
    SwipeIn s = *this;
    if (preset)
        s.preset = text::firstCharacters(*preset, 30);
    s.backdrop = backdrop.sanitised();
    s.content = content.sanitised();
    s.mask.softness = clamp(mask.softness, 0, 1, 0);
    // 1 becomes 2 and 40 becomes 16. Kind, edge, origin and direction came over with the copy of
    // the whole style.
    s.mask.count = mask.count < 2 ? 2 : mask.count > 16 ? 16 : mask.count;
    s.lag = clamp(lag, 0, 0.5, 0);
    s.bounce = clamp(bounce, 0, 0.4, 0);
    return s;
}

bool SwipeIn::isHeavy() const
{
    if (backdrop.blur > 12 || content.blur > 12)
        return true;
    // A moderate blur counts just together with a soft iris. The focus preset, blur 10 without a
    // mask, isn't heavy; with an iris mask of softness 0.5 it would be, and at the default 0.3 it
    // wouldn't.
    return (backdrop.blur > 0.5 || content.blur > 0.5) && mask.kind == SwipeMask::Kind::Iris && mask.softness > 0.3;
}

const std::vector<SwipeInPreset>& SwipeIn::presets()
{
    // Built at the first call; the language makes that initialisation thread-safe, and the table
    // is const, so references to it stay valid. Its numbers lie inside the limits of sanitised.
    static const std::vector<SwipeInPreset> table = [] {
        auto make = [](const char* id, const char* name, auto configure) {
            // Starts from the defaults, so a configure function needs to set just what differs.
            // The id is stored in the style too and is written out by encode.
            SwipeIn s;
            s.preset = id;
            configure(s);
            return SwipeInPreset{id, name, s};
        };
        using K = SwipeMask::Kind;
        return std::vector<SwipeInPreset>{
            make("slide", "Slide", [](SwipeIn& s) {
                // Slide has to stay the first entry, because slide() takes the front of the table.
                s.backdrop.opacity = 0;
                s.content.y = -110;
                s.curve = Curve::Linear;
            }),
            make("curtain", "Curtain", [](SwipeIn& s) {
                s.content.opacity = 0.4;
                s.content.y = -60;
                s.mask.kind = K::Wipe;
                s.mask.softness = 0.35;
                s.curve = Curve::Linear;
                s.lag = 0.15;
            }),
            make("iris", "Iris", [](SwipeIn& s) {
                s.content.opacity = 0.6;
                s.content.scale = 0.96;
                s.mask.kind = K::Iris;
                s.mask.softness = 0.25;
                s.lag = 0.1;
            }),
            make("zoom", "Zoom", [](SwipeIn& s) {
                s.backdrop.opacity = 0;
                s.backdrop.scale = 1.12;
                s.content.opacity = 0;
                s.content.scale = 0.88;
                s.lag = 0.1;
                s.bounce = 0.15;
            }),
            make("focus", "Focus", [](SwipeIn& s) {
                s.backdrop.opacity = 0;
                s.backdrop.blur = 10;
                s.content.opacity = 0;
                s.content.scale = 1.03;
                s.lag = 0.2;
            }),
            make("hinge", "Hinge", [](SwipeIn& s) {
                s.backdrop.opacity = 0;
                s.content.opacity = 0;
                s.content.rotateX = 32;
                s.content.pivot = SwipeFrame::Pivot::Top;
                s.bounce = 0.2;
            }),
            make("blinds", "Blinds", [](SwipeIn& s) {
                s.content.opacity = 0.3;
                s.content.y = -24;
                s.mask.kind = K::Blinds;
                // This and the next value equal the defaults of SwipeMask; set here, they hold
                // even if those change.
                s.mask.count = 8;
                s.mask.vertical = false;
                s.curve = Curve::EaseInOut;
                s.lag = 0.2;
            }),
            make("drop", "Drop", [](SwipeIn& s) {
                s.backdrop.opacity = 0;
                s.content.y = -320;
                s.curve = Curve::Late;
                s.bounce = 0.35;
            }),
        };
    }();
    return table;
}

const SwipeIn& SwipeIn::slide()
{
    static const SwipeIn style = presets().front().style;
    return style;
}

std::optional<SwipeIn> SwipeIn::named(std::string_view id)
{
    // Compares ids, not display names: "iris" is found, "Iris" isn't. The caller gets a copy it
    // may change.
    for (const auto& p : presets())
        if (p.id == id)
            return p.style;
    return std::nullopt;
}

} // namespace ovra
