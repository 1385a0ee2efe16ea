/*
 * Reads, writes and bounds the appearance of a scene prop. Decoding fills in defaults for absent
 * keys but applies no ranges; that is left to sanitised(), which returns a corrected copy and
 * leaves its own object unchanged. Encoding writes whatever the look holds, with optional members
 * left out when unset, so a caller that wants bounded output has to sanitise first. The names of
 * prop kinds are found by enum position.
 */
#include "themes/PropLook.h"
#include "themes/SceneLimits.h"

#include "platform/Text.h"
#include "themes/Lossy.h"
#include "themes/PictureLayer.h"
#include "themes/PropColor.h"

#include <array>

namespace ovra {

namespace {

// Indexed by PropKind's numeric value, so the order has to follow the enum. Scene.cpp decodes
// kinds from its own list, and a kind added to just one of them would be written and read
// differently.
constexpr std::array<std::string_view, 10> kindNames{"circle", "rect", "capsule", "symbol", "emoji", "text", "particles", "image", "ellipse", "path"};

bool isIn(std::string_view s, std::initializer_list<std::string_view> allowed)
{
    for (auto a : allowed)
        if (s == a)
            return true;
    return false;
}

} // namespace

std::string_view rawValue(PropKind v) { return kindNames[std::size_t(v)]; }

PropLook PropLook::decode(const json::Value& value)
{
    json::object(value, "");
    PropLook l;
    if (auto s = json::optionalText(value, "color"))
        l.color = *s;
    // The fallbacks repeat the member defaults in PropLook.h; if the two drift apart, a look
    // decoded from an empty object no longer equals PropLook{}.
    l.size = json::numberOr(value, "size", 48);
    l.aspect = json::numberOr(value, "aspect", 1);
    l.stroke = json::numberOr(value, "stroke", 0);
    l.d = json::optionalText(value, "d");
    l.opacity = json::numberOr(value, "opacity", 1);
    l.rotation = json::numberOr(value, "rotation", 0);
    l.glow = json::numberOr(value, "glow", 0);
    l.blur = json::numberOr(value, "blur", 0);
    if (const json::Value* v = json::find(value, "soft"))
        l.soft = json::flag(*v, "soft");
    l.image = json::optionalText(value, "image");
    if (const json::Value* v = json::find(value, "frames")) {
        json::array(*v, "frames");
        std::vector<std::string> names;
        for (const auto& e : *v)
            names.push_back(json::text(e, "frames"));
        l.frames = std::move(names);
    }
    l.fps = json::numberOr(value, "fps", 6);
    if (const json::Value* v = json::find(value, "loop"))
        l.loop = json::flag(*v, "loop");
    if (const json::Value* v = json::find(value, "every"))
        l.every = json::number(*v, "every");
    l.anchor = json::optionalText(value, "anchor");
    l.blend = json::optionalText(value, "blend");
    l.symbol = json::optionalText(value, "symbol");
    l.text = json::optionalText(value, "text");
    if (const json::Value* v = json::find(value, "font"))
        l.font = decodeEnum<FontChoice>(*v, "font");
    if (const json::Value* v = json::find(value, "weight"))
        l.weight = decodeEnum<WeightChoice>(*v, "weight");
    l.count = json::numberOr(value, "count", 60);
    if (auto s = json::optionalText(value, "drift"))
        l.drift = *s;
    l.spread = json::numberOr(value, "spread", 1);
    return l;
}

void PropLook::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("color", color);
    w.member("size", size);
    w.member("aspect", aspect);
    w.member("stroke", stroke);
    if (d)
        w.member("d", *d);
    w.member("opacity", opacity);
    w.member("rotation", rotation);
    w.member("glow", glow);
    w.member("blur", blur);
    w.member("soft", soft);
    if (image)
        w.member("image", *image);
    if (frames)
        w.member("frames", *frames);
    w.member("fps", fps);
    w.member("loop", loop);
    if (every)
        w.member("every", *every);
    if (anchor)
        w.member("anchor", *anchor);
    if (blend)
        w.member("blend", *blend);
    if (symbol)
        w.member("symbol", *symbol);
    if (text)
        w.member("text", *text);
    if (font)
        w.member("font", rawValue(*font));
    if (weight)
        w.member("weight", rawValue(*weight));
    w.member("count", count);
    w.member("drift", drift);
    w.member("spread", spread);
    w.endObject();
}

PropLook PropLook::sanitised(std::optional<PropKind> kind) const
{
    // Font, weight, loop and soft pass through from this copy unchanged.
    PropLook l = *this;
    if (!isColourName(color))
        l.color = "accent";
    // Picture names stay inside the pictures folder: a name with "/" or ".." is dropped.
    if (image)
        l.image = isSafePictureName(*image) ? std::optional(text::firstCharacters(*image, 60)) : std::nullopt;
    // The limit counts entries looked at, not entries kept: with 14 names and the third one
    // refused, 11 remain. If all are refused, frames is still set, as an empty list.
    if (frames) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < frames->size() && i < 12; ++i)
            if (isSafePictureName((*frames)[i]))
                kept.push_back(text::firstCharacters((*frames)[i], 60));
        l.frames = std::move(kept);
    }
    bool vector = kind == PropKind::Ellipse || kind == PropKind::Path;
    // Tests l.image, not image, so a refused picture name doesn't raise the cap. A size of 5000
    // becomes 2000 with a picture or frames, 3000 for a plain ellipse or path and 600 otherwise.
    double upper = (l.image || l.frames) ? 2000 : vector ? 3000 : 600;
    l.size = clampToRange(size, vector ? 1 : 4, upper);
    l.aspect = clampToRange(aspect, 0.05, 20);
    l.opacity = clampToRange(opacity, 0, 1);
    l.rotation = clampToRange(rotation, -360, 360);
    l.glow = clampToRange(glow, 0, 1);
    l.blur = clampToRange(blur, 0, 30);
    l.stroke = clampToRange(stroke, 0, 40);
    // Characters never outnumber bytes, so the count is needed only when the byte size is over the
    // limit. An overlong path is dropped whole, since cutting it could leave a command without its
    // numbers.
    if (d && d->size() > SceneLimits::pathCharacters && text::characterCount(*d) > SceneLimits::pathCharacters)
        l.d.reset();
    if (symbol)
        l.symbol = text::firstCharacters(*symbol, 60);
    // The member named text doesn't hide the namespace, because lookup before :: considers only
    // namespaces and types.
    if (text)
        l.text = text::firstCharacters(*text, 80);
    l.count = clampToRange(count, 0, 400);
    l.spread = clampToRange(spread, 0.05, 1);
    if (!isIn(drift, {"rise", "fall", "float", "burst", "rain"}))
        l.drift = "float";
    l.fps = clampToRange(fps, 1, 30);
    if (every)
        l.every = clampToRange(*every, 1, 600);
    if (anchor && !isIn(*anchor, {"center", "bottom"}))
        l.anchor.reset();
    if (blend && !isIn(*blend, {"normal", "screen", "multiply"}))
        l.blend.reset();
    return l;
}

} // namespace ovra
