/*
 * Shows one note as an editing sheet that grows out of its card or the composer and shrinks back
 * into it. The static helpers work on plain values: they size the panel and turn a note from list
 * to text and back. Drawing and editing run in `body`, whose callbacks share one `Session` and
 * hand edits to `setDraft`, which plans a delayed save and asks for a redraw. A note already in
 * the store is saved as it changes, a new one is added when the sheet closes. `commit` must run
 * before a closing that drops the draft, and `leaving` keeps the closing steps from running twice.
 */
#include "board-views/NoteSheet.h"

#include "board-views/BoardEscape.h"
#include "board-views/BoardFont.h"
#include "board-views/BoardMetrics.h"
#include "board-views/BoardMotion.h"
#include "board-views/BoardPalette.h"
#include "board-views/BoardSnapshotHook.h"
#include "board-views/NoteCard.h"
#include "board-views/NoteCardBody.h"
#include "board-views/RichTextView.h"
#include "board/BoardText.h"
#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "platform/Localized.h"
#include "platform/MainLoop.h"
#include "platform/ToolRun.h"
#include "platform/Workspace.h"
#include "themes/services/OvraSignals.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

using Note = BoardStore::Note;
using Item = BoardStore::ChecklistItem;

// Dark text means a light look: the theme is judged by its text colour, and the shadow, tint and
// backdrop strengths follow from it.
bool lightLook(const OverlayTheme& theme) { return luminance(theme.text) < 0.5; }

// What one opening of the sheet keeps; callbacks reach it through the shared pointer and redraw
// the sheet with `redraw`.
struct Session {
    // `draft` is what the sheet shows and edits; `saved` is the draft as last written to the
    // store. Their difference is what the next save writes, so `saved` may move only together with
    // a write.
    Note draft, saved;
    // `expanded` picks between the card's frame and the open panel, `leaving` is set once closing
    // is certain and is not taken back, and `gone` fades the panel out where it stands.
    bool expanded = false, leaving = false, gone = false;
    // The opening motion has ended: the panel stands at its target.
    bool settled = false;
    // The measured height of the editor column, 0 until the first measurement arrives; `target`
    // then falls back to its lower bound of 120.
    double contentHeight = 0;
    // The last card frame the sheet was given, kept for a build in which the source is missing.
    Rect lastSource;
    // Text in the new-item field that is not an item yet. It is no part of `draft`, so a plain
    // comparison of notes does not see it; `withPending` brings the two together.
    std::string newItem;
    // The one delayed save that may be waiting; a later edit puts a new timer in its place.
    std::optional<Timer> saveWork;
    // Lives as long as the session rather than one build, so the editor, the format bar and the
    // link row keep talking to the same controller.
    std::shared_ptr<RichTextController> rich = std::make_shared<RichTextController>();
    bool linking = false;
    std::string linkText;
    // The store refused a new note once; closing again drops it.
    bool refusedNew = false;
    // Set when the controller reports the body full, cleared by the next change of the body.
    bool bodyFull = false;
    // Set when an item was turned down for want of room, cleared by typing in the new-item field.
    bool listFull = false;
    // Set when the text could not become a checklist; the draft is left as it was in that case.
    bool checklistRefused = false;
    std::vector<Subscription> hooks;
    // Set afresh at each build and bound to the component's life, so callers test it and then call
    // it without asking whether the sheet still stands.
    std::function<void()> redraw;
};

} // namespace

// A missing `source` is allowed: closing then fades the sheet instead of shrinking it into a card.
NoteSheet::NoteSheet(BoardContext ctx, Mode mode, BoardStore::Note start, std::optional<Rect> source, Size bounds,
                     std::function<void()> closing, std::function<void()> closed)
    : ctx(std::move(ctx)), mode(std::move(mode)), start(std::move(start)), source(source), bounds(bounds),
      closing(std::move(closing)), closed(std::move(closed))
{
}

// The open panel's frame: centred across the area, `top` below its upper edge, as tall as the
// content between a floor and a ceiling.
Rect NoteSheet::target(Size bounds, double contentHeight)
{
    double w = std::min(bounds.width, maxWidth);
    // The ceiling is the room below `top` less 4, but at least 160. With 400 of room, content of
    // 300 gives 300, content of 500 gives 400 and content of 0 gives 120; with 50 of room the
    // ceiling is 160, so the panel may run past a very low area.
    double h = std::min(std::max(bounds.height - top - 4, 160.0), std::max(contentHeight, 120.0));
    return {(bounds.width - w) / 2, top, w, h};
}

// The note as it would be if editing ended now: the typed but unadded item joins the list and
// blank items go. It works on a copy, and a text note comes back unchanged. The added item gets a
// new id at each call, so a result that is to be kept has to be stored and `newItem` cleared, or
// the item would be added again.
Note NoteSheet::withPending(Note note, const std::string& newItem)
{
    if (!note.items)
        return note;
    if (!text::isBlank(newItem))
        note.items->push_back(Item(BoardStore::newId(), text::trim(newItem), false));
    // Blank rows are dropped here and not while typing, so a row emptied in the sheet keeps its
    // field until editing ends.
    std::erase_if(*note.items, [](const Item& i) { return text::isBlank(i.text); });
    return note;
}

