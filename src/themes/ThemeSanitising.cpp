/*
 * Brings a theme style from outside into the ranges and names the rest of the program expects.
 * lenient() lays the incoming JSON over the encoded defaults, decodes the result and passes it to
 * sanitised(), which clamps numbers, replaces unreadable colours and drops optional parts that
 * don't hold up. The picture check in ThemeImages decides which file a style may name.
 */
#include "themes/ThemeStyle.h"

#include "platform/Color.h"
#include "themes/OverlaySounds.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "themes/Lossy.h"
#include "themes/Scene.h"

#include <sys/stat.h>

namespace ovra {

namespace {

// Returns the text as written, not a normalised form. Anything over 9 bytes is refused before it
// is parsed; "#101216" has 7.
std::string colourOr(const std::string& text, const char* fallback)
{
    if (text.size() <= 9 && text::characterCount(text) <= 9 && Color::fromHex(std::string_view(text)))
        return text;
    return fallback;
}

bool isEffectName(const std::string& effect)
{
    return effect == "none" || fromRawValue<AnimatedKind>(effect).has_value();
}

// Encoded once and shared, so lenient() has to copy it before merging.
const json::Value& defaultStyleObject()
{
    static const json::Value object = json::Value::parse(ThemeStyle{}.encoded());
    return object;
}

} // namespace

namespace ThemeImages {

std::string folder()
{
    return folders::applicationSupport() + "/ThemeImages";
}

// Accepts only a plain name directly in the folder: "/a.png" after it passes, "/sub/a.png" and
// "/.." don't. A file that doesn't exist yet passes as well, because a failed lstat() isn't held
// against it.
bool isThemePicture(const std::string& path)
{
    const std::string base = folder() + "/";
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
        return false;
    std::string name = path.substr(base.size());
    // A NUL would end the path early for lstat(), which would then look at another name than the
    // one in the string.
    if (name.find('/') != std::string::npos || name == "." || name == ".." || name.find('\0') != std::string::npos)
        return false;
    // A link inside the folder could point anywhere.
    struct stat info {};
    // lstat() looks at the link itself where stat() would follow it, so links and folders are both
    // refused.
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return false;
    return true;
}

} // namespace ThemeImages

// The copy is a temporary, so this picks the && overload below and leaves the original unchanged.
ThemeStyle ThemeStyle::sanitised() const&
{
    return ThemeStyle(*this).sanitised();
}

// Works on the style itself: a scene is cleaned into a new one, so it isn't copied first.
ThemeStyle ThemeStyle::sanitised() &&
{
    // This local hides the member of the same name. The member stays empty unless the cleaned
    // scene is put back further down.
    Boxed<Scene> scene = std::move(this->scene);
    this->scene.reset();
    ThemeStyle& s = *this;
    s.angle = clampToRange(angle, 0, 360);
    s.dim = clampToRange(dim, 0, 0.9);
    s.tintAmount = clampToRange(tintAmount, 0, 0.8);
    s.vignette = clampToRange(vignette, 0, 1);
    s.titleSize = clampToRange(titleSize, 36, 110);
    s.tracking = clampToRange(tracking, -3, 12);
    s.buttonSize = clampToRange(buttonSize, 0.6, 1.4);
    s.glow = clampToRange(glow, 0, 1);
    s.cardOpacity = clampToRange(cardOpacity, 0, 1);
    s.cardRadius = clampToRange(cardRadius, 0, 60);
    s.color1 = colourOr(color1, "#101216");
    s.color2 = colourOr(color2, "#2A1E4A");
    s.tint = colourOr(tint, "#4A6CFF");
    s.text = colourOr(text, "#FFFFFF");
    s.accent = colourOr(accent, "#FFFFFF");
    s.accentText = colourOr(accentText, "#000000");
    s.cardColor = colourOr(cardColor, "#000000");
    if (!isEffectName(s.effect))
        s.effect = "none";

    std::optional<CustomEffect> effect = std::move(s.customEffect);
    s.customEffect.reset();
    // Characters never outnumber bytes, so the slower count runs only for sources over 16000
    // bytes. A source that is too long drops the whole effect, whereas a long name is just cut to
    // 40 characters.
    if (effect && !effect->source.empty() && (effect->source.size() <= 16000 || text::characterCount(effect->source) <= 16000)) {
        effect->name = text::firstCharacters(effect->name, 40);
        s.customEffect = std::move(effect);
    }
    // Has to follow the step above, which may just have dropped the effect this name refers to.
    if (s.effect == "custom" && !s.customEffect)
        s.effect = "none";
    if (s.customEffect)
        s.customEffect = s.customEffect->sanitised();

    if (scene) {
        std::vector<std::string> notes;
        // The notes are required by the call and aren't used here.
        s.scene = scene->sanitised(notes);
    }
    if (layers) {
        std::vector<PictureLayer> kept;
        for (const auto& layer : *layers) {
            // Counts kept layers, not those read: of eight with the second rejected, the first and
            // the third to seventh remain.
            if (kept.size() == 6)
                break;
            if (auto clean = layer.sanitised())
                kept.push_back(*clean);
        }
        // A list with nothing left becomes no list at all.
        s.layers.reset();
        if (!kept.empty())
            s.layers = std::move(kept);
    }
    if (placement)
        s.placement = placement->sanitised();
    if (swipe)
        s.swipe = swipe->sanitised();
    if (grid)
        s.grid = grid->sanitised();
    if (bundledImage && *bundledImage != "zen" && *bundledImage != "space" && *bundledImage != "lofi")
        s.bundledImage.reset();
    if (sound && !OverlaySounds::isKnown(*sound))
        s.sound.reset();
    // Later code reads, exports and deletes the file a style names: only the theme pictures'
    // own folder may be named.
    if (imagePath && !ThemeImages::isThemePicture(*imagePath))
        s.imagePath.reset();
    // s is a reference, so a plain return would copy the whole style.
    return std::move(s);
}

// Missing keys take their defaults. A bad layout, menus, placement, grid or swipe is removed
// alone, but a decoding error in another key gives nothing for the whole style.
std::optional<ThemeStyle> ThemeStyle::lenient(const json::Value& incoming)
{
    if (!incoming.is_object())
        return std::nullopt;
    json::Value merged = defaultStyleObject();
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        const std::string& key = it.key();
        const json::Value& value = it.value();
        bool keep = true;
        if (!value.is_null()) {
            if (key == "layout")
                keep = value.is_string() && fromRawValue<ThemeLayout>(value.get_ref<const std::string&>()).has_value();
            else if (key == "menus")
                keep = value.is_string() && fromRawValue<MenuSurface>(value.get_ref<const std::string&>()).has_value();
            else if (key == "placement" || key == "grid" || key == "swipe") {
                // A trial decode whose result is thrown away; only whether it throws counts.
                try {
                    if (key == "placement")
                        CardPlacement::decode(value);
                    else if (key == "grid")
                        CardGrid::decode(value);
                    else
                        SwipeIn::decode(value);
                } catch (const json::DecodeError&) {
                    keep = false;
                }
            }
        }
        // Erasing removes the default copied in above as well, so the decoder sees the key as
        // missing.
        if (keep)
            merged[key] = value;
        else
            merged.erase(key);
    }
    try {
        return decode(merged).sanitised();
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace ovra
