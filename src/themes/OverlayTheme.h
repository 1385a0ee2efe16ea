#pragma once

#include "platform/Color.h"
#include "themes/ThemeStyle.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovra {

struct Meeting;

namespace background {
struct Blur {
    double dim = 0;
    bool operator==(const Blur&) const = default;
};
struct Solid {
    Color color = Color::black();
    double dim = 0;
    bool operator==(const Solid&) const = default;
};
struct Gradient {
    Color from = Color::black();
    Color to = Color::black();
    double angle = 0;
    double dim = 0;
    bool operator==(const Gradient&) const = default;
};
// A shipped picture or a stored asset, by name.
struct Image {
    std::string name;
    double dim = 0;
    bool drift = false;
    bool operator==(const Image&) const = default;
};
// The user's picture; no path means the "Your image" picture.
struct Custom {
    std::optional<std::string> path;
    double dim = 0;
    bool drift = false;
    bool operator==(const Custom&) const = default;
};
} // namespace background

// The drawable background of a resolved theme.
struct ThemeBackground {
    using Blur = background::Blur;
    using Solid = background::Solid;
    using Gradient = background::Gradient;
    using Image = background::Image;
    using Custom = background::Custom;

    std::variant<Blur, Solid, Gradient, Image, Custom> kind;

    double dim() const;
    bool operator==(const ThemeBackground&) const = default;
};

// A theme as everything draws it: colours parsed, fonts as designs, defaults filled in.
struct OverlayTheme {
    std::string id;
    std::string name;
    ThemeBackground background;
    std::optional<AnimatedKind> animation;
    Color accent = Color::black();
    Color accentText = Color::black();
    Color text = Color::black();
    FontDesign font = FontDesign::Default;
    FontDesign countdownFont = FontDesign::Default;
    std::optional<std::string> fontFace;
    std::optional<std::string> countdownFace;
    WeightChoice titleWeight = WeightChoice::Bold;
    ButtonShape buttonShape = ButtonShape::Pill;
    SecondaryLook secondary = SecondaryLook::Soft;
    double glow = 0;
    bool cursor = false;
    bool grain = false;
    ThemeTier tier = ThemeTier::Minimal;
    double titleSize = 60;
    bool titleUppercase = false;
    double titleTracking = 0;
    bool leading = false;
    double buttonScale = 1;
    Color tint = Color::black();
    double vignette = 0;
    CardLook card = CardLook::None;
    Color cardColor = Color::black();
    double cardOpacity = 0;
    double cardRadius = 0;
    bool countdownAccent = false;
    bool showHints = true;
    bool reactive = true;
    bool crt = false;
    bool parallax = true;
    bool cursorLight = true;
    std::optional<std::vector<PictureLayer>> layers;
    EntranceStyle entrance = EntranceStyle::Rise;
    std::optional<SwipeIn> swipe;
    std::optional<std::string> sound;
    std::vector<Color> palette;
    std::optional<CustomEffect> customEffect;
    ThemeLayout layout = ThemeLayout::Classic;
    std::optional<CardPlacement> placement;
    std::optional<CardGrid> grid;
    Boxed<Scene> scene;
    MenuSurface menuSurface = MenuSurface::Solid;
    // The id followed by the record's sorted compact JSON: the identity of the exact look.
    std::string styleKey;

    bool operator==(const OverlayTheme&) const = default;

    // Resolves a stored record. Never fails.
    static OverlayTheme resolve(const ThemeStyle& style, const std::string& id, const std::string& name, ThemeTier tier);

    // The theme with this id: the custom library, the minimal presets with the user's edits, the
    // designed presets, else the unedited Midnight look.
    static OverlayTheme named(const std::string& id);
    // The theme for the next overlay: the `theme` setting, replaced by the theme rules for a meeting,
    // "random" turned into a designed theme other than the last random pick.
    static OverlayTheme forNextOverlay(const Meeting* meeting, std::chrono::system_clock::time_point at);
    // Minimal (with edits), designed, then the custom library.
    static std::vector<OverlayTheme> all();
    static const std::vector<OverlayTheme>& designed();
    static std::vector<OverlayTheme> minimal();
    // The fallback of the look-up.
    static OverlayTheme fallback();
    // Whether some theme of all() has this id (without building the list).
    static bool exists(const std::string& id);
    // Forgets the last random pick (for tests).
    static void resetRandom();
};

} // namespace ovra
