#pragma once

#include "themes/CustomEffect.h"
#include "themes/SwipeIn.h"
#include "platform/Boxed.h"
#include "platform/Json.h"
#include "themes/CardGrid.h"
#include "themes/Forward.h"
#include "themes/PictureLayer.h"
#include "themes/ThemeEnums.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The scene is boxed so that this header needn't include Scene.h; Scene.cpp instantiates the box.
extern template class Boxed<Scene>;

// The stored and exchanged form of a theme. JSON keys equal the field names; the fields are in
// the order the decoder reads and the encoder writes them.
struct ThemeStyle {
    BackgroundKind background = BackgroundKind::Blur;
    std::string color1 = "#101216";
    std::string color2 = "#2A1E4A";
    double angle = 180;
    double dim = 0.55;
    std::string tint = "#4A6CFF";
    double tintAmount = 0;
    double vignette = 0;
    bool grain = false;
    std::string effect = "none";
    bool drift = false;
    bool parallax = true;
    bool cursorLight = true;
    std::optional<std::vector<PictureLayer>> layers;
    std::optional<std::string> bundledImage;
    std::optional<std::string> imagePath;
    std::string text = "#FFFFFF";
    FontChoice font = FontChoice::Standard;
    FontChoice countdownFont = FontChoice::Rounded;
    WeightChoice weight = WeightChoice::Bold;
    double titleSize = 60;
    bool uppercase = false;
    double tracking = 0;
    bool leading = false;
    bool cursor = false;
    std::string accent = "#FFFFFF";
    std::string accentText = "#000000";
    ButtonShape shape = ButtonShape::Pill;
    SecondaryLook secondary = SecondaryLook::Soft;
    double buttonSize = 1.0;
    double glow = 0;
    bool countdownAccent = false;
    CardLook card = CardLook::None;
    std::string cardColor = "#000000";
    double cardOpacity = 0.35;
    double cardRadius = 28;
    bool hints = true;
    bool reactive = true;
    bool crt = false;
    std::optional<CustomEffect> customEffect;
    Boxed<Scene> scene;
    EntranceStyle entrance = EntranceStyle::Rise;
    std::optional<SwipeIn> swipe;
    std::optional<ThemeLayout> layout;
    std::optional<std::string> sound;
    std::optional<CardPlacement> placement;
    std::optional<CardGrid> grid;
    std::optional<MenuSurface> menus;

    // Strict: every required key present and of its type, every enumeration value known, every
    // nested record readable. Throws json::DecodeError naming the key. With options.strictScene, an
    // unreadable list element in the scene or the swipe-in fails too instead of being dropped.
    static ThemeStyle decode(const json::Value& value, const json::DecodeOptions& options = {});
    // The 37 required keys always, each optional one only when present. Writing it throws
    // std::domain_error when a number isn't finite.
    void encode(json::Writer& writer) const;
    // The JSON text; throws std::domain_error when a number isn't finite.
    std::string encoded(json::WriteOptions options = {}) const;

    // Compact JSON with keys sorted at every level: the text that identifies a look. Empty when
    // encoding fails.
    std::string keyText() const;

    // Every number clamped into its range and every name checked against what can be drawn.
    ThemeStyle sanitised() const&;
    ThemeStyle sanitised() &&;
    // Builds a style from foreign JSON: broken layout, menus, placement, grid and swipe members
    // are dropped, missing members take the defaults; nothing when what is left doesn't decode.
    static std::optional<ThemeStyle> lenient(const json::Value& object);

    bool operator==(const ThemeStyle&) const = default;
};

namespace ThemeImages {
// The folder of the pictures of custom and imported themes.
std::string folder();
// Whether a path names a file directly inside that folder (and not through a link).
bool isThemePicture(const std::string& path);
} // namespace ThemeImages

} // namespace ovra
