/*
 * Converts a theme's style between its struct and JSON. decode reads strictly and stops at the
 * first key that is missing or wrong, while encode writes the same keys in the same order and
 * leaves out optional ones that aren't set. encoded wraps encode into a text, and keyText builds
 * on that for a text that can be compared. Nested records such as layers, the scene or the grid
 * read and write themselves; this code only places them under their keys.
 */
#include "themes/ThemeStyle.h"

#include "themes/Lossy.h"
#include "themes/Scene.h"

namespace ovra {

namespace {

// Like the three helpers after it, fails when the key is absent or its value has another type. The
// key is passed twice so that the second step can name it in its error too.
double requiredNumber(const json::Value& o, std::string_view key)
{
    return json::number(json::require(o, key), key);
}

bool requiredFlag(const json::Value& o, std::string_view key)
{
    return json::flag(json::require(o, key), key);
}

std::string requiredText(const json::Value& o, std::string_view key)
{
    return json::text(json::require(o, key), key);
}

template <class E>
E requiredEnum(const json::Value& o, std::string_view key)
{
    return decodeEnum<E>(json::require(o, key), key);
}

} // namespace

// Keys it doesn't know are ignored, as nothing walks the object's members. A key read through a
// required helper fails every text that lacks it, so a new one belongs with the optional keys
// unless callers fill it in first, as ThemeStyles::decode does by merging over a preset. The
// options reach only the scene, swipe, placement and grid.
ThemeStyle ThemeStyle::decode(const json::Value& o, const json::DecodeOptions& options)
{
    // Comes first because the lookups below need an object.
    json::object(o, "");
    ThemeStyle s;
    s.background = requiredEnum<BackgroundKind>(o, "background");
    s.color1 = requiredText(o, "color1");
    s.color2 = requiredText(o, "color2");
    s.angle = requiredNumber(o, "angle");
    s.dim = requiredNumber(o, "dim");
    s.tint = requiredText(o, "tint");
    s.tintAmount = requiredNumber(o, "tintAmount");
    s.vignette = requiredNumber(o, "vignette");
    s.grain = requiredFlag(o, "grain");
    s.effect = requiredText(o, "effect");
    s.drift = requiredFlag(o, "drift");
    s.parallax = requiredFlag(o, "parallax");
    s.cursorLight = requiredFlag(o, "cursorLight");
    // An absent key leaves layers unset, which differs from an empty list: encode writes "[]" for
    // the latter and nothing for the former, and the two compare unequal.
    if (const json::Value* v = json::find(o, "layers")) {
        s.layers = json::inside("layers", [&] {
            json::array(*v, "");
            std::vector<PictureLayer> list;
            list.reserve(v->size());
            std::size_t i = 0;
            for (const auto& e : *v)
                list.push_back(json::inside("[" + std::to_string(i++) + "]", [&] { return PictureLayer::decode(e); }));
            return list;
        });
    }
    s.bundledImage = json::optionalText(o, "bundledImage");
    s.imagePath = json::optionalText(o, "imagePath");
    s.text = requiredText(o, "text");
    s.font = requiredEnum<FontChoice>(o, "font");
    s.countdownFont = requiredEnum<FontChoice>(o, "countdownFont");
    s.weight = requiredEnum<WeightChoice>(o, "weight");
    s.titleSize = requiredNumber(o, "titleSize");
    s.uppercase = requiredFlag(o, "uppercase");
    s.tracking = requiredNumber(o, "tracking");
    s.leading = requiredFlag(o, "leading");
    s.cursor = requiredFlag(o, "cursor");
    s.accent = requiredText(o, "accent");
    s.accentText = requiredText(o, "accentText");
    s.shape = requiredEnum<ButtonShape>(o, "shape");
    s.secondary = requiredEnum<SecondaryLook>(o, "secondary");
    s.buttonSize = requiredNumber(o, "buttonSize");
    s.glow = requiredNumber(o, "glow");
    s.countdownAccent = requiredFlag(o, "countdownAccent");
    s.card = requiredEnum<CardLook>(o, "card");
    s.cardColor = requiredText(o, "cardColor");
    s.cardOpacity = requiredNumber(o, "cardOpacity");
    s.cardRadius = requiredNumber(o, "cardRadius");
    s.hints = requiredFlag(o, "hints");
    s.reactive = requiredFlag(o, "reactive");
    s.crt = requiredFlag(o, "crt");
    // The wrapper adds the outer key to errors from the nested decoder, which knows only its own
    // keys.
    if (const json::Value* v = json::find(o, "customEffect"))
        s.customEffect = json::inside("customEffect", [&] { return CustomEffect::decode(*v); });
    if (const json::Value* v = json::find(o, "scene"))
        s.scene = json::inside("scene", [&] { return Scene::decode(*v, options); });
    s.entrance = requiredEnum<EntranceStyle>(o, "entrance");
    if (const json::Value* v = json::find(o, "swipe"))
        s.swipe = json::inside("swipe", [&] { return SwipeIn::decode(*v, options); });
    // An enumeration is a single value and gets its key passed directly, so it needs no wrapper.
    if (const json::Value* v = json::find(o, "layout"))
        s.layout = decodeEnum<ThemeLayout>(*v, "layout");
    s.sound = json::optionalText(o, "sound");
    if (const json::Value* v = json::find(o, "placement"))
        s.placement = json::inside("placement", [&] { return CardPlacement::decode(*v, options); });
    if (const json::Value* v = json::find(o, "grid"))
        s.grid = json::inside("grid", [&] { return CardGrid::decode(*v, options); });
    if (const json::Value* v = json::find(o, "menus"))
        s.menus = decodeEnum<MenuSurface>(*v, "menus");
    return s;
}

// Writes just the object, so a caller that nests it writes the key first, as fileText does. If a
// number isn't finite the exception leaves the writer with half an object, and its text must not
// be used. A new field needs a line both here and in decode, or it is lost when a style is saved
// and read again.
void ThemeStyle::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("background", rawValue(background));
    w.member("color1", color1);
    w.member("color2", color2);
    w.member("angle", angle);
    w.member("dim", dim);
    w.member("tint", tint);
    w.member("tintAmount", tintAmount);
    w.member("vignette", vignette);
    w.member("grain", grain);
    w.member("effect", effect);
    w.member("drift", drift);
    w.member("parallax", parallax);
    w.member("cursorLight", cursorLight);
    // Tests whether the list is set, not whether it has elements, so an empty list survives a
    // round trip.
    if (layers) {
        w.key("layers");
        w.beginArray();
        for (const auto& l : *layers)
            l.encode(w);
        w.endArray();
    }
    // An optional value that isn't set gets no member at all, not a null.
    if (bundledImage) w.member("bundledImage", *bundledImage);
    if (imagePath) w.member("imagePath", *imagePath);
    w.member("text", text);
    w.member("font", rawValue(font));
    w.member("countdownFont", rawValue(countdownFont));
    w.member("weight", rawValue(weight));
    w.member("titleSize", titleSize);
    w.member("uppercase", uppercase);
    w.member("tracking", tracking);
    w.member("leading", leading);
    w.member("cursor", cursor);
    w.member("accent", accent);
    w.member("accentText", accentText);
    w.member("shape", rawValue(shape));
    w.member("secondary", rawValue(secondary));
    w.member("buttonSize", buttonSize);
    w.member("glow", glow);
    w.member("countdownAccent", countdownAccent);
    w.member("card", rawValue(card));
    w.member("cardColor", cardColor);
    w.member("cardOpacity", cardOpacity);
    w.member("cardRadius", cardRadius);
    w.member("hints", hints);
    w.member("reactive", reactive);
    w.member("crt", crt);
    if (customEffect) {
        w.key("customEffect");
        customEffect->encode(w);
    }
    // A boxed scene is tested and reached like an optional; without one the key is left out too.
    if (scene) {
        w.key("scene");
        scene->encode(w);
    }
    w.member("entrance", rawValue(entrance));
    if (swipe) {
        w.key("swipe");
        swipe->encode(w);
    }
    if (layout) w.member("layout", rawValue(*layout));
    if (sound) w.member("sound", *sound);
    if (placement) {
        w.key("placement");
        placement->encode(w);
    }
    if (grid) {
        w.key("grid");
        grid->encode(w);
    }
    if (menus) w.member("menus", rawValue(*menus));
    w.endObject();
}

// Compact or pretty and the key order are up to the options; the content is the same.
std::string ThemeStyle::encoded(json::WriteOptions options) const
{
    return json::encodeText(*this, options);
}

// Sorting makes the text independent of the order in which encode writes its members, so
// reordering fields doesn't change a look's identity.
std::string ThemeStyle::keyText() const
{
    try {
        return encoded({.pretty = false, .sortKeys = true});
    } catch (const std::domain_error&) {
        // Can't be mistaken for a real style, whose text has at least its braces. All styles that
        // fail to encode share this result, so it doesn't tell them apart.
        return {};
    }
}

} // namespace ovra
