/*
 * Supplies the toggle and colour rows, the status of a theme's own effect, and the Buttons and
 * Card sections that are put together from such rows. Controls work on bindings that read the
 * current style, change a copy and store that copy whole, so the style binding has to be set
 * before these methods are called. Colour rows also share openColor, which lets one row's tap
 * close another. Which rows the Card section shows follows from the style at the time it is built.
 */
#include "theme-editing/StyleEditor.h"

#include "kit/Components.h"
#include "kit/OvraControls.h"
#include "kit/ThemeFont.h"
#include "theme-editing/InlineColorPicker.h"

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {

// For display only; the stored text keeps its case. The unsigned char parameter matters because
// toupper is undefined for negative char values.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

} // namespace

View StyleEditor::toggleRow(std::string title, Binding<bool> isOn) const
{
    // The switch and a tap elsewhere on the row work on the same binding. The tap reads the value
    // when it happens and not when the row was built, so it flips what is stored at that moment.
    return HStack(VAlign::Center, {Text(std::move(title)), Spacer(), ThemedSwitch(theme, isOn)})
        .contentShape([](Rect r) { return Path::rect(r); })
        .onTapGesture([isOn] {
            withAnimation(ViewAnimation::springy(Spring::withResponse(0.25, 1)), [&] { isOn.set(!isOn.get()); });
        });
}

