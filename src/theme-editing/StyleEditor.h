#pragma once

#include "kit/OvraPicker.h"
#include "platform/CheckResult.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeStyle.h"
#include "ui/views/State.h"
#include "ui/views/View.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// The style editor of a minimal or user theme: seven sections of rows, each reading and writing one
// field of `style` at once. The form keeps no copy of the style; the host stores every write and
// redraws the preview from it. Main thread.
struct StyleEditor {
    OverlayTheme theme;   // the page's theme: the form draws with it
    std::string themeName;
    Binding<ThemeStyle> style;
    bool edited = false;  // enables Reset
    bool hasImage = false;
    std::function<void()> onReset;
    std::function<void()> onPickImage;

    View body() const;

    // A two-way binding to one field of a style binding: reads the field, writes the whole style.
    template <class T>
    static Binding<T> field(Binding<ThemeStyle> style, T ThemeStyle::*member)
    {
        return Binding<T>([style, member] { return style.get().*member; },
                          [style, member](T value) {
                              ThemeStyle next = style.get();
                              next.*member = std::move(value);
                              style.set(std::move(next));
                          });
    }
    template <class T>
    Binding<T> field(T ThemeStyle::*member) const { return field(style, member); }

    // The converting bindings of the sections.
    Binding<MenuSurface> menusChoice() const;       // absent reads as solid; solid stores absent
    Binding<std::string> swipeChoice() const;       // "classic", a preset id or "custom"
    Binding<CardPlacement> placement() const;       // the stored one, else the classic default
    Binding<std::vector<CardBlock>> gridBlocks() const;  // the stored grid's, else the starter's
    Binding<std::optional<ThemeLayout>> layoutChoice() const;  // choosing the grid seeds a grid once
    // Swaps a part with its neighbour `by` places away in the placement's parts; nothing beyond the ends.
    void move(CardPart part, int by) const;
    // Adds a part's block with the starter's place (or the middle of the screen); removes every
    // block of a part.
    void addBlock(CardPart part) const;
    void removeBlocks(CardPart part) const;

    // Display texts.
    static std::string percent(double fraction);    // 0.125 → "13%"
    static std::string whole(double value, const std::string& unit);  // 180 → "180°"
    static std::string fmt(double value);           // 12, 4.5, -0.5
    static std::string columnsText(double columns); // "18 columns"
    static std::string layoutName(ThemeLayout layout);
    static std::string partName(CardPart part);
    // The status line of a theme's own effect, with its colour: checked, passed or switched off.
    static std::pair<std::string, Color> effectStatus(const std::string& name, const std::optional<CheckResult>& check,
                                                      const Color& text);
    // The effects that take the form's colours.
    static bool takesColours(const std::string& effect);

    // Sections.
    View background() const;
    View text() const;
    View buttons() const;
    View card() const;
    View layoutSection() const;
    View extras() const;
    View classicPlacement() const;
    View designedPlacement() const;
    View partsEditor() const;
    View gridEditor() const;
    View blockRow(std::size_t index) const;

    // Row builders.
    View section(std::string title, Views rows) const;
    View label(std::string title) const;
    View caption(std::string text) const;
    View sliderRow(std::string title, Binding<double> value, double lower, double upper, std::optional<double> step,
                   std::function<std::string(double)> format) const;
    template <class T>
    View menuRow(std::string title, Binding<T> selection, std::vector<OvraOption<T>> options,
                 std::function<void(const T&)> onHighlight = {}) const
    {
        return titledRow(std::move(title), OvraPicker(theme, std::move(selection), std::move(options), std::move(onHighlight)));
    }
    template <class T>
    View menuRow(std::string title, Binding<T> selection, const std::vector<std::pair<T, std::string>>& pairs) const
    {
        std::vector<OvraOption<T>> options;
        for (const auto& [value, name] : pairs)
            options.push_back({value, name});
        return menuRow(std::move(title), std::move(selection), std::move(options));
    }
    View toggleRow(std::string title, Binding<bool> isOn) const;
    View colorRow(std::string title, Binding<std::string> hex) const;
    Views customEffectStatus(const CustomEffect& effect, const std::optional<CheckResult>& check) const;
    View iconButton(std::string symbol, bool enabled, std::function<void()> action) const;

    // The form's view states, made by `body`: the title of the one open colour row and the key of
    // the one open grid block ("block:" and the part).
    Binding<std::optional<std::string>> openColor;
    Binding<std::optional<std::string>> openItem;

private:
    View titledRow(std::string title, View control) const;
};

} // namespace ovra
