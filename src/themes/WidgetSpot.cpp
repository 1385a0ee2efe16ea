/*
 * Creates, reads and writes placed widgets, and fits their boxes to the limits of their kind.
 * Decoding accepts older widget names and turns them into a current kind with a style in the
 * options, so that later steps see current kinds only. The style in force, found by `look`,
 * selects the size limits that `clampBox` applies. Decoding doesn't clamp the box; that is a
 * separate call.
 */
#include "themes/WidgetSpot.h"

#include "platform/Text.h"
#include "themes/Lossy.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ovra {

namespace {
// rawValue indexes this table by enum value and sceneWhereNamed casts the index back, so the names
// must follow the order of the SceneWhere enumerators.
constexpr std::array<std::string_view, 3> whereNames{"both", "overlay", "desktop"};
} // namespace

std::string_view rawValue(SceneWhere v) { return whereNames[std::size_t(v)]; }

std::optional<SceneWhere> sceneWhereNamed(std::string_view s)
{
    for (std::size_t i = 0; i < whereNames.size(); ++i)
        if (whereNames[i] == s)
            return SceneWhere(i);
    return std::nullopt;
}

WidgetSpot::WidgetSpot(WidgetKind kind, double x, double y) : kind(kind), x(x), y(y) {}

// Without a look the options stay unset, and `look` then answers with the kind's default.
WidgetSpot::WidgetSpot(WidgetKind kind, std::optional<std::string> look, double x, double y) : kind(kind), x(x), y(y)
{
    if (look) {
        options = WidgetOptions{};
        options->style = std::move(look);
    }
}

// A style set in the options is returned unchecked, even if the kind doesn't list it; sizeLimits
// then falls through to the kind's general limits.
std::string WidgetSpot::look() const
{
    if (options && options->style)
        return *options->style;
    const auto& styles = WidgetOptions::styles(kind);
    return styles.empty() ? std::string() : styles.front();
}

