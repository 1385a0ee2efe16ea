/*
 * Reads, writes, layers and repairs the card styling of widgets, where an unset field means that
 * this layer has no say. `merged` lays one style over another field by field, and `sanitised`
 * returns a copy with its numbers held in range and unknown colours unset. Decoding leaves ranges
 * and colour names unchecked, so a decoded style needs `sanitised` for that.
 */
#include "themes/WidgetStyle.h"

#include "themes/Lossy.h"
#include "themes/PropColor.h"

#include <array>

namespace ovra {

namespace {
// The order must match the WidgetCard enumerators, since the enum value is the index in both
// directions.
constexpr std::array<std::string_view, 3> cardNames{"none", "glass", "solid"};
} // namespace

std::string_view rawValue(WidgetCard v) { return cardNames[std::size_t(v)]; }
template <> std::span<const std::string_view> rawValues<WidgetCard>() { return cardNames; }

std::optional<WidgetCard> widgetCardNamed(std::string_view s)
{
    for (std::size_t i = 0; i < cardNames.size(); ++i)
        if (cardNames[i] == s)
            return WidgetCard(i);
    return std::nullopt;
}

// What counts is whether a field is set, not its value. A base with radius 12 and opacity 0.8,
// merged with a style that sets only radius 0, gives radius 0 and opacity 0.8.
WidgetStyle WidgetStyle::merged(const std::optional<WidgetStyle>& other) const
{
    if (!other)
        return *this;
    WidgetStyle s = *this;
    if (other->card) s.card = other->card;
    if (other->radius) s.radius = other->radius;
    if (other->opacity) s.opacity = other->opacity;
    if (other->font) s.font = other->font;
    if (other->accent) s.accent = other->accent;
    if (other->text) s.text = other->text;
    return s;
}

WidgetStyle WidgetStyle::sanitised() const
{
    WidgetStyle s = *this;
    if (radius)
        s.radius = clampToRange(*radius, 0, 40);
    if (opacity)
        s.opacity = clampToRange(*opacity, 0, 1);
    // An unknown colour becomes unset rather than replaced, so in a later merge the colour of the
    // layer beneath shows through.
    if (accent && !isColourName(*accent))
        s.accent.reset();
    if (text && !isColourName(*text))
        s.text.reset();
    return s;
}

// An unknown card name is an error, while a colour is taken as plain text and judged only in
// `sanitised`.
WidgetStyle WidgetStyle::decode(const json::Value& value)
{
    json::object(value, "");
    WidgetStyle s;
    if (const json::Value* v = json::find(value, "card")) {
        auto name = json::text(*v, "card");
        s.card = widgetCardNamed(name);
        if (!s.card)
            json::fail("card", "'" + name + "' isn't a valid value");
    }
    if (const json::Value* v = json::find(value, "radius"))
        s.radius = json::number(*v, "radius");
    if (const json::Value* v = json::find(value, "opacity"))
        s.opacity = json::number(*v, "opacity");
    if (const json::Value* v = json::find(value, "font"))
        s.font = decodeEnum<FontChoice>(*v, "font");
    if (const json::Value* v = json::find(value, "accent"))
        s.accent = json::text(*v, "accent");
    if (const json::Value* v = json::find(value, "text"))
        s.text = json::text(*v, "text");
    return s;
}

void WidgetStyle::encode(json::Writer& w) const
{
    w.beginObject();
    if (card) w.member("card", rawValue(*card));
    if (radius) w.member("radius", *radius);
    if (opacity) w.member("opacity", *opacity);
    if (font) w.member("font", rawValue(*font));
    if (accent) w.member("accent", *accent);
    if (text) w.member("text", *text);
    w.endObject();
}

} // namespace ovra
