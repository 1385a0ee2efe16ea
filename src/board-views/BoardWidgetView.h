#pragma once

#include "board/BoardFilter.h"
#include "board/BoardStore.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct OvraMenuItem;

// The notes-and-tasks board as a widget: the filter bar, then the task rail and the notes column
// side by side (or one of them, by look), and an undo bar after an undoable change. A widget that
// is not live shows the sample board and takes no input.
class BoardWidgetView {
public:
    BoardWidgetView(OverlayTheme theme, std::string look, std::optional<std::string> label, bool live,
                    std::optional<Size> box, BoardStore& store = BoardStore::shared());

    View body() const;

    static constexpr double noBoxHeight = 478;

    // The widths of the rail and the notes column.
    struct Widths {
        double rail = 0;
        double notes = 0;
        bool operator==(const Widths&) const = default;
    };
    static Widths widths(const std::string& look, std::optional<Size> box);
    // The theme's id, colours (#RRGGBBAA), face and design, joined by "|".
    static std::string lookKey(const OverlayTheme& theme);
    // The filter with a label that names no live label counted as none.
    static BoardFilter effective(const BoardFilter& filter, const std::vector<BoardStore::Tag>& tags);
    // Live tasks in stored order that pass the label and the trimmed, lower-cased query (title, else notes).
    static std::vector<BoardStore::Todo> visibleTasks(const BoardStore::Stored& board, const BoardFilter& effective);
    static std::vector<BoardStore::Note> visibleNotes(const BoardStore::Stored& board, const BoardFilter& effective);
    // Whether the rail counts as filtered: a query with more than white space, or a label.
    static bool filtersTasks(const BoardFilter& effective);

    static double searchWidth(std::optional<Size> box);
    static std::string searchPrompt(const std::string& look);
    // The filter menu's rows for the filter in force; they write `filter` and open the label manager.
    std::vector<OvraMenuItem> filterItems(const BoardFilter& effective, const std::vector<BoardStore::Tag>& tags,
                                          Binding<BoardFilter> filter, Binding<bool> editingLabels) const;
    // The filter bar. Its chip row and menu, made for the same labels, filter and look, keep their
    // nodes through a new query.
    View filterBar(const BoardFilter& effective, const std::vector<BoardStore::Tag>& tags, Binding<BoardFilter> filter,
                   Binding<bool> searching, Binding<bool> editingLabels) const;
    // A filter chip; it takes its text's font and line limit and its button style from `chipStyle`
    // around the row of chips.
    View chip(std::string text, std::optional<Color> dot, bool on, std::function<void()> action) const;
    View chipStyle(View row) const;
    // The pending undo's message with "Undo" and a dismiss button; nothing without one.
    View undoBar() const;

    const OverlayTheme theme;
    const std::string look;
    const std::optional<std::string> label;
    const bool live;
    const std::optional<Size> box;
    BoardStore& store;
};

} // namespace ovra
