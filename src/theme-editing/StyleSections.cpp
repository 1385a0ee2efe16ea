// The Background, Text and Extras sections of the style editor.
#include "theme-editing/StyleEditor.h"

#include "backgrounds/EffectChecks.h"
#include "kit/Components.h"
#include "kit/FontOptions.h"
#include "kit/OvraControls.h"
#include "themes/OverlaySounds.h"

#include <array>

namespace ovra {

namespace {

// Each pair is the value stored in `effect` and the name shown in the menu. The list is built once
// and shared, so callers that need more entries must copy it.
const std::vector<std::pair<std::string, std::string>>& effectChoices()
{
    static const std::vector<std::pair<std::string, std::string>> choices{
        {"none", "None"},           {"aurora", "Aurora"}, {"starfield", "Stars"},
        {"rain", "Rain"},           {"fog", "Fog"},       {"scanlines", "Scanlines"},
        {"synthwave", "Synthwave grid"}, {"liquid", "Liquid"}, {"silk", "Silk"},
        {"nebula", "Nebula"},       {"ink", "Ink"},
    };
    return choices;
}

} // namespace

// Exact, case-sensitive match on the stored value and not on the menu name. "custom" is included,
// so a theme's own effect gets colour rows too. A new effect that uses the colours must be added
// here as well as to effectChoices(), or its rows will not appear.
bool StyleEditor::takesColours(const std::string& effect)
{
    static const std::array<std::string_view, 5> coloured{"liquid", "silk", "nebula", "ink", "custom"};
    return std::find(coloured.begin(), coloured.end(), effect) != coloured.end();
}

View StyleEditor::background() const
{
    // This snapshot only decides which rows appear. The rows themselves go through field(), so
    // each edit starts from the style as it is at that moment.
    ThemeStyle s = style.get();
    Views rows{ThemedSegmented<BackgroundKind>(theme, field(&ThemeStyle::background),
                                               {{BackgroundKind::Blur, "Blur"},
                                                {BackgroundKind::Solid, "Colour"},
                                                {BackgroundKind::Gradient, "Gradient"},
                                                {BackgroundKind::Image, "Image"}})};
    switch (s.background) {
    case BackgroundKind::Blur:
        rows.push_back(caption("A frosted blur of whatever is on your screen."));
        break;
    // color1 is also the gradient's "From" and the effect's first colour, so a colour chosen here
    // carries over when the background kind changes.
    case BackgroundKind::Solid:
        rows.push_back(colorRow("Colour", field(&ThemeStyle::color1)));
        break;
    case BackgroundKind::Gradient:
        rows.push_back(colorRow("From", field(&ThemeStyle::color1)));
        rows.push_back(colorRow("To", field(&ThemeStyle::color2)));
        // Steps of 15 over 0 to 360 give 25 positions, with both ends reachable; 45 reads "45°".
        rows.push_back(sliderRow("Direction", field(&ThemeStyle::angle), 0, 360, 15,
                                 [](double v) { return whole(v, "\u00B0"); }));
        break;
    case BackgroundKind::Image: {
        // A missing handler becomes one that does nothing, because calling an empty std::function
        // throws.
        std::function<void()> pick = onPickImage ? onPickImage : [] {};
        rows.push_back(HStack({Button(hasImage ? "Change image\u2026" : "Choose image\u2026", pick)
                                   .buttonStyle(SmallThemedButtonStyle(theme, !hasImage)),
                               Spacer()}));
        rows.push_back(toggleRow("Slow drift", field(&ThemeStyle::drift)));
        break;
    }
    }
    rows.push_back(toggleRow("Follow the pointer", field(&ThemeStyle::parallax)));
    // The upper ends differ from slider to slider: darkening stops at 90%, the tint below at 80%,
    // and the vignette goes to 100%.
    rows.push_back(sliderRow("Darken", field(&ThemeStyle::dim), 0, 0.9, std::nullopt, percent));
    rows.push_back(colorRow("Tint", field(&ThemeStyle::tint)));
    rows.push_back(sliderRow("Tint strength", field(&ThemeStyle::tintAmount), 0, 0.8, std::nullopt, percent));
    rows.push_back(sliderRow("Vignette", field(&ThemeStyle::vignette), 0, 1, std::nullopt, percent));
    rows.push_back(toggleRow("Film grain", field(&ThemeStyle::grain)));
    rows.push_back(toggleRow("CRT screen", field(&ThemeStyle::crt)));

    // A copy, because the entry added below belongs to this theme only and must not end up in the
    // shared list.
    std::vector<std::pair<std::string, std::string>> effects = effectChoices();
    if (s.customEffect)
        effects.push_back({"custom", "Custom: " + s.customEffect->name});
    rows.push_back(menuRow("Effect", field(&ThemeStyle::effect), effects));
    // The result is looked up by a hash of the source and not by name. Renaming an effect keeps
    // its result, while changed source is looked up anew.
    if (s.customEffect)
        rows.push_back(HStack(VAlign::Top, customEffectStatus(*s.customEffect,
                                                               CustomEffects::savedCheck(CustomEffects::hash(s.customEffect->source)))));
    // Adds only the colours the background rows above do not already offer. With "liquid", Blur
    // and Image get both rows, Solid gets just the second because "Colour" already edits color1,
    // and Gradient gets none because "From" and "To" cover both. This also keeps one field from
    // having two rows.
    if (takesColours(s.effect) && s.background != BackgroundKind::Gradient) {
        if (s.background != BackgroundKind::Solid)
            rows.push_back(colorRow("Effect colour", field(&ThemeStyle::color1)));
        rows.push_back(colorRow("Effect second colour", field(&ThemeStyle::color2)));
    }
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

View StyleEditor::text() const
{
    ThemeStyle s = style.get();
    std::vector<std::pair<WeightChoice, std::string>> weights;
    // The position in this list becomes the enum value below, so the names must be in the order of
    // the enumerators, which must count up from 0 without gaps.
    auto names = rawValues<WeightChoice>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name(names[i]);
        // The menu shows the stored name with a capital, so "bold" would read "Bold". The cast
        // keeps toupper away from negative char values.
        name[0] = char(std::toupper((unsigned char)name[0]));
        weights.push_back({WeightChoice(i), name});
    }
    Views rows{
        colorRow("Text colour", field(&ThemeStyle::text)),
        menuRow("Font", field(&ThemeStyle::font), fontOptions()),
        menuRow("Countdown font", field(&ThemeStyle::countdownFont), fontOptions()),
        menuRow("Title weight", field(&ThemeStyle::weight), weights),
        sliderRow("Title size", field(&ThemeStyle::titleSize), 36, 110, 2, [](double v) { return whole(v, " pt"); }),
        sliderRow("Letter spacing", field(&ThemeStyle::tracking), -3, 12, 0.5,
                  [](double v) {
                      // Keeps one decimal even for whole values, so 0 reads "0.0" where fmt()
                      // would give "0". That fits the slider's steps of 0.5.
                      char text[32];
                      std::snprintf(text, sizeof text, "%.1f", v);
                      return std::string(text);
                  }),
        toggleRow("All caps title", field(&ThemeStyle::uppercase)),
    };
    // Alignment is offered only while no placement is stored and the layout is absent or Classic.
    // The test for an absent layout must come first, since the next one dereferences it.
    if (!s.placement && (!s.layout || *s.layout == ThemeLayout::Classic)) {
        rows.push_back(label("Alignment"));
        rows.push_back(ThemedSegmented<bool>(theme, field(&ThemeStyle::leading), {{false, "Centre"}, {true, "Left"}}));
    }
    rows.push_back(toggleRow("Blinking cursor", field(&ThemeStyle::cursor)));
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

// Maps the optional swipe to a text key for the menu and back. An absent swipe is "classic", one
// equal to a preset is that preset's id, and anything else is "custom".
Binding<std::string> StyleEditor::swipeChoice() const
{
    Binding<ThemeStyle> style = this->style;
    return Binding<std::string>(
        [style]() -> std::string {
            const std::optional<SwipeIn>& swipe = style.get().swipe;
            if (!swipe)
                return "classic";
            // Presets are compared by their whole style and the first equal one wins, so a stored
            // swipe that differs from a preset in any compared value reads as "custom".
            for (const SwipeIn::Preset& preset : SwipeIn::presets())
                if (preset.style == *swipe)
                    return preset.id;
            return "custom";
        },
        [style](std::string choice) {
            // "custom" only describes a stored swipe and holds no values to write, so choosing it
            // leaves the style as it is.
            if (choice == "custom")
                return;
            ThemeStyle next = style.get();
            next.swipe = choice == "classic" ? std::nullopt : SwipeIn::named(choice);
            style.set(std::move(next));
        });
}

View StyleEditor::extras() const
{
    // The first entry stands for an absent swipe. The preset with the id "slide" is left out of
    // the menu.
    std::vector<std::pair<std::string, std::string>> swipes{{"classic", "Classic slide"}};
    for (const SwipeIn::Preset& preset : SwipeIn::presets())
        if (preset.id != "slide")
            swipes.push_back({preset.id, preset.name});
    Binding<std::string> swipe = swipeChoice();
    // Listed only while the stored swipe matches no preset, so the menu has an entry for the
    // current value. Once a preset is chosen, the next build drops it.
    if (swipe.get() == "custom")
        swipes.push_back({"custom", "Custom"});

    std::vector<OvraOption<std::optional<std::string>>> sounds;
    // An absent sound means Glass, so this entry stores nothing. The loop below skips that name to
    // keep it from being listed twice.
    sounds.push_back({.value = std::nullopt, .label = "Glass", .section = "Classic sounds"});
    for (const std::string& name : OverlaySounds::system())
        if (name != "Glass")
            sounds.push_back({.value = name, .label = name});
    // Only the first chime carries the section title; the others leave it empty. With no chimes
    // the title does not appear at all.
    bool first = true;
    for (const std::string& name : OverlaySounds::chimes()) {
        sounds.push_back({.value = name, .label = name, .section = first ? std::optional<std::string>("Ovra chimes") : std::nullopt});
        first = false;
    }
    // Plays a sound without touching the style. An empty name plays Glass, in line with the first
    // entry of the menu.
    std::function<void(const std::optional<std::string>&)> preview = [](const std::optional<std::string>& name) {
        SoundPreview::play(name.value_or("Glass"));
    };

    const std::vector<std::pair<EntranceStyle, std::string>> entrances{{EntranceStyle::Rise, "Rise"},
                                                                       {EntranceStyle::Bloom, "Bloom"},
                                                                       {EntranceStyle::Drift, "Drift"},
                                                                       {EntranceStyle::Drop, "Drop"},
                                                                       {EntranceStyle::Typewriter, "Typewriter"}};
    // Entrance and swipe use the menuRow overload that takes plain pairs. Sound needs section
    // titles and the preview callback, so it passes full options instead.
    return VStack(Spacing(10), HAlign::Leading,
                  {
                      menuRow("Entrance", field(&ThemeStyle::entrance), entrances),
                      menuRow("Swipe in", swipe, swipes),
                      caption("How the menu comes in on a three-finger swipe down. It follows your fingers."),
                      menuRow("Sound", field(&ThemeStyle::sound), std::move(sounds), preview),
                      caption("Plays when Sound is set to \u201CTheme's sound\u201D in When a meeting starts."),
                      toggleRow("Build up to the start", field(&ThemeStyle::reactive)),
                      caption("In the last minute the glow grows and the motion speeds up, then the theme marks "
                              "the start with its own moment and sound."),
                      toggleRow("Keyboard hints", field(&ThemeStyle::hints)),
                  });
}

} // namespace ovra
