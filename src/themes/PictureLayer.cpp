/*
 * Reads, writes and limits one layer of a theme's picture. Decoding keeps the texts as they were
 * stored, even unknown ones; sanitised() then works on a copy, dropping what isn't recognised and
 * leaving either a picture or an effect, never both.
 */
#include "themes/PictureLayer.h"

#include "platform/Text.h"
#include "themes/Lossy.h"
#include "themes/ThemeEnums.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

// The optional must hold a value, as it is dereferenced at once; callers test it first.
bool oneOf(const std::optional<std::string>& s, std::initializer_list<std::string_view> allowed)
{
    for (auto a : allowed)
        if (*s == a)
            return true;
    return false;
}

} // namespace

// A name that fails is refused whole, not repaired. Two dots are refused anywhere, so "a..b" fails
// as well.
bool isSafePictureName(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos
        && name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

PictureLayer PictureLayer::decode(const json::Value& value)
{
    json::object(value, "");
    PictureLayer layer;
    layer.image = json::optionalText(value, "image");
    layer.effect = json::optionalText(value, "effect");
    layer.opacity = json::numberOr(value, "opacity", 1);
    layer.blend = json::optionalText(value, "blend");
    layer.motion = json::optionalText(value, "motion");
    layer.amount = json::numberOr(value, "amount", 1);
    layer.speed = json::numberOr(value, "speed", 1);
    return layer;
}

void PictureLayer::encode(json::Writer& w) const
{
    w.beginObject();
    if (image)
        w.member("image", *image);
    if (effect)
        w.member("effect", *effect);
    w.member("opacity", opacity);
    if (blend)
        w.member("blend", *blend);
    if (motion)
        w.member("motion", *motion);
    w.member("amount", amount);
    w.member("speed", speed);
    w.endObject();
}

std::optional<PictureLayer> PictureLayer::sanitised() const
{
    PictureLayer layer = *this;
    // Cleared first, so the picture returns only if its name passes, cut to 60 characters.
    layer.image.reset();
    if (image && isSafePictureName(*image))
        layer.image = text::firstCharacters(*image, 60);
    if (effect && !fromRawValue<AnimatedKind>(*effect))
        layer.effect.reset();
    // Must follow the name check: a layer whose picture was refused can then still keep a valid
    // effect.
    if (layer.image)
        layer.effect.reset();
    if (!layer.image && !layer.effect)
        return std::nullopt;
    // An amount of 7 becomes 5, while a NaN opacity becomes 0 and not the default 1.
    layer.opacity = clampToRange(opacity, 0, 1);
    layer.amount = clampToRange(amount, 0, 5);
    layer.speed = clampToRange(speed, 0, 5);
    // An unknown blend or motion is dropped without losing the layer.
    if (blend && !oneOf(blend, {"normal", "screen", "multiply"}))
        layer.blend.reset();
    if (motion && !oneOf(motion, {"pulse", "float", "drift"}))
        layer.motion.reset();
    return layer;
}

} // namespace ovra
