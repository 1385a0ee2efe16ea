#pragma once

#include "board-views/BoardContext.h"
#include "ui/views/Button.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

struct OvraMenuItem;

// The key under which a card (by note id) or the composer ("composer") reports its frame, for the
// note sheet to grow out of.
std::string NoteFrameKey(const std::string& id);
// The coordinate spaces those frames are measured in: the notes area's (the composer, and the
// grid itself under the key "grid"), and the grid's (the cards: a scroll moves none of them there).
inline constexpr const char* NotesAreaSpace = "notesArea";
inline constexpr const char* NotesGridSpace = "notesGrid";

// A button style that draws the label as it is and writes each change of the press into `pressed`.
ButtonStyle PressReporting(Binding<bool> pressed);

// One note in the notes grid: the tinted chrome around its content, the hover tool bar, the menus
// and the press feedback. Every change goes to the store at once.
class NoteCard {
public:
    NoteCard(BoardContext ctx, BoardStore::Note note, bool hidden, std::function<void()> open);

    View body() const;
    // The body of a card already shared, without a copy of it.
    static View body(std::shared_ptr<const NoteCard> card);

    // The right-click menu (`full`) or the "More" menu.
    std::vector<OvraMenuItem> menuItems(bool full) const;
    View tools() const;
    View tool(std::string symbol, std::string help, std::function<void()> action) const;

    // Equal notes, hidden flags, liveness, looks and labels: the card draws the same.
    bool operator==(const NoteCard& other) const;
    bool drawsAs(const BoardContext& ctx, const BoardStore::Note& note, bool hidden) const;

    const BoardContext ctx;
    const BoardStore::Note note;
    const bool hidden;
    const std::function<void()> open;
};

// The colour picker of a card's tool bar.
View ColorMenu(const OverlayTheme& theme, std::string selected, std::function<void(const std::string&)> pick);
// The label picker of the note sheet's tools.
View LabelMenu(const OverlayTheme& theme, std::vector<BoardStore::Tag> tags, std::vector<std::string> selected,
               std::function<void(const std::string&)> toggle);

} // namespace ovra
