#include "themes/ThemeStyle.h"

#include "themes/Lossy.h"

namespace ovra {

namespace {

template <class F>
auto inside(std::string_view step, F read)
{
    try {
        return read();
    } catch (const json::DecodeError& e) {
        throw e.inside(step);
    }
}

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

std::optional<std::string> optionalText(const json::Value& o, std::string_view key)
{
    if (const json::Value* v = json::find(o, key))
        return json::text(*v, key);
    return std::nullopt;
}

} // namespace

ThemeStyle ThemeStyle::decode(const json::Value& o)
{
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
    if (const json::Value* v = json::find(o, "layers")) {
        s.layers = inside("layers", [&] {
            json::array(*v, "");
            std::vector<PictureLayer> list;
            list.reserve(v->size());
            std::size_t i = 0;
            for (const auto& e : *v)
                list.push_back(inside("[" + std::to_string(i++) + "]", [&] { return PictureLayer::decode(e); }));
            return list;
        });
    }
    s.bundledImage = optionalText(o, "bundledImage");
    s.imagePath = optionalText(o, "imagePath");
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
    if (const json::Value* v = json::find(o, "customEffect"))
        s.customEffect = inside("customEffect", [&] { return CustomEffect::decode(*v); });
    if (const json::Value* v = json::find(o, "scene"))
        s.scene = inside("scene", [&] { return Scene::decode(*v); });
    s.entrance = requiredEnum<EntranceStyle>(o, "entrance");
    if (const json::Value* v = json::find(o, "swipe"))
        s.swipe = inside("swipe", [&] { return SwipeIn::decode(*v); });
    if (const json::Value* v = json::find(o, "layout"))
        s.layout = decodeEnum<ThemeLayout>(*v, "layout");
    s.sound = optionalText(o, "sound");
    if (const json::Value* v = json::find(o, "placement"))
        s.placement = inside("placement", [&] { return CardPlacement::decode(*v); });
    if (const json::Value* v = json::find(o, "grid"))
        s.grid = inside("grid", [&] { return CardGrid::decode(*v); });
    if (const json::Value* v = json::find(o, "menus"))
        s.menus = decodeEnum<MenuSurface>(*v, "menus");
    return s;
}

json::Ordered ThemeStyle::encode() const
{
    json::Ordered o = json::Ordered::object();
    o["background"] = rawValue(background);
    o["color1"] = color1;
    o["color2"] = color2;
    o["angle"] = angle;
    o["dim"] = dim;
    o["tint"] = tint;
    o["tintAmount"] = tintAmount;
    o["vignette"] = vignette;
    o["grain"] = grain;
    o["effect"] = effect;
    o["drift"] = drift;
    o["parallax"] = parallax;
    o["cursorLight"] = cursorLight;
    if (layers) {
        json::Ordered list = json::Ordered::array();
        for (const auto& l : *layers)
            list.push_back(l.encode());
        o["layers"] = std::move(list);
    }
    if (bundledImage) o["bundledImage"] = *bundledImage;
    if (imagePath) o["imagePath"] = *imagePath;
    o["text"] = text;
    o["font"] = rawValue(font);
    o["countdownFont"] = rawValue(countdownFont);
    o["weight"] = rawValue(weight);
    o["titleSize"] = titleSize;
    o["uppercase"] = uppercase;
    o["tracking"] = tracking;
    o["leading"] = leading;
    o["cursor"] = cursor;
    o["accent"] = accent;
    o["accentText"] = accentText;
    o["shape"] = rawValue(shape);
    o["secondary"] = rawValue(secondary);
    o["buttonSize"] = buttonSize;
    o["glow"] = glow;
    o["countdownAccent"] = countdownAccent;
    o["card"] = rawValue(card);
    o["cardColor"] = cardColor;
    o["cardOpacity"] = cardOpacity;
    o["cardRadius"] = cardRadius;
    o["hints"] = hints;
    o["reactive"] = reactive;
    o["crt"] = crt;
    if (customEffect) o["customEffect"] = customEffect->encode();
    if (scene) o["scene"] = scene->encode();
    o["entrance"] = rawValue(entrance);
    if (swipe) o["swipe"] = swipe->encode();
    if (layout) o["layout"] = rawValue(*layout);
    if (sound) o["sound"] = *sound;
    if (placement) o["placement"] = placement->encode();
    if (grid) o["grid"] = grid->encode();
    if (menus) o["menus"] = rawValue(*menus);
    return o;
}

std::string ThemeStyle::keyText() const
{
    try {
        return json::write(encode(), {.pretty = false, .sortKeys = true});
    } catch (const std::domain_error&) {
        return {};
    }
}

} // namespace ovra