// Builds the edit for `updateNote` from the fields that differ between the two notes. If `saved`
// and `draft` differ in the title alone, a pin changed in the store meanwhile keeps its stored
// value. The function holds copies of both notes, so it does not depend on the session staying as
// it is.
std::function<void(Note&)> NoteSheet::changes(const Note& saved, const Note& draft)
{
    return [saved, draft](Note& n) {
        // Takes a pointer to a member, so one comparison serves fields of different types; a field
        // left out of the calls below would never be saved for an existing note.
        auto take = [&](auto field) {
            if (draft.*field != saved.*field)
                n.*field = draft.*field;
        };
        take(&Note::title);
        take(&Note::body);
        take(&Note::items);
        take(&Note::color);
        take(&Note::pinned);
        take(&Note::labels);
    };
}

// Turns the checklist into body text, one line for each item in stored order; the ticks are lost.
// Items "Milk" and "Eggs" with " Tea " still in the field give "Milk", "Eggs" and "Tea" on three
// lines.
Note NoteSheet::plainText(Note draft, const std::string& newItem)
{
    std::vector<std::string> lines;
    if (draft.items)
        for (const auto& i : *draft.items)
            lines.push_back(i.text);
    if (!text::isBlank(newItem))
        lines.push_back(text::trim(newItem));
    std::string body;
    // The line break goes before each line but the first, so the text does not end in an empty
    // line.
    for (std::size_t i = 0; i < lines.size(); ++i)
        body += (i ? "\n" : "") + lines[i];
    draft.body = body;
    // An absent list, not an empty one, is what marks a text note: an empty list would still show
    // the checklist editor.
    draft.items.reset();
    return draft;
}