View StyleEditor::colorRow(std::string title, Binding<std::string> hex) const
{
    // A local copy under the member's name, so the tap handler captures the binding itself and not
    // `this`.
    Binding<std::optional<std::string>> openColor = this->openColor;
    // The title is the row's key, so two colour rows shown together need different titles or they
    // would open as one. Without a binding from body() the row stays closed and taps do nothing.
    bool open = openColor && openColor.get() == title;
    std::string current = hex.get();
    // Text that does not parse as a colour gives an empty value. The circle is then clear, while
    // the text is still shown as it is.
    std::optional<Color> swatch = Color::fromHex(current);
    Color text = theme.text;
    View header =
        HStack(Spacing(8), VAlign::Center,
               {
                   Text(title),
                   Spacer(),
                   Text(upper(current)).font(Font::system(11.5, FontWeight::Regular, FontDesign::Monospaced)).foreground(text.opacity(0.5)),
                   Circle(swatch.value_or(Color::clear()))
                       .overlay(StrokeBorder([](Rect r) { return Path::ellipse(r); }, text.opacity(open ? 0.8 : 0.25),
                                             StrokeStyle{.width = open ? 2.0 : 1.0}))
                       .frame(20, 20),
               })
            .contentShape([](Rect r) { return Path::rect(r); })
            .accessibilityLabel(title)
            .accessibilityValue(upper(current))
            .onTapGesture([openColor, title, open] {
                if (!openColor)
                    return;
                withAnimation(ViewAnimation::springy(Spring::withResponse(0.3, 1)), [&] {
                    // Closes this row if it was open at build time; otherwise puts its title in
                    // place of the previous one. With "Tint" open, a tap on "From" leaves only
                    // "From" open.
                    openColor.set(open ? std::nullopt : std::optional<std::string>(title));
                });
            });
    Views rows{header};
    if (open)
        rows.push_back(InlineColorPicker{.theme = theme, .hex = hex}.body().transition(
            Transition::opacity().combined(Transition::move(Edge::Top))));
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

std::pair<std::string, Color> StyleEditor::effectStatus(const std::string& name, const std::optional<CheckResult>& check,
                                                        const Color& text)
{
    // Holds the opening quotation mark only; each return below adds the closing one with the rest
    // of its sentence.
    std::string opened = "\u201C" + name;
    // An empty check means that no result is known yet, which is different from a failed one. It
    // must be ruled out before `check` is dereferenced below.
    if (!check)
        return {opened + "\u201D is being checked. Liquid shows until it passes.", text.opacity(0.5)};
    // A passed check says nothing of who wrote the effect: imported ones pass too.
    if (check->ok)
        return {opened + "\u201D passed Ovra's checks.", text.opacity(0.5)};
    // Only this outcome is orange; the other two use the faded text colour. A failure without a
    // message gets a general reason, so the sentence is never left open.
    return {opened + "\u201D is switched off: " + check->error.value_or("it failed a check"), systemOrange()};
}

// Returns loose views instead of a finished row; background() lays them out side by side.
Views StyleEditor::customEffectStatus(const CustomEffect& effect, const std::optional<CheckResult>& check) const
{
    auto [line, colour] = effectStatus(effect.name, check, theme.text);
    Binding<ThemeStyle> style = this->style;
    return {
        Text(line).font(themeSystemFont(theme, 11.5)).foreground(colour).fixedSize(false, true),
        Spacer(8),
        Button("Remove",
               [style] {
                   ThemeStyle next = style.get();
                   // The effect and the choice that names it change in one write, so the style is
                   // never stored with "custom" selected and no effect behind it. If "rain" is
                   // selected, it stays selected.
                   next.customEffect.reset();
                   if (next.effect == "custom")
                       next.effect = "liquid";
                   style.set(std::move(next));
               })
            .buttonStyle(SmallThemedButtonStyle(theme, false)),
    };
}

// `menus` is optional, so field() would hand the segmented control an optional it has no segment
// for. This binding turns it into a plain choice: picking Glass and then Solid leaves the field
// empty.
Binding<MenuSurface> StyleEditor::menusChoice() const
{
    Binding<ThemeStyle> style = this->style;
    return Binding<MenuSurface>([style] { return style.get().menus.value_or(MenuSurface::Solid); },
                                [style](MenuSurface surface) {
                                    ThemeStyle next = style.get();
                                    next.menus = surface == MenuSurface::Solid ? std::nullopt
                                                                               : std::optional<MenuSurface>(surface);
                                    style.set(std::move(next));
                                });
}

// The segments hold the values that are stored, so Large writes 1.2 to buttonSize and "Text"
// writes SecondaryLook::Ghost. Changing a label is harmless to saved styles; changing a value is
// not.
View StyleEditor::buttons() const
{
    return VStack(Spacing(10), HAlign::Leading,
                  {
                      colorRow("Button colour", field(&ThemeStyle::accent)),
                      colorRow("Button text", field(&ThemeStyle::accentText)),
                      label("Shape"),
                      ThemedSegmented<ButtonShape>(theme, field(&ThemeStyle::shape),
                                                   {{ButtonShape::Pill, "Pill"},
                                                    {ButtonShape::Rounded, "Rounded"},
                                                    {ButtonShape::Square, "Square"}}),
                      label("Other buttons"),
                      ThemedSegmented<SecondaryLook>(theme, field(&ThemeStyle::secondary),
                                                     {{SecondaryLook::Soft, "Soft"},
                                                      {SecondaryLook::Outline, "Outline"},
                                                      {SecondaryLook::Ghost, "Text"}}),
                      label("Size"),
                      ThemedSegmented<double>(theme, field(&ThemeStyle::buttonSize),
                                              {{0.8, "Small"}, {1.0, "Medium"}, {1.2, "Large"}}),
                      sliderRow("Glow", field(&ThemeStyle::glow), 0, 1, std::nullopt, percent),
                      toggleRow("Countdown in button colour", field(&ThemeStyle::countdownAccent)),
                      label("Menus"),
                      ThemedSegmented<MenuSurface>(theme, menusChoice(),
                                                   {{MenuSurface::Solid, "Solid"}, {MenuSurface::Glass, "Glass"}}),
                      caption("How pickers and menus are drawn over this theme."),
                  });
}

View StyleEditor::card() const
{
    Views rows{ThemedSegmented<CardLook>(theme, field(&ThemeStyle::card),
                                         {{CardLook::None, "None"}, {CardLook::Glass, "Glass"}, {CardLook::Solid, "Solid"}})};
    // The rows for colour, opacity and corners are left out without a card, but their fields are
    // not cleared. Going from Solid with corners of 24 to None and back shows 24 again.
    if (style.get().card == CardLook::None) {
        rows.push_back(caption("A panel behind the meeting text."));
    } else {
        rows.push_back(colorRow("Card colour", field(&ThemeStyle::cardColor)));
        rows.push_back(sliderRow("Opacity", field(&ThemeStyle::cardOpacity), 0, 1, std::nullopt, percent));
        // Steps of 2 from 0 to 60 give 31 positions, shown without a unit.
        rows.push_back(sliderRow("Corners", field(&ThemeStyle::cardRadius), 0, 60, 2,
                                 [](double v) { return whole(v, ""); }));
    }
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

} // namespace ovra