// The pair holds the smallest size first, then the largest. Styles with limits of their own return
// before the kind's general box: Music may be 88 to 900 high in general, but only 64 to 140 as
// "compact".
std::pair<Size, Size> WidgetSpot::sizeLimits(WidgetKind kind, std::string_view style)
{
    using K = WidgetKind;
    auto box = [](double w1, double h1, double w2, double h2) { return std::pair{Size{w1, h1}, Size{w2, h2}}; };
    switch (kind) {
    case K::Time:
        if (style == "date") return box(120, 90, 600, 600);
        if (style == "world") return box(200, 70, 900, 600);
        if (style == "month") return box(200, 190, 900, 800);
        return box(150, 64, 900, 500);
    case K::Meetings:
        if (style == "list" || style == "prep") return box(220, 110, 700, 900);
        return box(200, 76, 800, 420);
    case K::Day:
        if (style == "ring") return box(150, 110, 600, 600);
        return box(200, 70, 900, 400);
    case K::Board:
        if (style == "tasks") return box(260, 240, 600, 1000);
        if (style == "notes") return box(300, 240, 1200, 1000);
        return box(560, 300, 1400, 1000);
    case K::Music:
        if (style == "card" || style == "vinyl") return box(280, 100, 1000, 900);
        if (style == "compact") return box(240, 64, 700, 140);
        return box(300, 88, 1000, 900);
    case K::Text: return box(180, 60, 900, 700);
    case K::Image: return box(120, 90, 1200, 900);
    case K::Weather: return box(170, 64, 600, 420);
    case K::System: return box(200, 80, 900, 700);
    case K::Bluetooth: return box(220, 100, 600, 700);
    case K::Reminders: return box(220, 110, 700, 900);
    case K::Breathe: return box(160, 64, 500, 500);
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enum.
    return box(0, 0, 0, 0);
}

void WidgetSpot::clampBox()
{
    // Width and height count only as a pair: if one is missing, infinite or NaN, both are removed
    // and `size` stays as it was.
    if (!w || !h || !std::isfinite(*w) || !std::isfinite(*h)) {
        w.reset();
        h.reset();
        return;
    }
    // The limits depend on the style, so kind and options must be final before this runs. A Time
    // widget in the "clock" style with a box of 100 by 700 becomes 150 by 500.
    auto [low, high] = sizeLimits(kind, look());
    w = std::min(high.width, std::max(*w, low.width));
    h = std::min(high.height, std::max(*h, low.height));
    // A widget with a box of its own has its scale put back to 1.
    size = 1.0;
}

// A missing key leaves the default from the struct in place, and a missing kind means "time".
WidgetSpot WidgetSpot::decode(const json::Value& value)
{
    json::object(value, "");
    WidgetSpot s;
    if (const json::Value* v = json::find(value, "show")) {
        auto name = json::text(*v, "show");
        auto where = sceneWhereNamed(name);
        // The dereference below relies on json::fail not returning.
        if (!where)
            json::fail("show", "'" + name + "' isn't a valid value");
        s.show = *where;
    }
    std::optional<std::string_view> legacyStyle;
    std::string kindName = "time";
    if (const json::Value* v = json::find(value, "kind"))
        kindName = json::text(*v, "kind");
    if (auto kind = widgetKindNamed(kindName)) {
        s.kind = *kind;
    } else if (auto legacy = legacyWidget(kindName)) {
        s.kind = legacy->first;
        // This stays unset for "battery", the older name without a style, and the options are then
        // left as they were read.
        legacyStyle = legacy->second;
    } else {
        std::string list;
        for (auto k : allWidgetKinds())
            list += (list.empty() ? "" : ", ") + std::string(rawValue(k));
        json::fail("kind", "Unknown widget kind '" + text::firstCharacters(kindName, 30) + "'. Kinds: " + list + ".");
    }
    if (const json::Value* v = json::find(value, "x"))
        s.x = json::number(*v, "x");
    if (const json::Value* v = json::find(value, "y"))
        s.y = json::number(*v, "y");
    if (const json::Value* v = json::find(value, "size"))
        s.size = json::number(*v, "size");
    // A w or h that isn't a JSON number is passed over without an error. One of the two may be set
    // alone at this point; clampBox removes such a half box.
    if (const json::Value* v = json::find(value, "w"); v && v->is_number())
        s.w = v->get<double>();
    if (const json::Value* v = json::find(value, "h"); v && v->is_number())
        s.h = v->get<double>();
    if (const json::Value* v = json::find(value, "card")) {
        auto name = json::text(*v, "card");
        s.card = widgetCardNamed(name);
        if (!s.card)
            json::fail("card", "'" + name + "' isn't a valid value");
    }
    if (const json::Value* v = json::find(value, "align"))
        s.align = json::text(*v, "align");
    if (const json::Value* v = json::find(value, "options"))
        s.options = json::inside("options", [&] { return WidgetOptions::decode(*v); });
    if (const json::Value* v = json::find(value, "style"))
        s.style = json::inside("style", [&] { return WidgetStyle::decode(*v); });
    // This has to follow the reading of the options, which would otherwise overwrite the style.
    // The older name decides the style, except that "dayProgress" and "spotify" keep one from the
    // options if the new kind lists it. So "spotify" with "vinyl" stays "vinyl", "spotify" with
    // "ring" becomes "bar", and "nowPlaying" with "vinyl" becomes "compact".
    if (legacyStyle) {
        WidgetOptions o = s.options.value_or(WidgetOptions{});
        const auto& styles = WidgetOptions::styles(s.kind);
        bool keep = (kindName == "dayProgress" || kindName == "spotify") && o.style
            && std::find(styles.begin(), styles.end(), *o.style) != styles.end();
        if (!keep)
            o.style = std::string(*legacyStyle);
        s.options = std::move(o);
    }
    return s;
}

// The kind is written under its current name, so a widget read under an older name is saved in the
// new form. The writer parameter hides the width member, hence `this->w`.
void WidgetSpot::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("kind", rawValue(kind));
    w.member("x", x);
    w.member("y", y);
    w.member("size", size);
    if (this->w) w.member("w", *this->w);
    if (h) w.member("h", *h);
    if (card) w.member("card", rawValue(*card));
    w.member("align", align);
    w.member("show", rawValue(show));
    if (options) {
        w.key("options");
        options->encode(w);
    }
    if (style) {
        w.key("style");
        style->encode(w);
    }
    w.endObject();
}

} // namespace ovra
