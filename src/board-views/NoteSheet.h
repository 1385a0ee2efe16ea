#pragma once

#include "board-views/BoardContext.h"
#include "board-views/NotesArea.h"
#include "platform/Geometry.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct OvraMenuItem;

// The editor of one note: grows out of its card (or the composer) into a panel near the top of the
// notes area, edits a private draft (title, rich body or checklist, colour, labels, pin) and shrinks
// back on close. An existing note is stored 0.6 s after the last change and on close, a new one on
// close only, and only when it is not empty.
class NoteSheet {
public:
    using Mode = NoteSheetMode;
    enum class Field { Title, NewItem, Link };

    NoteSheet(BoardContext ctx, Mode mode, BoardStore::Note start, std::optional<Rect> source, Size bounds,
              std::function<void()> closing, std::function<void()> closed);

    View body() const;

    static constexpr double saveDelay = 0.6;
    static constexpr double maxWidth = 460;
    static constexpr double top = 42;

    // Where the open panel stands in an area of `bounds` for a column `contentHeight` tall.
    static Rect target(Size bounds, double contentHeight);
    // The note with the new-item field's text as one more item and blank items dropped (checklists).
    static BoardStore::Note withPending(BoardStore::Note note, const std::string& newItem);
    // The change that carries what the draft altered since `saved`, and nothing else.
    static std::function<void(BoardStore::Note&)> changes(const BoardStore::Note& saved, const BoardStore::Note& draft);
    // "Make it plain text": every item's text, then the new-item text, one per line.
    static BoardStore::Note plainText(BoardStore::Note draft, const std::string& newItem);
    // "Make it a checklist": one item per non-empty line of the body's words; none when the
    // result would hold more than the store keeps.
    static std::optional<BoardStore::Note> checklist(BoardStore::Note draft);
    // The More menu's rows for a draft (with its pending item folded in) and what they do.
    struct MoreActions {
        std::function<void()> tasks, archive, remove;
    };
    static std::vector<OvraMenuItem> moreItems(const BoardStore::Note& pending, MoreActions actions);
    // The checklist list area's height for an area of height H.
    static double listHeight(double areaHeight, std::size_t items);
    // The body editor's largest height for an area of height H.
    static double bodyMaxHeight(double areaHeight);

    const BoardContext ctx;
    const Mode mode;
    const BoardStore::Note start;
    const std::optional<Rect> source;
    const Size bounds;
    const std::function<void()> closing;
    const std::function<void()> closed;
};

} // namespace ovra