// Makes one unticked item of each non-empty line, or gives nothing when a line is too long or the
// lines are too many. The refusal is for the whole note, so no text is cut or lost, and the
// caller's draft is untouched because this works on a copy.
std::optional<Note> NoteSheet::checklist(Note draft)
{
    std::string words = NoteMarkdown::plain(draft.body);
    std::vector<Item> items;
    std::size_t start = 0;
    // `start` may equal the length, as after a closing line break: `substr` then gives an empty
    // line, the search finds nothing and the loop ends. "a", an empty line and "b" become two
    // items; an empty body becomes an empty list.
    while (start <= words.size()) {
        std::size_t end = words.find('\n', start);
        std::string line = words.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            // The length is counted in characters, not in bytes, so accented text is not refused
            // early.
            if (text::characters(line).size() > BoardStore::maxItemText)
                return std::nullopt;
            items.push_back(Item(BoardStore::newId(), line, false));
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (items.size() > BoardStore::maxNoteItems)
        return std::nullopt;
    draft.items = std::move(items);
    // The words now live in the items; left in the body as well, they would be kept twice.
    draft.body.clear();
    return draft;
}

// Builds the rows of the "More" menu. `pending` should already hold the typed item, since the task
// count and the wording come from it.
std::vector<OvraMenuItem> NoteSheet::moreItems(const Note& pending, MoreActions actions)
{
    auto row = [](std::string title, std::string icon, std::function<void()> action) {
        PopupRow r = PopupRow::item(std::move(title), std::move(action));
        r.icon = std::move(icon);
        return OvraMenuItem{std::move(r)};
    };
    std::size_t n = BoardStore::tasks(pending).size();
    std::vector<OvraMenuItem> rows;
    OvraMenuItem tasks = row(n < 2 ? localized("Turn into a task") : localized("Turn into {} tasks", std::to_string(n)),
                             "checkmark.circle", std::move(actions.tasks));
    // With no tasks to make, the row stays in its place but cannot be chosen; its title is then
    // the singular one, as `n < 2` covers 0 and 1.
    tasks.row.enabled = n > 0;
    rows.push_back(std::move(tasks));
    rows.push_back(row(pending.archived ? localized("Unarchive") : localized("Archive"),
                       pending.archived ? "tray.and.arrow.up" : "archivebox", std::move(actions.archive)));
    rows.push_back({PopupRow::divider()});
    OvraMenuItem remove = row(localized("Delete"), "trash", std::move(actions.remove));
    remove.row.destructive = true;
    rows.push_back(std::move(remove));
    return rows;
}

// The height limit of the item list: 24 for each item, up to what the area leaves after 252, and
// that cap is at least 120. In an area 600 high, 5 items give 120 and 20 items give 348 instead of
// 480; in one 300 high, 10 items give 120.
double NoteSheet::listHeight(double areaHeight, std::size_t items)
{
    return std::min(std::max(areaHeight - 252, 120.0), 24.0 * double(items));
}

// The body's height limit in whole lines of 18, so the limit does not cut through a line. An area
// of 600 leaves 368, which is 20 full lines or 360; an area of 250 would leave one line and is
// raised to 4, or 72, the same 72 that is passed beside this limit to the editor.
double NoteSheet::bodyMaxHeight(double areaHeight)
{
    int n = int(std::floor((areaHeight - 232) / 18));
    return double(std::max(n, 4)) * 18;
}

View NoteSheet::body() const
{
    // The component's function may run long after this object has gone, so it holds a copy instead
    // of `this`.
    NoteSheet self = *this;
    return Component("NoteSheet", [self](Scope& s) {
        const BoardContext& ctx = self.ctx;
        const OverlayTheme& theme = ctx.theme;
        BoardStore* store = &ctx.board();
        const Lifetime& life = s.life();
        bool reduce = BoardMotion::reduceMotion(s);
        bool isNew = self.mode.kind == Mode::Kind::New;
        std::string id = self.mode.id;

        // The state holds a pointer, so callbacks from an earlier build still read and change the
        // present draft rather than a copy from their own time.
        auto sessionState = s.state(std::shared_ptr<Session>());
        auto revision = s.state(0);
        auto titleFocus = s.state(false);
        auto itemFocus = s.state(false);
        auto linkFocus = s.state(false);
        auto bodyFocus = s.state(false);
        // `start` is read in the first build alone; a later build with another `start` does not
        // overwrite what has been typed.
        if (!*sessionState) {
            auto made = std::make_shared<Session>();
            made->draft = made->saved = self.start;
            sessionState.set(made);
        }
        std::shared_ptr<Session> session = *sessionState;
        // Changes inside the session happen behind the pointer, where the state cannot notice
        // them; counting up `revision` is what brings on a new build.
        session->redraw = life.guard([revision] { revision.set(*revision + 1); });
        if (self.source)
            session->lastSource = *self.source;

        // Copied out of `self` because `closedCb` runs from a timer that may outlast the
        // component.
        std::function<void()> closingCb = self.closing, closedCb = self.closed;

        // The draft reaches the store.
        auto commit = [session, store, isNew, id] {
            // Gives false in one case, when the store turns down a new note; nothing to save
            // counts as success, so closing goes on.
            Session& ss = *session;
            ss.saveWork.reset();
            if (isNew) {
                // The pending item is merged into a copy here, so after a refusal the new-item
                // field still shows its text.
                Note n = withPending(ss.draft, ss.newItem);
                if (n.isEmpty())
                    return true;
                // The title and body are trimmed at this point and not while typing. A checklist
                // passes an empty body, so a note is stored as one kind or the other.
                auto added = store->addNote({.title = text::trim(n.title),
                                             .body = n.items ? std::string() : text::trim(n.body),
                                             .items = n.items,
                                             .color = n.color,
                                             .pinned = n.pinned,
                                             .labels = n.labels});
                return added.has_value();
            }
            // Compared as whole notes, so an edit that was undone before the timer ran writes
            // nothing.
            if (ss.draft == ss.saved)
                return true;
            // Hands over the changed fields rather than the whole draft, which would overwrite
            // what others changed in the store since the sheet opened.
            store->updateNote(id, changes(ss.saved, ss.draft));
            // The next difference has to start from what was just written, or the same fields
            // would be written again at each save.
            ss.saved = ss.draft;
            return true;
        };
        // Each edit starts the wait anew, so a run of keystrokes ends in one save, `saveDelay`
        // after the last.
        auto scheduleSave = [session, commit, isNew] {
            Session& ss = *session;
            // A new note is added once, at closing; saving it on a timer would add a note at each
            // pause. Once the sheet is leaving, its last save has been dealt with.
            if (isNew || ss.leaving)
                return;
            ss.saveWork = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(saveDelay)), commit);
        };
        // The common way in for edits: a caller copies the session's draft, changes a field and
        // passes the copy back whole. An equal note stops here, so a field that writes back its
        // own text causes neither a save nor a redraw.
        auto setDraft = [session, scheduleSave](Note next) {
            Session& ss = *session;
            if (next == ss.draft)
                return;
            ss.draft = std::move(next);
            scheduleSave();
            if (ss.redraw)
                ss.redraw();
        };
        // Puts the focus where writing goes on: the new-item field of a checklist, otherwise the
        // body. It reads the draft when called, so it suits both kinds after a conversion.
        auto focusText = [session, itemFocus, bodyFocus, titleFocus, linkFocus] {
            if (session->draft.items) {
                itemFocus.set(true);
                return;
            }
            // The other fields let go first, so that no two of them claim the focus when the body
            // takes it.
            titleFocus.set(false);
            linkFocus.set(false);
            bodyFocus.set(true);
        };
        // Closes the sheet. `removed` tells that the store has already archived, deleted or
        // converted the note, so nothing more is written. A call while the sheet is leaving does
        // nothing, which keeps a double click from closing it twice.
        auto close = [session, commit, isNew, reduce, closingCb, closedCb, titleFocus, itemFocus, linkFocus, bodyFocus,
                      hasSource = self.source.has_value()](bool removed) {
            Session& ss = *session;
            if (ss.leaving)
                return;
            if (!removed) {
                if (!isNew) {
                    // For a stored note the typed item must be in the draft itself, since `commit`
                    // compares and writes the draft as it stands; for a new note `commit` merges
                    // it.
                    ss.draft = withPending(ss.draft, ss.newItem);
                    ss.newItem.clear();
                }
                // The save is tried at each closing. The first refusal keeps the sheet open; at
                // the second `refusedNew` is already set, so closing goes on without the note,
                // unless there is room by then and it is added.
                if (!commit() && !ss.refusedNew) {
                    // The board is full: say so and stay open; closing again drops the note.
                    ss.refusedNew = true;
                    if (ss.redraw)
                        ss.redraw();
                    return;
                }
            }
            // Set before anything that could call back: from here on edits plan no save, a second
            // closing stops at once and the disappearing sheet does not save again.
            ss.leaving = true;
            // A save still waiting must not run after the note has been removed.
            ss.saveWork.reset();
            titleFocus.set(false);
            itemFocus.set(false);
            linkFocus.set(false);
            bodyFocus.set(false);
            ViewAnimation motion = removed || !hasSource ? ViewAnimation::easeOut(0.16)
                                   : reduce             ? ViewAnimation::easeOut(0.15)
                                                        : BoardMotion::open();
            // A removed note has no card to return to, and a sheet without a source never had one,
            // so both fade in place; otherwise the panel goes back to the card's frame.
            bool fade = removed || !hasSource;
            // The redraw and `closingCb` run inside the animation, so what the caller changes
            // there moves together with the sheet.
            withAnimation(motion, [&] {
                if (fade)
                    ss.gone = true;
                else
                    ss.expanded = false;
                if (ss.redraw)
                    ss.redraw();
                if (closingCb)
                    closingCb();
            });
            // A spring has logically arrived after its response, long before it settles.
            double done = motion.spring ? motion.spring->response : motion.duration;
            // The timer is released instead of kept, and it holds nothing but `closedCb`, so the
            // caller hears of the end even if the sheet is taken away before the motion is over.
            MainLoop::main()
                .after(std::chrono::duration_cast<Duration>(Seconds(done)), [closedCb] {
                    if (closedCb)
                        closedCb();
                })
                .release();
        };

        // A reference into the session, good for drawing in this build; the callbacks below read
        // `session->draft` again, because by then it may have changed.
        const Note& draft = session->draft;
        Rect targetRect = target(self.bounds, session->contentHeight);
        Rect cardFrame = self.source.value_or(session->lastSource);
        bool expanded = session->expanded;
        // With reduced motion the panel stands at its target from the start and only its opacity
        // changes; otherwise its frame travels from the card to the target.
        Rect shown = expanded || reduce ? targetRect : cardFrame;
        // Without reduced motion the panel is visible before it expands, as it stands in for the
        // card there.
        bool visible = !reduce || expanded;
        bool light = lightLook(theme);
        std::optional<Color> tint = BoardPalette::color(draft.color);
        double H = self.bounds.height;

        // The editor column.
        auto titleBinding = Binding<std::string>{[session] { return session->draft.title; },
                                                 [session, setDraft](std::string t) {
                                                     // Starts from the present draft, not the one this
                                                     // build drew, so an edit made in between is not
                                                     // undone. The other edits below do the same.
                                                     Note n = session->draft;
                                                     n.title = std::move(t);
                                                     setDraft(n);
                                                 }};
        // The field has no prompt of its own; `BoardPrompt` draws it while the title is empty, and
        // both get the same font so that prompt and text line up.
        Views titleRow{BoardPrompt(TextField(std::string(), titleBinding, focusText)
                                       .font(boardFont(theme, 16, FontWeight::Semibold))
                                       .focused(titleFocus.binding())
                                       .characterLimit(BoardStore::maxNoteTitle)
                                       .frame(Frame{.maxW = infinity}),
                                   localized("Title"), draft.title.empty(), theme, false)
                           .font(boardFont(theme, 16, FontWeight::Semibold))};
        // An archived note offers no pin button.
        if (!draft.archived) {
            bool pinned = draft.pinned;
            titleRow.push_back(Button(BoardIcon(theme, pinned ? "pin.fill" : "pin", pinned, 24),
                                      [session, setDraft] {
                                          Note n = session->draft;
                                          n.pinned = !n.pinned;
                                          setDraft(n);
                                      })
                                   .buttonStyle(ButtonStyle::plain())
                                   .help(pinned ? localized("Unpin") : localized("Pin"))
                                   .accessibilityLabel(pinned ? localized("Unpin") : localized("Pin")));
        }
        Views column{HStack(Spacing(8), VAlign::Top, std::move(titleRow))};

        // The session owns the controller, so what the controller calls back holds the session
        // weakly: a strong hold would keep both alive after the sheet has gone.
        std::weak_ptr<Session> held = session;
        // Asked for a link, the row opens with the address of the present link or empty when there
        // is none. The callback is set again at each build.
        session->rich->onLinkRequest = life.guard([held, linkFocus] {
            auto ss = held.lock();
            if (!ss)
                return;
            ss->linkText = ss->rich->link.get().value_or("");
            ss->linking = true;
            linkFocus.set(true);
            if (ss->redraw)
                ss->redraw();
        });
        // The editor is held to the same limit as the store's body, so the full line shows while
        // typing and not at the save.
        session->rich->limit = BoardStore::maxNoteBody;
        // The controller may report a full body at each further keystroke; the flag lets the first
        // report alone redraw.
        session->rich->onFull = [held] {
            auto ss = held.lock();
            if (!ss || ss->bodyFull)
                return;
            ss->bodyFull = true;
            if (ss->redraw)
                ss->redraw();
        };
        // Closes the link row and gives the focus back to the body; applying and removing a link
        // both end here.
        auto endLinking = [session, bodyFocus] {
            Session& ss = *session;
            ss.linking = false;
            ss.linkText.clear();
            bodyFocus.set(true);
            if (ss.redraw)
                ss.redraw();
        };
        auto applyLink = [session, endLinking] {
            Session& ss = *session;
            std::string t = text::trim(ss.linkText);
            // An empty address or one with a space inside is not applied, and the row stays open
            // with its text for correction.
            if (t.empty() || t.find(' ') != std::string::npos)
                return;
            std::string l = text::lower(t);
            if (!l.starts_with("https://") && !l.starts_with("http://") && !l.starts_with("mailto:"))
                t = "https://" + t;
            // The controller holds the view weakly; if the editor has gone there is nothing to
            // link, and the row still closes.
            if (auto v = ss.rich->view.lock())
                v->setLink(t);
            endLinking();
        };

        if (draft.items) {
            // The checklist.
            Views rows;
            for (const auto& item : *draft.items) {
                std::string itemId = item.id;
                // Finds the item by its id when called, since places shift as items come and go.
                // If the item has been removed, the copy stays equal to the draft and `setDraft`
                // ignores it.
                auto edit = [session, setDraft, itemId](const std::function<void(Item&)>& change) {
                    Note n = session->draft;
                    if (!n.items)
                        return;
                    for (auto& i : *n.items)
                        if (i.id == itemId) {
                            change(i);
                            break;
                        }
                    setDraft(n);
                };
                // Gives empty text for an item that is no longer there, which can happen when a
                // field is asked once more after its row was removed.
                Binding<std::string> text{[session, itemId] {
                                              if (session->draft.items)
                                                  for (const auto& i : *session->draft.items)
                                                      if (i.id == itemId)
                                                          return i.text;
                                              return std::string();
                                          },
                                          [edit](std::string t) { edit([&](Item& i) { i.text = t; }); }};
                // The item's id is also the row's, so removing the second of three rows leaves the
                // third with its own field and focus instead of handing it the second's.
                rows.push_back(HStack(Spacing(8), VAlign::Top, {
                                          Button(TickBox(theme, item.done), [edit] { edit([](Item& i) { i.done = !i.done; }); })
                                              .buttonStyle(ButtonStyle::plain())
                                              .accessibilityLabel(item.done ? localized("Untick") : localized("Tick")),
                                          TextField(localized("Item"), text)
                                              .strikethrough(item.done, theme.text.opacity(0.5))
                                              .characterLimit(BoardStore::maxItemText)
                                              .opacity(item.done ? 0.55 : 1)
                                              .frame(Frame{.maxW = infinity}),
                                          Button(SymbolView("xmark")
                                                     .font(Font::system(9, FontWeight::Bold))
                                                     .opacity(0.45)
                                                     .frame(18, 18)
                                                     .contentShape([](Rect r) { return Path::rect(r); }),
                                                 [session, setDraft, itemId] {
                                                     Note n = session->draft;
                                                     if (n.items)
                                                         std::erase_if(*n.items, [&](const Item& i) { return i.id == itemId; });
                                                     setDraft(n);
                                                 })
                                              .buttonStyle(ButtonStyle::plain())
                                              .help(localized("Remove"))
                                              .accessibilityLabel(localized("Remove")),
                                      })
                                   .id(itemId));
            }
            // Makes an item of the typed text. Blank text does nothing, and in a full list the
            // text stays in the field beside the message.
            auto addItem = [session, setDraft, itemFocus] {
                Session& ss = *session;
                std::string t = text::trim(ss.newItem);
                if (t.empty())
                    return;
                Note n = ss.draft;
                if (!n.items)
                    n.items = std::vector<Item>{};
                if (n.items->size() >= BoardStore::maxNoteItems) {
                    ss.listFull = true;
                    if (ss.redraw)
                        ss.redraw();
                    return;
                }
                n.items->push_back(Item(BoardStore::newId(), t, false));
                // Cleared before `setDraft`, whose redraw reads the field: left in place, the text
                // would show both as an item and as typed, and closing would add it again.
                ss.newItem.clear();
                setDraft(n);
                // The focus stays in the field, so several items can be typed one after another.
                itemFocus.set(true);
            };
            Binding<std::string> newItem{[session] { return session->newItem; },
                                         [session](std::string t) {
                                             // Typed text lies outside the draft, so `setDraft`
                                             // would see no change; the redraw is asked for here
                                             // to bring the prompt and the message up to date.
                                             session->newItem = std::move(t);
                                             session->listFull = false;
                                             if (session->redraw)
                                                 session->redraw();
                                         }};
            Views list;
            double listH = listHeight(H, draft.items->size());
            // Always there, so the new-item field below keeps its place (and the focus) as items come.
            list.push_back(ScrollView(VStack(Spacing(6), HAlign::Leading, std::move(rows)))
                               .frame(Frame{.maxH = listH}));
            list.push_back(HStack(Spacing(8), VAlign::Center, {
                                      SymbolView("plus").font(Font::system(10, FontWeight::Bold)).opacity(0.5).frame(13, std::nullopt),
                                      BoardPrompt(TextField(std::string(), newItem, addItem)
                                                      .focused(itemFocus.binding())
                                                      .characterLimit(BoardStore::maxItemText)
                                                      .frame(Frame{.maxW = infinity}),
                                                  localized("List item"), session->newItem.empty(), theme, false),
                                  }));
            if (session->listFull)
                list.push_back(Text(localized("A list holds up to 40 items.")).font(boardFont(theme, 11.5)).opacity(0.6));
            column.push_back(VStack(Spacing(6), HAlign::Leading, std::move(list)));
        } else {
            // The rich body.
            auto onBody = [session, setDraft, scheduleSave](const std::string& md) {
                Session& ss = *session;
                // The editor shows the text already: only the prompt and the full line need a new
                // sheet, so a keystroke that changes neither just keeps the draft.
                bool quiet = !ss.bodyFull && ss.draft.body.empty() == md.empty();
                // Cleared only after `quiet` has been worked out, which needs to know whether the
                // full line is on show.
                ss.bodyFull = false;
                Note n = ss.draft;
                n.body = md;
                if (!quiet) {
                    // Going from "" to "a" takes this way, because the prompt must vanish; "a" to
                    // "ab" takes the other, which saves without building the sheet again.
                    setDraft(n);
                } else if (n != ss.draft) {
                    ss.draft = std::move(n);
                    scheduleSave();
                }
            };
            auto onOpenLink = [](const std::string& url) {
                // The overlay is asked to close first, then the address is opened.
                OvraSignals::postCloseOverlay();
                Workspace::standard().open(url);
            };
            double maxH = bodyMaxHeight(H);
            View editor = RichTextEditor(theme, draft.body, session->rich, 72, maxH, onBody, onOpenLink)
                              .focused(bodyFocus.binding())
                              .id("noteBody");
            // An empty body in another kind of block, such as a heading, shows no prompt.
            bool prompt = draft.body.empty() && *session->rich->kind == NoteMarkdown::Kind::Text;
            column.push_back(BoardPrompt(editor, localized("Take a note…"), prompt, theme, true).font(boardFont(theme, 13)));
            column.push_back(FormatBar(theme, session->rich));
            if (session->bodyFull)
                column.push_back(Text(localized("This note is full.")).font(boardFont(theme, 11.5)).opacity(0.6));
            if (session->linking) {
                Binding<std::string> linkText{[session] { return session->linkText; },
                                              [session](std::string t) {
                                                  session->linkText = std::move(t);
                                                  if (session->redraw)
                                                      session->redraw();
                                              }};
                Views row{
                    SymbolView("link").font(Font::system(11, FontWeight::Semibold)).opacity(0.6),
                    BoardPrompt(TextField(std::string(), linkText, applyLink)
                                    .focused(linkFocus.binding())
                                    .frame(Frame{.maxW = infinity}),
                                localized("Paste or type an address"), session->linkText.empty(), theme, false),
                };
                // Removing is offered just where the controller reports a link.
                if (session->rich->link.get())
                    row.push_back(Button(localized("Remove"),
                                         [session, endLinking] {
                                             if (auto v = session->rich->view.lock())
                                                 v->setLink(std::nullopt);
                                             endLinking();
                                         })
                                      .buttonStyle(SmallThemedButtonStyle(theme, false, false)));
                // Blank text disables the button; text with a space inside leaves it enabled, and
                // `applyLink` then does nothing.
                row.push_back(Button(localized("Apply"), applyLink)
                                  .buttonStyle(SmallThemedButtonStyle(theme, true, false))
                                  .disabled(text::trim(session->linkText).empty()));
                column.push_back(HStack(Spacing(8), VAlign::Center, std::move(row))
                                     .padding(Edge::Horizontal, 10)
                                     .frame(std::nullopt, 34)
                                     .background(ShapeView([](Rect r) { return Path::roundedRect(r, 8, true); },
                                                           theme.text.opacity(0.07))));
            }
        }
        if (!draft.labels.empty())
            column.push_back(LabelChips(theme, ctx.names(draft.labels), 5));

        // Colour swatches.
        Views swatches;
        for (const auto& [key, name] : BoardPalette::names()) {
            // The button's action outlives this turn of the loop, so it takes its own copy of the
            // key.
            std::string k = key;
            bool on = draft.color == key;
            // A key without a colour gives nothing here, and its swatch is drawn as a faint tone
            // of the text colour.
            std::optional<Color> c = BoardPalette::color(key);
            StrokeStyle ring;
            ring.width = on ? 2 : 1;
            auto circle = [](Rect r) { return Path::ellipse(r); };
            swatches.push_back(Button(ZStack({
                                          ShapeView(circle, c ? *c : theme.text.opacity(0.18)),
                                          StrokeBorder(circle, theme.text.opacity(on ? 0.85 : 0.18), ring),
                                      })
                                          .frame(18, 18),
                                      [session, setDraft, k] {
                                          Note n = session->draft;
                                          n.color = k;
                                          // `setDraft` redraws inside the animation, so the tint
                                          // eases over on the whole panel and not just on the
                                          // swatch.
                                          withAnimation(ViewAnimation::easeOut(0.15), [&] { setDraft(n); });
                                      })
                                   .buttonStyle(ButtonStyle::plain())
                                   .help(localized(name))
                                   .accessibilityLabel(localized(name)));
        }
        column.push_back(HStack(Spacing(8), VAlign::Center, std::move(swatches)));
        if (session->checklistRefused)
            column.push_back(Text(localized("A list holds up to 40 items.")).font(boardFont(theme, 11.5)).opacity(0.6));
        if (session->refusedNew)
            column.push_back(Text(localized("That's the most notes Ovra keeps.")).font(boardFont(theme, 11.5)).opacity(0.6));

        // Tools.
        bool isList = draft.items.has_value();
        auto convert = [session, setDraft, itemFocus, focusText, isList, &life] {
            Session& ss = *session;
            if (isList) {
                // The typed item becomes the last line of the text; the field is cleared after
                // that so it does not come back with a later conversion.
                Note n = plainText(ss.draft, ss.newItem);
                ss.newItem.clear();
                setDraft(n);
                // The body's editor does not exist until the redraw has run, so the focus is set
                // in a later turn of the main loop, and not at all if the sheet has gone by then.
                MainLoop::main().post(life.guard(focusText));
                return;
            }
            auto made = checklist(ss.draft);
            if (!made) {
                ss.checklistRefused = true;
                if (ss.redraw)
                    ss.redraw();
                return;
            }
            ss.checklistRefused = false;
            setDraft(*made);
            itemFocus.set(true);
        };
        Views tools{
            Button(BoardIcon(theme, isList ? "text.alignleft" : "checklist", false, 26), convert)
                .buttonStyle(ButtonStyle::plain())
                .help(isList ? localized("Make it plain text") : localized("Make it a checklist"))
                .accessibilityLabel(isList ? localized("Make it plain text") : localized("Make it a checklist")),
            LabelMenu(theme, ctx.tags, draft.labels,
                      [session, setDraft](const std::string& label) {
                          Note n = session->draft;
                          n.labels = BoardStore::toggled(n.labels, label);
                          setDraft(n);
                      }),
        };
        // These actions work on a note in the store by its id, so a note not yet added has no such
        // menu.
        if (!isNew) {
            // Passed as a function, so the rows are made from the draft at the time of the call,
            // not from this build's.
            auto more = [session, commit, close, store, id] {
                MoreActions actions;
                actions.tasks = [session, commit, close, store, id] {
                    // The conversion reads the stored note, so the typed item and the edits must
                    // be written there first.
                    session->draft = withPending(session->draft, session->newItem);
                    session->newItem.clear();
                    commit();
                    // Nothing converted means the note is still there, so the sheet stays open.
                    if (!store->convertNoteToTasks(id).empty())
                        close(true);
                };
                // Read when the menu is made, so the action does what its row says.
                bool archived = session->draft.archived;
                actions.archive = [commit, close, store, id, archived] {
                    // `close(true)` writes nothing, so the draft's changes are saved before the
                    // note moves.
                    commit();
                    if (archived)
                        store->unarchiveNote(id);
                    else
                        store->archiveNote(id);
                    close(true);
                };
                actions.remove = [close, store, id] {
                    // Unsaved edits go with the note, so there is no `commit` here; `close(true)`
                    // drops the waiting save.
                    store->deleteNote(id);
                    close(true);
                };
                // The merged copy serves the count alone, and the session keeps its typed text.
                return moreItems(withPending(session->draft, session->newItem), actions);
            };
            tools.push_back(OvraMenuButton(theme, false, more,
                                           [theme](bool open) { return BoardIcon(theme, "ellipsis", open, 26); })
                                .fixedSize()
                                .help(localized("More"))
                                .accessibilityLabel(localized("More")));
        }
        tools.push_back(Spacer());
        tools.push_back(Button(localized("Done"), [close] { close(false); })
                            .buttonStyle(SmallThemedButtonStyle(theme, false, false))
                            .help(localized("Done (Ctrl+Return)")));
        column.push_back(HStack(Spacing(8), VAlign::Center, std::move(tools)));

        // Laid out at the final width throughout, so the text does not wrap anew while the panel
        // grows around it. Its height is left free and measured, and that measurement sets the
        // panel's target. It fades in from 0.12 seconds, after the card's face has gone at 0.09;
        // on the way back the two swap parts.
        View editorColumn = VStack(Spacing(10), HAlign::Leading, std::move(column))
                                .padding(14)
                                .font(boardFont(theme, 13))
                                .frame(targetRect.width, std::nullopt, Alignment::topLeading())
                                .fixedSize(false, true)
                                .framePreference("sheetHeight")
                                .onPreferenceChange("sheetHeight", [session](const std::vector<std::any>& v) {
                                    double h = 0;
                                    for (const auto& a : v)
                                        if (auto r = std::any_cast<Rect>(&a))
                                            h = std::max(h, r->height);
                                    // The half-point threshold keeps measuring and redrawing from
                                    // driving each other on: 300 to 300.3 is ignored, 300 to 318
                                    // is taken.
                                    if (std::abs(h - session->contentHeight) > 0.5) {
                                        session->contentHeight = h;
                                        if (session->redraw)
                                            session->redraw();
                                    }
                                })
                                .opacity(expanded ? 1 : 0)
                                .animation(expanded ? ViewAnimation::easeOut(0.16).delayed(0.12) : ViewAnimation::easeOut(0.09),
                                           expanded)
                                .allowsHitTesting(expanded && !session->leaving);

        // Drawn from the draft, so the shrinking sheet already shows the edited note. No tick
        // callback is passed, which makes the boxes plain pictures.
        View face = isNew ? ComposerFieldLabel(theme)
                          : NoteCardBody(theme, draft, ctx.names(draft.labels)).body();
        // Keeps the card's width while the panel changes its own, so its lines break as they do in
        // the grid. It takes no clicks, as it lies above the editor column even when transparent.
        face = face.frame(cardFrame.width, std::nullopt, Alignment::topLeading())
                   .opacity(expanded ? 0 : 1)
                   .animation(expanded ? ViewAnimation::easeOut(0.09) : ViewAnimation::easeOut(0.16).delayed(0.12), expanded)
                   .allowsHitTesting(false);

        constexpr double cornerRadius = 12;
        auto shape = [](Rect r) { return Path::roundedRect(r, cornerRadius, true); };
        // The card's own tint, shown while the panel stands at the card: faint for the composer,
        // stronger on a light look, and invisible for a note without a colour.
        Color cardLook = isNew ? theme.text.opacity(0.06)
                         : tint ? tint->opacity(light ? 0.32 : 0.24)
                                : theme.text.opacity(0);
        // Comes in fast so the grid does not show through the growing panel, and on the way back
        // waits 0.2 seconds before it goes.
        View plate = ShapeView(shape, BoardPalette::plate(draft.color, theme))
                         .opacity(expanded ? 1 : 0)
                         .animation(expanded ? ViewAnimation::easeOut(0.08) : ViewAnimation::easeIn(0.1).delayed(0.2), expanded);
        View look = ShapeView(shape, cardLook).opacity(expanded ? 0 : 1);
        Color border = tint ? tint->opacity(expanded ? 0.85 : 0.5) : theme.text.opacity(expanded ? 0.42 : 0.18);

        // While it grows or shrinks, or its content runs past it, the panel clips to its rounded
        // bounds, which follow the motion (a clip shape's mask is made at the final size and would
        // show the plate and the column, moving on curves of their own, past the border); standing
        // open, the content lies well inside the corners, and a plain clip keeps each keystroke from
        // compositing the whole panel again.
        bool rounded = !session->settled || session->leaving || session->contentHeight > shown.height + 0.5;
        View panel = ZStack({plate, look, ZStack({editorColumn, face}, Alignment::topLeading())}, Alignment::topLeading())
                         .frame(shown.width, shown.height, Alignment::topLeading());
        // The padding at the end puts the panel at `shown`, so a change of the frame moves it as
        // well as resizing it.
        panel = (rounded ? panel.cornerRadius(cornerRadius) : panel.clipped())
                         .overlay(StrokeBorder(shape, border))
                         .background(ShapeView(shape, Color::black().opacity(expanded ? (light ? 0.22 : 0.45) : 0))
                                         .blur(18)
                                         .offset(0, 8))
                         .scaleEffect(session->gone ? 0.97 : 1)
                         .opacity(visible && !session->gone ? 1 : 0)
                         .padding(EdgeInsets{shown.y, shown.x, 0, 0});

        // The backdrop takes clicks only around the panel: one on the panel never closes the sheet.
        Rect hole = shown;
        // The negative padding makes the backdrop reach 6 past the area on every side, so inside
        // it a place lies 6 further right and down: a panel at 40, 20 has its hole at 46, 26.
        View backdrop = RoundedRectangle(10, Color::black().opacity(expanded ? (light ? 0.16 : 0.30) : 0))
                            .padding(-6)
                            .contentShape([hole](Rect r) {
                                Path p = Path::rect(r);
                                p.addPath(Path::rect({hole.x + 6, hole.y + 6, hole.width, hole.height}));
                                // Under the even-odd rule a point inside both rectangles counts as
                                // outside, which is what cuts the panel out of the clickable
                                // shape.
                                p.setFillRule(FillRule::EvenOdd);
                                return p;
                            })
                            .onTapGesture([close] { close(false); });

        View sheet = ZStack({backdrop, panel}, Alignment::topLeading())
                         .frame(self.bounds.width, self.bounds.height, Alignment::topLeading())
                         .foreground(theme.text)
                         .focusable()
                         .onKeyPress([close](const KeyPress& k) {
                             bool ctrl = k.modifiers & keys::Control;
                             // Escape saves just as Ctrl+Return does; there is no key that throws
                             // the edits away.
                             if (k.key == keys::Escape || (ctrl && (k.key == keys::Return || k.key == keys::Enter))) {
                                 close(false);
                                 return true;
                             }
                             // Other keys are reported as not handled, so they can go on to
                             // whoever else wants them.
                             return false;
                         });

        // Opening and leaving.
        auto opening = life.guard([session, reduce, focusText, close, &life] {
            Session& ss = *session;
            // Appearing again must not start a second opening or connect the hooks twice.
            if (ss.expanded || ss.leaving)
                return;
            ViewAnimation motion = reduce ? ViewAnimation::easeOut(0.15) : BoardMotion::open();
            // The first build drew the panel at the card's frame; changing `expanded` inside the
            // animation is what makes it travel to the target.
            withAnimation(motion, [&] {
                ss.expanded = true;
                if (ss.redraw)
                    ss.redraw();
            });
            // Once the motion is over the panel may use the cheaper clip. If the sheet closes
            // earlier, `leaving` keeps the rounded one in spite of this.
            MainLoop::main()
                .after(std::chrono::duration_cast<Duration>(Seconds(motion.delay + motion.duration)),
                       life.guard([session] {
                           session->settled = true;
                           if (session->redraw)
                               session->redraw();
                       }))
                .release();
            MainLoop::main().post(life.guard(focusText));
            // Escape reaches the sheet this way too when its own key handler does not have the
            // focus; `leaving` below takes the handler away again.
            BoardEscape::set(life.guard([close] { close(false); }));
            if (isToolRun()) {
                // A request without an id asks for the open sheet to close; one with an id is not
                // meant for it.
                ss.hooks.push_back(BoardSnapshotHook::requests().connect(life.guard([close](const std::optional<std::string>& id) {
                    if (!id)
                        close(false);
                })));
                ss.hooks.push_back(BoardSnapshotHook::typing().connect(life.guard([session](const std::string& t) {
                    auto v = session->rich->view.lock();
                    if (!v) {
                        // A checklist has no body editor to type into, and the empty answer says
                        // so.
                        BoardSnapshotHook::typed() = std::nullopt;
                        return;
                    }
                    v->type(t);
                    BoardSnapshotHook::typed() = v->markdown();
                })));
            }
        });
        // Runs when the sheet leaves the view tree, whether `close` led to it or the owner simply
        // took the sheet away.
        auto leaving = [session, commit] {
            BoardEscape::clear();
            Session& ss = *session;
            ss.saveWork.reset();
            ss.hooks.clear();
            // After `close` the note is already saved or removed, and a second `commit` would add
            // a new note twice.
            if (!ss.leaving) {
                // Removed without closing: what the new-item field holds is kept too.
                ss.draft = withPending(ss.draft, ss.newItem);
                // `commit` merges the field again for a new note, so it must be empty by then or
                // the item would appear twice.
                ss.newItem.clear();
                commit();
            }
        };
        if (isNew && self.mode.checklist && !session->draft.items)
            session->draft.items = std::vector<Item>{};
        return sheet.onAppear(opening).onDisappear(leaving);
    });
}

} // namespace ovra
