#pragma once

#include "platform/Color.h"
#include "ui/views/Button.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

struct OverlayTheme;

// The basic themed controls. Each takes every colour, font design and corner shape from the theme.

// An upper-cased section heading.
View SectionTitle(std::string text, const OverlayTheme& theme);

// A text field in its box: inset on a rounded wash of the theme's text colour.
View ThemedFieldBox(View field, const OverlayTheme& theme);

// A row that washes on hover and runs `action` on a click anywhere in it.
View HoverRow(const OverlayTheme& theme, std::function<void()> action, std::function<Views()> content);

// A calendar's on/off row: a ring that fills when on, the name, a check mark.
View CalendarRow(const OverlayTheme& theme, std::string name, Color color, bool isOn, std::function<void()> toggle);

// A round symbol button; screens use size 26, the month grid 22.
View IconButton(const OverlayTheme& theme, std::string systemName, std::string help, std::function<void()> action,
                double size = 26);

// A small text button: filled with the accent when primary (or destructive, then red), else a wash.
ButtonStyle SmallThemedButtonStyle(const OverlayTheme& theme, bool primary, bool destructive = false);

// A segmented choice over positions; the typed front below maps values onto them.
View ThemedSegmentedChoice(const OverlayTheme& theme, std::optional<int> selected, std::vector<std::string> labels,
                           std::function<void(int)> pick);

template <class T>
View ThemedSegmented(const OverlayTheme& theme, Binding<T> selection, std::vector<std::pair<T, std::string>> options)
{
    std::optional<int> selected;
    std::vector<std::string> labels;
    T current = selection.get();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!selected && options[i].first == current)
            selected = int(i);
        labels.push_back(options[i].second);
    }
    auto values = std::make_shared<std::vector<std::pair<T, std::string>>>(std::move(options));
    return ThemedSegmentedChoice(theme, selected, std::move(labels),
                                 [selection, values](int i) { selection.set((*values)[std::size_t(i)].first); });
}

// An on/off switch, 34 × 20.
View ThemedSwitch(const OverlayTheme& theme, Binding<bool> isOn);

} // namespace ovra
