#pragma once

#include "platform/Color.h"
#include "ui/Font.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

// One line of a popup list or menu: an item, a section header or a divider.
struct PopupRow {
    enum class Kind { Item, Header, Divider };
    int id = 0; // the model numbers the rows
    Kind kind = Kind::Item;
    std::string title;
    std::optional<std::string> icon; // symbol shown before the title
    std::optional<Color> dot;
    std::optional<Font> font; // none: the list's font
    bool checked = false;
    bool destructive = false;
    bool enabled = true;
    std::function<void()> action;
    std::function<void()> onHighlight;

    bool selectable() const { return kind == Kind::Item && enabled; }
    static PopupRow item(std::string title, std::function<void()> action);
    static PopupRow header(std::string title);
    static PopupRow divider();
};

} // namespace ovra
