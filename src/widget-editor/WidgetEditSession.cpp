/*
 * Keeps the editor's working copy and its history, from loading the stored boards to writing them
 * back. An edit runs on a copied scene with a parallel list of identities; `apply` compares the
 * result with the start, records a snapshot and then publishes the new state. The private setters
 * write each value to the shared edit state as well as to the session, so changes to boards,
 * identities, style and pages have to go through them. Undo and redo are one routine that moves
 * snapshots between two stacks.
 */
#include "widget-editor/WidgetEditSession.h"

#include "platform/ToolRun.h"
#include "themes/Scene.h"
#include "themes/WidgetKind.h"
#include "widgets/MyWidgets.h"
#include "widgets/RemindersSource.h"
#include "widgets/WidgetEditState.h"
#include "widgets/WidgetGrid.h"

#include <numeric>

namespace ovra {

namespace {

// An empty style stands in when the theme has no scene or its scene has no style, so callers
// always have something to compare with.
WidgetStyle baseStyle(const OverlayTheme& theme)
{
    return theme.scene && theme.scene->widgetStyle ? *theme.scene->widgetStyle : WidgetStyle{};
}

void askSharedReminders()
{
    if (isToolRun())
        return;
    RemindersSource& reminders = RemindersSource::shared();
    if (reminders.access() == RemindersSource::Access::Unknown)
        reminders.requestAccess();
}

// Numbers a loaded board by position: three widgets get 0, 1 and 2, while widgets added later
// count up from `firstAddedID`. The numbers repeat between boards, so an identity means something
// only together with its screen.
std::vector<int> counting(std::size_t count)
{
    std::vector<int> ids(count);
    std::iota(ids.begin(), ids.end(), 0);
    return ids;
}

} // namespace

WidgetEditSession::WidgetEditSession(const OverlayTheme& theme, std::shared_ptr<WidgetEditState> sharedState,
                                     WidgetScreen screen)
    : WidgetEditSession(theme, std::move(sharedState), screen, Services{})
{
}

WidgetEditSession::WidgetEditSession(const OverlayTheme& theme, std::shared_ptr<WidgetEditState> sharedState,
                                     WidgetScreen screen, Services services)
    : base(theme), shared(std::move(sharedState)), selected(this, std::nullopt), closing(this, false),
      press(this, std::nullopt), store_(services.store ? *services.store : MyWidgets::shared()),
      askRemindersAccess_(services.askRemindersAccess ? std::move(services.askRemindersAccess) : askSharedReminders),
      boards_(this, {}), allIDs_(this, {}), mine_(this, std::nullopt), screen_(this, screen), canUndo_(this, false),
      canRedo_(this, false)
{
    // Loading uses the same setters as editing, which fills the shared state too, but leaves the
    // history empty and `dirty_` false: a session without edits saves nothing.
    const MyWidgets::Stored& stored = store_.stored();
    Boards boards;
    Identities ids;
    std::map<WidgetScreen, Size> pages;
    for (WidgetScreen s : allWidgetScreens()) {
        std::string key(rawValue(s));
        auto board = stored.boards.find(key);
        // A screen the store does not know gets an empty board, so every screen has an entry in
        // both maps.
        boards[s] = board == stored.boards.end() ? std::vector<WidgetSpot>{} : board->second;
        ids[s] = counting(boards[s].size());
        if (stored.pages)
            if (auto page = stored.pages->find(key); page != stored.pages->end())
                pages[s] = page->second;
    }
    setMine(stored.style);
    setAllIDs(std::move(ids));
    setBoards(std::move(boards));
    setPages(std::move(pages));
}

// The shared state gets its copy before the move; in the other order it would receive a moved-from
// value. `setPages` moves first and therefore copies from the member.
void WidgetEditSession::setBoards(Boards boards)
{
    shared->boards.set(boards);
    boards_.set(std::move(boards));
}

void WidgetEditSession::setAllIDs(Identities ids)
{
    shared->ids.set(ids);
    allIDs_.set(std::move(ids));
}

void WidgetEditSession::setMine(std::optional<WidgetStyle> mine)
{
    shared->style.set(mine);
    mine_.set(std::move(mine));
}

void WidgetEditSession::setPages(std::map<WidgetScreen, Size> pages)
{
    pages_ = std::move(pages);
    shared->pages.set(pages_);
}

void WidgetEditSession::setScreen(WidgetScreen screen)
{
    // Setting the screen already shown must not drop the selection or break a run of joined edits.
    if (screen == screen_.get())
        return;
    coalescing_.reset();
    selected.set(std::nullopt);
    screen_.set(screen);
}

std::vector<int> WidgetEditSession::ids() const
{
    auto it = allIDs().find(screen());
    return it == allIDs().end() ? std::vector<int>{} : it->second;
}

Scene WidgetEditSession::scene() const
{
    Scene scene;
    if (auto it = boards().find(screen()); it != boards().end())
        scene.widgets = it->second;
    scene.widgetStyle = WidgetGrid::look(base, mine());
    return scene;
}

bool WidgetEditSession::isFull() const
{
    auto it = boards().find(screen());
    return it != boards().end() && it->second.size() >= boardLimit;
}

// Example: if the theme has radius 12 and opacity 1, an edited style with radius 12 and opacity
// 0.5 yields a style with only the opacity. No style at all is compared as an empty one.
std::optional<WidgetStyle> WidgetEditSession::difference(const std::optional<WidgetStyle>& style,
                                                         const OverlayTheme& theme)
{
    WidgetStyle from = baseStyle(theme);
    WidgetStyle edited = style.value_or(WidgetStyle{});
    WidgetStyle out;
    if (edited.card != from.card)
        out.card = edited.card;
    if (edited.radius != from.radius)
        out.radius = edited.radius;
    if (edited.opacity != from.opacity)
        out.opacity = edited.opacity;
    if (edited.font != from.font)
        out.font = edited.font;
    if (edited.accent != from.accent)
        out.accent = edited.accent;
    if (edited.text != from.text)
        out.text = edited.text;
    if (out == WidgetStyle{})
        return std::nullopt;
    return out;
}

// The identities are not passed on, so an edit given here must keep the number and order of the
// widgets. Adding, removing or reordering needs `apply`, where both lists can change together.
void WidgetEditSession::change(std::optional<std::string> coalescing, const std::function<void(Scene&)>& edit)
{
    apply(std::move(coalescing), [&edit](Scene& scene, std::vector<int>&) { edit(scene); });
}

void WidgetEditSession::apply(std::optional<std::string> coalescing,
                              const std::function<void(Scene&, std::vector<int>&)>& edit)
{
    Scene before = scene();
    Scene edited = before;
    std::vector<int> identities = ids();
    const std::vector<int> identitiesBefore = identities;
    edit(edited, identities);

    // The style is reduced to its differences from the theme only if the edit touched it;
    // otherwise the user's style passes through and cannot count as a change.
    std::optional<WidgetStyle> style =
        edited.widgetStyle == before.widgetStyle ? mine() : difference(edited.widgetStyle, base);
    // Returning here leaves both stacks and the coalescing key as they were, so an edit without
    // effect does not cost the user the redo steps.
    if (edited.widgets == before.widgets && identities == identitiesBefore && style == mine())
        return;

    // The snapshot is taken before anything is published, so it holds the state to return to.
    // Edits keyed "radius", "radius", "font" record two steps: the second joins the first, the
    // third starts anew. An edit without a key always records its own step.
    if (!coalescing || !coalescing_ || *coalescing != *coalescing_) {
        // A full history gives up its oldest step to make room.
        if (history_.size() >= historyLimit)
            history_.erase(history_.begin());
        history_.push_back(snapshot());
    }
    // The undone steps no longer follow from the new state; this also applies to an edit that
    // joined the previous step.
    future_.clear();
    coalescing_ = std::move(coalescing);

    // Identities go out before the boards, so whoever reacts to the new boards already finds the
    // matching identities.
    Identities allIDs = this->allIDs();
    allIDs[screen()] = std::move(identities);
    setAllIDs(std::move(allIDs));
    Boards boards = this->boards();
    boards[screen()] = std::move(edited.widgets);
    setBoards(std::move(boards));
    if (style != mine())
        setMine(std::move(style));
    canUndo_.set(true);
    canRedo_.set(false);
    dirty_ = true;
}

void WidgetEditSession::add(WidgetKind kind, std::optional<WidgetSpot> spot)
{
    if (isFull())
        return;
    WidgetSpot added;
    if (spot) {
        added = *spot;
        added.kind = kind;
        // A dropped spot that lacks a width or height is put on the grid; one that has both is
        // kept as given.
        if (!added.w || !added.h)
            added = WidgetGrid::onGrid(added);
    } else {
        added = placed(kind);
    }
    // Comes after the check for a full board, so access is not asked for when no widget will be
    // added.
    if (kind == WidgetKind::Reminders)
        askRemindersAccess_();
    selected.set(std::nullopt);
    // The counter is not wound back by undo, so an identity is not handed out twice in one
    // session.
    int id = nextID_++;
    apply(std::nullopt, [&](Scene& scene, std::vector<int>& identities) {
        scene.widgets.push_back(added);
        identities.push_back(id);
    });
}

void WidgetEditSession::remove(int index)
{
    auto it = boards().find(screen());
    if (it == boards().end() || index < 0 || index >= int(it->second.size()))
        return;
    // The selection is an index; after the erase it could point at the neighbour that moved up.
    selected.set(std::nullopt);
    apply(std::nullopt, [index](Scene& scene, std::vector<int>& identities) {
        scene.widgets.erase(scene.widgets.begin() + index);
        if (index < int(identities.size()))
            identities.erase(identities.begin() + index);
    });
}

WidgetEditSession::Step WidgetEditSession::snapshot() const { return {boards(), allIDs(), mine(), screen()}; }

// Undo passes the history as `from` and the future as `to`, redo the reverse. The present state
// goes onto `to` before the restore, which is what makes the move reversible.
void WidgetEditSession::step(std::vector<Step>& from, std::vector<Step>& to)
{
    if (from.empty())
        return;
    Step step = std::move(from.back());
    from.pop_back();
    to.push_back(snapshot());
    // The next edit must record its own step even if its key matches the one before the undo.
    coalescing_.reset();
    setAllIDs(std::move(step.ids));
    setBoards(std::move(step.boards));
    if (step.mine != mine())
        setMine(std::move(step.mine));
    canUndo_.set(!history_.empty());
    canRedo_.set(!future_.empty());
    // The selection survives if its index still exists on the board being edited, since the screen
    // is not restored.
    if (auto s = selected.get()) {
        auto board = boards().find(screen());
        int count = board == boards().end() ? 0 : int(board->second.size());
        if (*s < 0 || *s >= count)
            selected.set(std::nullopt);
    }
    // Undoing all the way back to the loaded state still counts as a change to save.
    dirty_ = true;
}

void WidgetEditSession::save()
{
    if (!dirty_)
        return;
    dirty_ = false;
    const MyWidgets::Stored& stored = store_.stored();
    MyWidgets::Stored out;
    out.style = mine();
    // Boards and pages the store keeps under other names go back as they are.
    for (const auto& [name, board] : stored.boards)
        if (!widgetScreenNamed(name))
            out.boards[name] = board;
    if (stored.pages)
        for (const auto& [name, page] : *stored.pages)
            if (!widgetScreenNamed(name)) {
                // Created only when there is a page to keep, so `pages` stays unset otherwise.
                if (!out.pages)
                    out.pages.emplace();
                (*out.pages)[name] = page;
            }

    for (WidgetScreen s : allWidgetScreens()) {
        std::string key(rawValue(s));
        auto edited = boards().find(s);
        std::vector<WidgetSpot> board = edited == boards().end() ? std::vector<WidgetSpot>{} : edited->second;
        std::optional<Size> page;
        if (auto it = pages_.find(s); it != pages_.end())
            page = it->second;
        std::vector<WidgetSpot> storedBoard;
        if (auto it = stored.boards.find(key); it != stored.boards.end())
            storedBoard = it->second;
        std::optional<Size> storedPage;
        if (stored.pages)
            if (auto it = stored.pages->find(key); it != stored.pages->end())
                storedPage = it->second;

        // `fit` moves spots to another page size without an edit by the user. Adapting the stored
        // board the same way and getting the same result shows that only the size changed, so the
        // stored spots and page go back. Example: a board stored for 1000 by 600 and shown at 800
        // by 600 keeps its 1000 by 600 positions when just the other board was edited.
        if (!storedBoard.empty()) {
            std::vector<WidgetSpot> carried =
                page && storedPage ? WidgetGrid::adapted(storedBoard, storedPage, *page) : storedBoard;
            if (carried == board) {
                board = storedBoard;
                page = storedPage;
            }
        }
        // An empty board is written as no entry, along with its page; the constructor reads that
        // back as empty.
        if (board.empty())
            continue;
        out.boards[key] = std::move(board);
        if (page) {
            if (!out.pages)
                out.pages.emplace();
            (*out.pages)[key] = *page;
        }
    }
    store_.save(out);
}

} // namespace ovra
