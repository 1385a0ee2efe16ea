#pragma once

#include "board-views/BoardContext.h"
#include "board/BoardFilter.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct SortCase;
struct ViewAnimation;

// Which note a sheet edits: an existing one by id, or a new one (a checklist or not).
struct NoteSheetMode {
    enum class Kind { Edit, New } kind = Kind::New;
    std::string id;
    bool checklist = false;
    static NoteSheetMode edit(std::string id) { return {Kind::Edit, std::move(id), false}; }
    static NoteSheetMode fresh(bool checklist) { return {Kind::New, {}, checklist}; }
    bool operator==(const NoteSheetMode& o) const
    {
        return kind == o.kind && (kind == Kind::Edit ? id == o.id : checklist == o.checklist);
    }
};

// The notes half of the board: a header with the sort menu, the composer, and a masonry grid of
// cards in "Pinned" and "Others" sections (at most 60 until asked for more), or an empty state.
// A clicked card or the composer opens the note sheet over the whole area.
class NotesArea {
public:
    // Which cards of a live grid are built: those near the visible part (the rest stand in at their
    // height), or all of them.
    enum class Cards { NearView, All };

    NotesArea(BoardContext ctx, std::vector<BoardStore::Note> notes, std::string title, BoardFilter filter,
              Cards cards = Cards::NearView);

    View body() const&;
    // Moves the notes into the body instead of copying them.
    View body() &&;

    static constexpr std::size_t shownLimit = 60;
    static constexpr std::size_t animatedLimit = 40;

    static const std::vector<SortCase>& sortCases();
    // The display order, by reference into `notes`: sorted, and (outside "My order") held ids in
    // their held order after notes that came meanwhile.
    static BoardSort::NoteRefs ordered(const std::vector<BoardStore::Note>& notes, const std::string& sortRaw,
                                       const std::optional<std::vector<std::string>>& held);
    struct Shown {
        BoardSort::NoteRefs pinned;
        BoardSort::NoteRefs others;
        std::size_t total = 0; // all notes, shown or not
        std::size_t count() const { return pinned.size() + others.size(); }
    };
    // What the grid shows of notes in display order: all of them, or the first 60 with pinned first.
    static Shown shown(const BoardSort::NoteRefs& all, bool showAll);
    // The reflow animation for a count of shown notes; none above 40 or with reduced motion.
    static std::optional<ViewAnimation> glide(std::size_t count, bool reduceMotion);
    // A note the composer starts with.
    static BoardStore::Note blank(bool checklist, const std::optional<std::string>& label);
    // The empty state's symbol and message.
    struct EmptyState {
        std::string symbol;
        std::string message;
    };
    static EmptyState emptyState(const BoardFilter& filter);
    static View empty(const OverlayTheme& theme, const BoardFilter& filter);
    // The height a card is taken to have until it is first built: near what its content needs.
    static double estimatedHeight(const BoardStore::Note& note, bool labelled);

    const BoardContext ctx;
    std::vector<BoardStore::Note> notes; // not const: a body made of a temporary area takes them
    const std::string title;
    const BoardFilter filter;
    const Cards cards;

private:
    static View body(std::shared_ptr<const NotesArea> shared);
};

// The "Take a note…" row that starts a new note (or, at its trailing end, a checklist).
View ComposerField(const OverlayTheme& theme, bool hidden, std::function<void(bool checklist)> open);
// Its content, also the picture of a new note while its sheet grows out of the row.
View ComposerFieldLabel(const OverlayTheme& theme);

} // namespace ovra
