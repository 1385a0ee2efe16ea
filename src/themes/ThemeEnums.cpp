/*
 * Holds the spelling of each theme enumeration's cases and the fonts behind the font choices. The
 * rawValues specialisations hand out the tables, and the templates in the header use them in both
 * directions: rawValue takes a case as an index, fromRawValue searches for the text and turns the
 * position into a case. Fonts are resolved by face and design from the same choice.
 */
#include "themes/ThemeEnums.h"

#include <array>

namespace ovra {

namespace {
// In each table the order and length must match the enumeration. Too few names still compile and
// leave empty views at the end, which fromRawValue would match with an empty text; a case beyond
// the end makes rawValue read outside the table.
constexpr std::array<std::string_view, 4> backgroundKinds{"blur", "solid", "gradient", "image"};
constexpr std::array<std::string_view, 13> fontChoices{"standard", "rounded", "serif", "mono", "instrument", "fraunces", "grotesk",
                                                       "jetbrains", "terminal", "outfit", "pingfang", "hiragino", "mincho"};
constexpr std::array<std::string_view, 8> weightChoices{"thin", "light", "regular", "medium", "semibold", "bold", "heavy", "black"};
constexpr std::array<std::string_view, 3> buttonShapes{"pill", "rounded", "square"};
constexpr std::array<std::string_view, 3> secondaryLooks{"soft", "outline", "ghost"};
constexpr std::array<std::string_view, 3> cardLooks{"none", "glass", "solid"};
// NowPlaying is the eighth case, so index 7 gives "nowPlaying".
constexpr std::array<std::string_view, 13> themeLayouts{"classic", "shell", "editorial", "horizon", "sky", "breath", "mission",
                                                        "nowPlaying", "poster", "invitation", "observatory", "scroll", "grid"};
constexpr std::array<std::string_view, 2> menuSurfaces{"solid", "glass"};
constexpr std::array<std::string_view, 5> entranceStyles{"rise", "bloom", "drift", "drop", "typewriter"};
constexpr std::array<std::string_view, 11> animatedKinds{"aurora", "starfield", "scanlines", "rain", "synthwave", "fog",
                                                         "liquid", "silk", "nebula", "ink", "custom"};
constexpr std::array<std::string_view, 3> themeTiers{"designed", "minimal", "custom"};
} // namespace

template <> std::span<const std::string_view> rawValues<BackgroundKind>() { return backgroundKinds; }
template <> std::span<const std::string_view> rawValues<FontChoice>() { return fontChoices; }
template <> std::span<const std::string_view> rawValues<WeightChoice>() { return weightChoices; }
template <> std::span<const std::string_view> rawValues<ButtonShape>() { return buttonShapes; }
template <> std::span<const std::string_view> rawValues<SecondaryLook>() { return secondaryLooks; }
template <> std::span<const std::string_view> rawValues<CardLook>() { return cardLooks; }
template <> std::span<const std::string_view> rawValues<ThemeLayout>() { return themeLayouts; }
template <> std::span<const std::string_view> rawValues<MenuSurface>() { return menuSurfaces; }
template <> std::span<const std::string_view> rawValues<EntranceStyle>() { return entranceStyles; }
template <> std::span<const std::string_view> rawValues<AnimatedKind>() { return animatedKinds; }
template <> std::span<const std::string_view> rawValues<ThemeTier>() { return themeTiers; }

std::optional<std::string_view> face(FontChoice choice)
{
    switch (choice) {
    case FontChoice::Instrument: return "Instrument Serif";
    case FontChoice::Fraunces: return "Fraunces";
    case FontChoice::Grotesk: return "Space Grotesk";
    case FontChoice::Jetbrains: return "JetBrains Mono";
    case FontChoice::Terminal: return "VT323";
    case FontChoice::Outfit: return "Outfit";
    case FontChoice::Pingfang: return "PingFang SC";
    case FontChoice::Hiragino: return "Hiragino Sans";
    case FontChoice::Mincho: return "Hiragino Mincho ProN";
    // Standard, Rounded, Serif and Mono have no named face and differ through design() alone. A
    // new choice without its own case ends up here as well.
    default: return std::nullopt;
    }
}

FontDesign design(FontChoice choice)
{
    // A choice with a named face gets a design as well: Mincho yields its face and Serif. Grotesk,
    // Outfit, Pingfang and Hiragino fall to Default, as Standard does.
    switch (choice) {
    case FontChoice::Rounded: return FontDesign::Rounded;
    case FontChoice::Serif:
    case FontChoice::Instrument:
    case FontChoice::Fraunces:
    case FontChoice::Mincho: return FontDesign::Serif;
    case FontChoice::Mono:
    case FontChoice::Jetbrains:
    case FontChoice::Terminal: return FontDesign::Monospaced;
    default: return FontDesign::Default;
    }
}

} // namespace ovra
