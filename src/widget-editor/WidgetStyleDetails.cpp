/*
 * Lays out a grid of controls that all edit one shared style value. Each control gets its own
 * binding made by fieldOf, which narrows the style to a single field; a change travels back
 * through it as a complete style into the binding the view was given. When that binding comes from
 * sessionStyle, the write ends as an animated change to the session's scene, and the next read
 * takes the style from the session again. The view itself keeps no copy of the style.
 */
#include "widget-editor/WidgetStyleDetails.h"

#include "kit/Components.h"
#include "kit/FontOptions.h"
#include "kit/OvraControls.h"
#include "kit/OvraPicker.h"
#include "kit/PopupCenter.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "ui/views/Grid.h"
#include "ui/views/View.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/WidgetGrid.h"

namespace ovra {

namespace {

// All the controls write under this one key, whichever field they change.
constexpr const char* styleKey = "style";
constexpr double cornersMax = 40;
constexpr double cornersStep = 2;
constexpr double solidStrength = 0.1;

ViewAnimation styleAnimation() { return ViewAnimation::springy(Spring::withResponse(0.3, 1)); }

View name(const OverlayTheme& theme, std::string title)
{
    return Text(std::move(title)).foreground(theme.text.opacity(0.6)).gridColumnAlignment(HAlign::Trailing);
}

View row(const OverlayTheme& theme, std::string title, View control, VAlign alignment = VAlign::FirstBaseline)
{
    return GridRow({name(theme, std::move(title)), std::move(control)}, alignment);
}

// A binding to one field of the style: reads the field from the style as it is now, writes the
// whole style with that field changed.
template <class T>
Binding<T> fieldOf(Binding<WidgetStyle> style, std::function<T(const WidgetStyle&)> get,
                   std::function<void(WidgetStyle&, T)> set)
{
    // Both closures hold copies of the style binding and the accessors, so the result doesn't
    // depend on the arguments of this call staying alive.
    return Binding<T>([style, get] { return get(style.get()); },
                      [style, set](T v) {
                          // The style is read at the moment of writing, not when the binding is
                          // made. Setting the corners and then the strength through bindings from
                          // the same build therefore keeps both; an earlier copy would undo the
                          // first.
                          WidgetStyle s = style.get();
                          set(s, std::move(v));
                          style.set(std::move(s));
                      });
}

} // namespace

// Built once and returned by reference, so callers may hold on to it. The key "accent" has a
// second role in body(), where choosing it for the highlights unsets the field.
const std::vector<std::pair<std::string, std::string>>& WidgetStyleDetails::colorChoices()
{
    static const std::vector<std::pair<std::string, std::string>> choices{
        {"accent", "Button colour"}, {"text", "Text colour"}, {"color1", "First colour"},
        {"color2", "Second colour"}, {"accentText", "Button text"},
    };
    return choices;
}

double WidgetStyleDetails::corners(const WidgetStyle& style) { return style.radius.value_or(defaultRadius); }

// A stored value wins, even 0. Without one the slider follows the card: switching from Glass to
// Solid moves it from 1 to 0.1 while the field stays unset.
double WidgetStyleDetails::strength(const WidgetStyle& style)
{
    if (style.opacity)
        return *style.opacity;
    return style.card == WidgetCard::Solid ? solidStrength : 1;
}

Binding<WidgetStyle> WidgetStyleDetails::sessionStyle(const std::shared_ptr<WidgetEditSession>& session)
{
    // Held weakly so that an open popover doesn't keep the session alive; each read and write
    // locks it afresh.
    std::weak_ptr<WidgetEditSession> weak = session;
    return Binding<WidgetStyle>(
        [weak] {
            auto s = weak.lock();
            // This is the style in effect, so a write through fieldOf starts from it and stores
            // all its fields in the scene, not just the one changed. Once the session has gone,
            // reads give a default style.
            return s ? WidgetGrid::look(s->base, s->mine()) : WidgetStyle{};
        },
        [weak](WidgetStyle style) {
            auto s = weak.lock();
            // Writes are also dropped while the session is closing, though it still exists.
            if (!s || s->closing.get())
                return;
            // Both inner lambdas capture locals by reference, so they have to run before this
            // setter returns.
            withAnimation(styleAnimation(), [&] {
                s->change(std::string(styleKey), [&](Scene& scene) {
                    scene.widgetStyle = style == WidgetStyle{} ? std::nullopt : std::optional<WidgetStyle>(style);
                });
            });
        });
}

View WidgetStyleDetails::body() const
{
    // Copied to a local so that the component's closure holds the binding and not `this`, which
    // may be gone when the component is built again.
    Binding<WidgetStyle> style = this->style;
    return Component("WidgetStyleDetails", [style](Scope& s) {
        auto popup = s.environment(popupTheme);
        // Used when no popup theme was put in the environment.
        OverlayTheme theme = popup ? *popup : OverlayTheme::named("midnight");

        // Glass is the unset choice: a style that names it outright is read as unset, otherwise no
        // segment would match it. Choosing Glass clears the field.
        auto card = fieldOf<std::optional<WidgetCard>>(
            style, [](const WidgetStyle& w) { return w.card == WidgetCard::Glass ? std::nullopt : w.card; },
            [](WidgetStyle& w, std::optional<WidgetCard> v) { w.card = v; });
        // Moving a slider always stores a number. Corners put back to 16 look like the default,
        // but the field stays set and the style no longer counts as empty.
        auto radius = fieldOf<double>(style, &WidgetStyleDetails::corners, [](WidgetStyle& w, double v) { w.radius = v; });
        auto opacity = fieldOf<double>(style, &WidgetStyleDetails::strength, [](WidgetStyle& w, double v) { w.opacity = v; });
        auto font = fieldOf<std::optional<FontChoice>>(
            style, [](const WidgetStyle& w) { return w.font; }, [](WidgetStyle& w, std::optional<FontChoice> v) { w.font = v; });
        // "Button colour" stands for an unset highlight.
        auto accent = fieldOf<std::string>(
            style, [](const WidgetStyle& w) { return w.accent.value_or("accent"); },
            [](WidgetStyle& w, std::string v) { w.accent = v == "accent" ? std::nullopt : std::optional<std::string>(v); });
        auto text = fieldOf<std::optional<std::string>>(
            style, [](const WidgetStyle& w) { return w.text; }, [](WidgetStyle& w, std::optional<std::string> v) { w.text = v; });

        std::vector<std::pair<std::optional<WidgetCard>, std::string>> cards{
            {std::nullopt, "Glass"}, {WidgetCard::Solid, "Solid"}, {WidgetCard::None, "None"}};

        std::vector<OvraOption<std::optional<FontChoice>>> fonts{{.value = std::nullopt, .label = "Theme's font"}};
        // The size is read before the push, so it is 1 for the first font only: the divider falls
        // between "Theme's font" and the rest.
        for (const auto& option : fontOptions())
            fonts.push_back({.value = option.value, .label = option.label, .font = option.font, .dividerBefore = fonts.size() == 1});

        std::vector<OvraOption<std::string>> highlights;
        std::vector<OvraOption<std::optional<std::string>>> texts{
            {.value = std::nullopt, .label = "Theme's text", .dot = theme.text}};
        for (const auto& [key, label] : colorChoices()) {
            highlights.push_back({.value = key, .label = label, .dot = widgetColor(theme, key)});
            // "text" is left out because the "Theme's text" entry already offers that colour as
            // the unset choice. The divider works as for the fonts and lands before "Button
            // colour".
            if (key != "text")
                texts.push_back({.value = key, .label = label, .dot = widgetColor(theme, key), .dividerBefore = texts.size() == 1});
        }

        // Corners move in steps of 2 from 0 to 40, while the strength is given no step. The slider
        // rows are centred instead of using the default baseline alignment.
        Views rows{
            row(theme, "Card", ThemedSegmented(theme, card, cards)),
            row(theme, "Corners", OvraSlider(theme, radius, 0, cornersMax, cornersStep).frame(sliderWidth, std::nullopt), VAlign::Center),
            row(theme, "Strength", OvraSlider(theme, opacity, 0, 1).frame(sliderWidth, std::nullopt), VAlign::Center),
            row(theme, "Font", OvraPicker(theme, font, std::move(fonts)).fixedSize()),
            row(theme, "Highlights", OvraPicker(theme, accent, std::move(highlights)).fixedSize()),
            row(theme, "Text", OvraPicker(theme, text, std::move(texts)).fixedSize()),
        };
        // The padding is applied before the width, so the 320 includes 16 on each side and leaves
        // 288 for the title and grid.
        return VStack(Spacing(14), HAlign::Leading,
                      {Text("All Widgets").font(Font::system(13, FontWeight::Semibold)).foreground(theme.text),
                       Grid(std::move(rows), Alignment{HAlign::Leading, VAlign::FirstBaseline}, 12, 10)})
            .padding(16)
            .frame(width, std::nullopt, Alignment::topLeading());
    });
}

} // namespace ovra
