#pragma once

#include "board/BoardStore.h"
#include "board/NoteMarkdown.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

class AttributedText;
class Path;
struct Rect;

// What a note shows inside its card: the title, the checklist or a styled preview of the body, and
// the label chips, with a pin badge in the corner. Read-only; a tick goes out through `tick`.
class NoteCardBody {
public:
    NoteCardBody(OverlayTheme theme, BoardStore::Note note, std::vector<std::string> labels,
                 std::function<void(const std::string& itemId)> tick = {});

    View body() const;

    static constexpr std::size_t shownItems = 8;
    static constexpr int chipLimit = 2;

    // Unticked items in stored order, then ticked ones in stored order.
    static std::vector<BoardStore::ChecklistItem> display(const std::vector<BoardStore::ChecklistItem>& items);

    const OverlayTheme theme;
    const BoardStore::Note note;
    const std::vector<std::string> labels;
    const std::function<void(const std::string&)> tick;
};

// The preview of a text note's body: at most eight lines of its card groups, markers beside them.
// Closed to clicks, so links in it are not clickable.
class NoteRichText {
public:
    NoteRichText(OverlayTheme theme, std::string source);

    // `trailing`: room left beside the rows (a pin badge's).
    View body(double trailing = 0) const;

    static constexpr int budget = 8;
    // The styled text of one card group.
    static AttributedText attributed(const std::vector<NoteMarkdown::Block>& blocks, const OverlayTheme& theme);

    const OverlayTheme theme;
    const std::string source;

private:
    View make(double trailing) const;
};

// The animated check box of a checklist line, 13 × 13 with a hit area 4 wider on every side.
View TickBox(const OverlayTheme& theme, bool done);
// The tick's stroke in a rectangle.
Path TickMark(Rect rect);
// Path::roundedRect with continuous corners, made once for each of the last few rectangles: the
// curve is costly, and the cards and tick boxes of a grid share their sizes.
Path ContinuousRoundedRect(Rect rect, double radius);

} // namespace ovra
