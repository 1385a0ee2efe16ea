/*
 * Resolves stored style records into drawable themes and finds them by id or picks one for the
 * next overlay. Designed themes are resolved once; minimal ones are rebuilt when the style input
 * changes, and custom ones come from the theme library, which is synchronised before it is read.
 * The pick starts from a settings snapshot, lets the meeting rules replace the id, then either
 * looks the id up or draws at random, remembering the last draw.
 */
#include "themes/OverlayTheme.h"

#include "calendar/Meeting.h"
#include "platform/Memo.h"
#include "platform/Settings.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeRules.h"
#include "themes/ThemeStyles.h"

#include <mutex>
#include <random>

namespace ovra {

namespace {

Color parsed(const std::string& text, Color fallback)
{
    return Color::fromHex(text).value_or(fallback);
}

const Color white{1, 1, 1, 1};
const Color black{0, 0, 0, 1};
const Color clear{0, 0, 0, 0};

// Id of the last random pick, empty until the first one. It is kept for the process only, not in
// the settings.
std::optional<std::string> lastRandom;

// What the look-ups read of the settings, decoded again only when the settings move.
struct SettingsSnapshot {
    std::string theme;
    ThemeRules rules;
    ThemeStyles::Input styles;
};

std::shared_ptr<const SettingsSnapshot> snapshot()
{
    static Memo<std::pair<const Settings*, unsigned long long>, std::shared_ptr<const SettingsSnapshot>> memo;
    Settings& settings = Settings::standard();
    // The key pairs the settings object with its revision, so a new revision leads to a fresh
    // decode and an unchanged one shares the snapshot.
    return memo.value({&settings, settings.revision()}, [&settings](const auto&) {
        auto fresh = std::make_shared<SettingsSnapshot>();
        fresh->theme = settings.string("theme", "midnight");
        fresh->rules = ThemeRules::decode(settings.data(ThemeRules::settingsKey).value_or(std::string()));
        fresh->styles = ThemeStyles::Input::current();
        return std::shared_ptr<const SettingsSnapshot>(std::move(fresh));
    });
}

std::shared_ptr<const std::vector<OverlayTheme>> minimalThemes()
{
    static Memo<ThemeStyles::Input, std::shared_ptr<const std::vector<OverlayTheme>>> memo;
    // Keyed by the style input instead of the settings revision, so a change to some other setting
    // doesn't resolve the presets again.
    return memo.value(snapshot()->styles, [](const ThemeStyles::Input& input) {
        auto edits = ThemeStyles::decoded(input);
        auto themes = std::make_shared<std::vector<OverlayTheme>>();
        for (const ThemePreset& preset : *ThemePresets::minimal(input.dim)) {
            auto edit = edits->find(preset.id);
            // An edit replaces the preset's whole style and isn't merged with it; the id and name
            // still come from the preset.
            themes->push_back(OverlayTheme::resolve(edit != edits->end() ? edit->second : preset.style, preset.id,
                                                    preset.name, ThemeTier::Minimal));
        }
        return std::shared_ptr<const std::vector<OverlayTheme>>(std::move(themes));
    });
}

} // namespace

double ThemeBackground::dim() const
{
    // One lambda serves every kind because each has a dim member; a new kind needs one too, or
    // this won't compile.
    return std::visit([](const auto& k) { return k.dim; }, kind);
}

// Bad input never stops the resolve: an unreadable colour takes the fallback given beside it, and
// absent optional choices get defaults. Later steps read fields set earlier, so the order matters
// for the tint and the grid.
OverlayTheme OverlayTheme::resolve(const ThemeStyle& s, const std::string& id, const std::string& name, ThemeTier tier)
{
    OverlayTheme t;
    t.id = id;
    t.name = name;
    Color color1 = parsed(s.color1, black);
    Color color2 = parsed(s.color2, black);
    switch (s.background) {
    case BackgroundKind::Blur:
        t.background.kind = ThemeBackground::Blur{s.dim};
        break;
    case BackgroundKind::Solid:
        t.background.kind = ThemeBackground::Solid{color1, s.dim};
        break;
    case BackgroundKind::Gradient:
        t.background.kind = ThemeBackground::Gradient{color1, color2, s.angle, s.dim};
        break;
    case BackgroundKind::Image:
        // A bundled picture wins over the user's path when the record has both.
        if (s.bundledImage)
            t.background.kind = ThemeBackground::Image{*s.bundledImage, s.dim, s.drift};
        else
            t.background.kind = ThemeBackground::Custom{s.imagePath, s.dim, s.drift};
        break;
    }
    // Empty when the effect text names no animated kind, so the theme simply has no animation.
    t.animation = fromRawValue<AnimatedKind>(s.effect);
    t.accent = parsed(s.accent, white);
    t.accentText = parsed(s.accentText, black);
    t.text = parsed(s.text, white);
    t.font = design(s.font);
    t.countdownFont = design(s.countdownFont);
    if (auto f = face(s.font))
        t.fontFace = std::string(*f);
    if (auto f = face(s.countdownFont))
        t.countdownFace = std::string(*f);
    t.titleWeight = s.weight;
    t.buttonShape = s.shape;
    t.secondary = s.secondary;
    t.glow = s.glow;
    t.cursor = s.cursor;
    t.grain = s.grain;
    t.tier = tier;
    t.titleSize = s.titleSize;
    t.titleUppercase = s.uppercase;
    t.titleTracking = s.tracking;
    t.leading = s.leading;
    t.buttonScale = s.buttonSize;
    t.tint = parsed(s.tint, clear);
    // The amount replaces the alpha only for a tint that parsed. Otherwise the clear fallback,
    // which is black at alpha 0, would turn into a visible black wash, at 0.4 for an amount of
    // 0.4.
    if (Color::fromHex(s.tint))
        t.tint.alpha = s.tintAmount;
    t.vignette = s.vignette;
    t.card = s.card;
    t.cardColor = parsed(s.cardColor, black);
    t.cardOpacity = s.cardOpacity;
    t.cardRadius = s.cardRadius;
    t.countdownAccent = s.countdownAccent;
    t.showHints = s.hints;
    t.reactive = s.reactive;
    t.crt = s.crt;
    t.parallax = s.parallax;
    t.cursorLight = s.cursorLight;
    // An empty list is stored as no list, so readers have a single "no layers" state to handle.
    if (s.layers && !s.layers->empty())
        t.layers = s.layers;
    t.entrance = s.entrance;
    t.swipe = s.swipe;
    t.sound = s.sound;
    t.palette = {color1, color2};
    t.customEffect = s.customEffect;
    t.layout = s.layout.value_or(ThemeLayout::Classic);
    t.placement = s.placement;
    t.grid = s.grid;
    // Runs after both the layout and the grid are set, so a grid layout has a grid to draw even
    // when the record lacks one; other layouts may have none.
    if (!t.grid && t.layout == ThemeLayout::Grid)
        t.grid = CardGrid::starter();
    t.scene = s.scene;
    t.menuSurface = s.menus.value_or(MenuSurface::Solid);
    t.styleKey = id + s.keyText();
    return t;
}

const std::vector<OverlayTheme>& OverlayTheme::designed()
{
    // Built on first use and never changed afterwards, so references and pointers into the list
    // stay valid.
    static const std::vector<OverlayTheme> list = [] {
        std::vector<OverlayTheme> themes;
        for (const ThemePreset& preset : ThemePresets::designed())
            themes.push_back(resolve(preset.style, preset.id, preset.name, ThemeTier::Designed));
        return themes;
    }();
    return list;
}

std::vector<OverlayTheme> OverlayTheme::minimal()
{
    return *minimalThemes();
}

// Built from a default style record, so the user's edits to the "midnight" preset don't show here;
// named("midnight") does apply them.
OverlayTheme OverlayTheme::fallback()
{
    static const OverlayTheme theme = resolve(ThemeStyle{}, "midnight", "Midnight", ThemeTier::Minimal);
    return theme;
}

OverlayTheme OverlayTheme::named(const std::string& id)
{
    // Only ids starting with "my-" cost a library synchronisation. One that isn't found there goes
    // on through the presets and ends at the fallback.
    if (id.rfind("my-", 0) == 0) {
        ThemeLibrary::synchronizeIfStale();
        auto library = ThemeLibrary::decoded();
        for (const OverlayTheme& theme : library->themes)
            if (theme.id == id)
                return theme;
    }
    // The local pointer keeps the list alive while the loop refers to its elements.
    auto minimalList = minimalThemes();
    for (const OverlayTheme& theme : *minimalList)
        if (theme.id == id)
            return theme;
    for (const OverlayTheme& theme : designed())
        if (theme.id == id)
            return theme;
    return fallback();
}

OverlayTheme OverlayTheme::forNextOverlay(const Meeting* meeting, std::chrono::system_clock::time_point at)
{
    auto settings = snapshot();
    std::string id = settings->theme;
    // The rule's answer replaces the id before the "random" test, so a rule may itself ask for a
    // random theme.
    if (meeting)
        if (auto ruled = settings->rules.themeID(*meeting, at))
            id = *ruled;
    if (id != "random")
        return named(id);
    std::vector<const OverlayTheme*> pool;
    // Leaving out the last pick avoids the same theme twice running. With designed themes A, B and
    // C and B picked last, the pool is A and C.
    for (const OverlayTheme& theme : designed())
        if (!lastRandom || theme.id != *lastRandom)
            pool.push_back(&theme);
    OverlayTheme picked = fallback();
    // Happens when there are no designed themes, or when the only one was the last pick.
    if (pool.empty()) {
        picked = named("midnight");
    } else {
        static std::mt19937 generator{std::random_device{}()};
        // Both bounds are inclusive, hence the minus 1; on an empty pool that would wrap round,
        // which the branch above prevents.
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        picked = *pool[pick(generator)];
    }
    lastRandom = picked.id;
    return picked;
}

std::vector<OverlayTheme> OverlayTheme::all()
{
    std::vector<OverlayTheme> themes = *minimalThemes();
    const auto& designedList = designed();
    themes.insert(themes.end(), designedList.begin(), designedList.end());
    ThemeLibrary::synchronizeIfStale();
    auto library = ThemeLibrary::decoded();
    themes.insert(themes.end(), library->themes.begin(), library->themes.end());
    return themes;
}

// Lets a caller tell a real id from an unknown one, since named() returns the fallback without any
// sign that the search missed.
bool OverlayTheme::exists(const std::string& id)
{
    for (const OverlayTheme& theme : *minimalThemes())
        if (theme.id == id)
            return true;
    for (const OverlayTheme& theme : designed())
        if (theme.id == id)
            return true;
    ThemeLibrary::synchronizeIfStale();
    for (const CustomTheme& theme : ThemeLibrary::decoded()->list)
        if (theme.id == id)
            return true;
    return false;
}

void OverlayTheme::resetRandom()
{
    lastRandom.reset();
}

} // namespace ovra
