#pragma once

#include "kit/PopupCenter.h"
#include "kit/PopupRow.h"
#include "platform/Color.h"
#include "ui/Font.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "ui/views/Forward.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// One choice of a picker.
template <class T>
struct OvraOption {
    T value;
    std::string label;
    std::optional<std::string> icon = {};
    std::optional<Color> dot = {};
    std::optional<Font> font = {};
    std::optional<std::string> section = {}; // starts a section with this header
    bool dividerBefore = false;
};

// A choice without its value: what the rows and the chip show.
struct PickerChoice {
    std::string label;
    std::optional<std::string> icon;
    std::optional<Color> dot;
    std::optional<Font> font;
    std::optional<std::string> section;
    bool dividerBefore = false;
};

// The list rows of a picker: headers and dividers by section, `checked[i]` marks the current choice;
// picking row i runs pick(i), highlighting it highlight(i) (when set).
std::vector<PopupRow> pickerRows(const std::vector<PickerChoice>& choices, const std::vector<bool>& checked,
                                 std::function<void(int)> pick, std::function<void(int)> highlight);

// The picker over positions; the typed front below maps values onto them.
View OvraPickerChoices(const OverlayTheme& theme, std::vector<PickerChoice> choices,
                       std::function<std::vector<bool>()> checked, std::function<void(int)> pick,
                       std::function<void(int)> highlight);

// A chip showing the current choice that opens the choices as a popup list under it; the open
// list reports the highlighted choice to `onHighlight` (live previews).
template <class T>
View OvraPicker(const OverlayTheme& theme, Binding<T> selection, std::vector<OvraOption<T>> options,
                std::function<void(const T&)> onHighlight = {})
{
    auto values = std::make_shared<std::vector<T>>();
    std::vector<PickerChoice> choices;
    for (auto& o : options) {
        values->push_back(o.value);
        choices.push_back({o.label, o.icon, o.dot, o.font, o.section, o.dividerBefore});
    }
    auto checked = [selection, values] {
        std::vector<bool> out;
        T current = selection.get();
        for (const T& v : *values)
            out.push_back(v == current);
        return out;
    };
    std::function<void(int)> highlight;
    if (onHighlight)
        highlight = [onHighlight, values](int i) { onHighlight((*values)[std::size_t(i)]); };
    return OvraPickerChoices(theme, std::move(choices), checked,
                             [selection, values](int i) { selection.set((*values)[std::size_t(i)]); }, highlight);
}

// From (value, label) pairs (a braced list goes to the options form, which reads it the same way).
template <class T, class Pairs>
    requires std::same_as<Pairs, std::vector<std::pair<T, std::string>>>
View OvraPicker(const OverlayTheme& theme, Binding<T> selection, const Pairs& pairs,
                std::function<void(const T&)> onHighlight = {})
{
    std::vector<OvraOption<T>> options;
    for (auto& [v, label] : pairs)
        options.push_back({v, label});
    return OvraPicker(theme, std::move(selection), std::move(options), std::move(onHighlight));
}

// One line of a menu button's menu.
struct OvraMenuItem {
    PopupRow row;
};

// Turns a label (built from the open flag) into a button that opens `items` (evaluated at each
// opening) under itself.
View OvraMenuButton(const OverlayTheme& theme, bool alignTrailing, std::function<std::vector<OvraMenuItem>()> items,
                    std::function<View(bool open)> label);

} // namespace ovra
