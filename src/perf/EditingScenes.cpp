/*
 * Builds two timed scenes that replay scripted edits, one in the widget editor and one on a board
 * of tasks and notes. The callbacks of a scene share one heap-allocated state: setUp saves the
 * user's data, view writes the sample content and rewinds the step counter, drive performs at most
 * one edit per call once its time has passed, and tearDown puts the saved data back. Because view
 * overwrites the shared stores, setUp has to run before it and tearDown after the last drive.
 */
#include "perf/EditingScenes.h"

#include "board-views/BoardSnapshotHook.h"
#include "board/BoardStore.h"
#include "calendar/Scheduler.h"
#include "menu/MenuNavigation.h"
#include "overlay/OverlayWindow.h"
#include "perf/MenuScenes.h"
#include "platform/Settings.h"
#include "sample-data/SampleData.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "themes/ThemePresets.h"
#include "themes/WidgetOptions.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnimation.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace ovra::PerfSuite {

namespace {

constexpr const char* taskSortKey = "board.taskSort";
constexpr const char* noteSortKey = "board.noteSort";
constexpr int boardTasks = 200, boardNotes = 120;

struct SpotRow {
    WidgetKind kind;
    std::optional<std::string> look;
    double x, y;
    const char* align;
};

const SpotRow homeSpots[] = {
    {WidgetKind::Time, "date", 0.06, 0.04, "leading"},    {WidgetKind::Weather, {}, 0.30, 0.04, "leading"},
    {WidgetKind::Meetings, "next", 0.54, 0.04, "leading"}, {WidgetKind::Day, "bar", 0.06, 0.96, "trailing"},
    {WidgetKind::System, {}, 0.30, 0.96, "trailing"},     {WidgetKind::Time, "world", 0.54, 0.96, "trailing"},
};
const SpotRow widgetsSpots[] = {
    {WidgetKind::Time, "clock", 0.06, 0.1, "leading"},
    {WidgetKind::Meetings, "list", 0.5, 0.1, "center"},
    {WidgetKind::Music, {}, 0.94, 0.1, "trailing"},
    {WidgetKind::Day, "ring", 0.06, 0.4, "leading"},
};

WidgetSpot spot(const SpotRow& row)
{
    WidgetSpot s(row.kind, row.look, row.x, row.y);
    s.size = 1;
    s.align = row.align;
    s.show = SceneWhere::Both;
    return s;
}

// The array is taken by reference so that its length is deduced; rows can be added to a table
// without keeping a count.
template <std::size_t N>
std::vector<WidgetSpot> spots(const SpotRow (&rows)[N])
{
    std::vector<WidgetSpot> out;
    for (const auto& r : rows)
        out.push_back(spot(r));
    return out;
}

// Unlike the rows built by spot(), this one has an explicit width and height and leaves `show` at
// its default.
WidgetSpot boardSpot()
{
    WidgetSpot s(WidgetKind::Board, std::string("full"), 0.04, 0.08);
    s.size = 1;
    s.w = 1400;
    s.h = 675;
    s.align = "leading";
    return s;
}

// Every editing step springs as a hand-made change would.
void springing(const std::function<void()>& change)
{
    // Callers pass lambdas that capture locals by reference, so the change has to run before this
    // returns.
    withAnimation(ViewAnimation::springy(Spring::withResponse(0.35, 0.82)), change);
}

// A setting's value before a scene, put back (or removed) after it.
struct SavedSetting {
    // Borrowed, not copied: the string must outlive the struct, as the constants used here do.
    const char* key;
    // Empty when the setting was absent, which makes restore() remove the key instead of writing a
    // value. It is also empty before save(), so a restore without a save would delete the user's
    // setting.
    std::optional<Settings::Json> value;
    void save() { value = Settings::standard().value(key); }
    void restore() const
    {
        if (value)
            Settings::standard().set(key, *value);
        else
            Settings::standard().remove(key);
    }
};

// The user's widgets before a scene, put back after it.
struct SavedWidgets {
    // Only tested for presence; the contents go back through `record`.
    SavedSetting raw{MyWidgets::key, {}};
    MyWidgets::Stored record;
    void save()
    {
        raw.save();
        record = MyWidgets::shared().stored();
    }
    void restore() const
    {
        // Saving first and removing second matters: the save can write the key, and a user who had
        // none must end up without it again.
        MyWidgets::shared().save(record);
        if (!raw.value)
            Settings::standard().remove(MyWidgets::key);
    }
};

// Returns a copy of the first match, or nothing. Callers can therefore change the store the list
// came from and still use the result.
template <typename T, typename Pick>
std::optional<T> first(const std::vector<T>& list, Pick pick)
{
    for (const auto& x : list)
        if (pick(x))
            return x;
    return std::nullopt;
}

} // namespace

ThemeStyle editingStyle()
{
    // The dashboard style stays in place when no designed preset has the id "aurora".
    ThemeStyle style = ThemePresets::dashboard();
    for (const auto& p : ThemePresets::designed())
        if (p.id == "aurora")
            style = p.style;
    Scene scene = style.scene ? *style.scene : Scene{};
    scene.widgets.clear();
    // Starts from a default widget style, so the preset's own widget settings are dropped and only
    // the card differs from the defaults.
    scene.widgetStyle = WidgetStyle{};
    scene.widgetStyle->card = WidgetCard::Glass;
    style.scene = std::move(scene);
    return style;
}

PerfScene editWidgetsScene(std::shared_ptr<Scheduler> scheduler)
{
    OverlayTheme theme = OverlayTheme::resolve(editingStyle(), "edit-widgets", "Edit widgets", ThemeTier::Designed);
    MenuBuilder menu = menuBuilder(theme, std::move(scheduler));
    PerfScene s;
    s.name = "menu edit widgets";
    s.seconds = 4.8;
    s.animated = animatedByTheme(theme);
    struct State {
        std::shared_ptr<MenuNavigation> nav;
        int step = 0;
        SavedWidgets saved;
    };
    // Shared ownership keeps the state alive for the stored callbacks after this function has
    // returned.
    auto state = std::make_shared<State>();
    s.setUp = [state] { state->saved.save(); };
    s.view = [state, menu] {
        // A fresh navigation and step 0 let the script play from the start each time the view is
        // built.
        state->nav = std::make_shared<MenuNavigation>(false, false, false);
        state->step = 0;
        MyWidgets::Stored record;
        record.boards["home"] = spots(homeSpots);
        record.boards["widgets"] = spots(widgetsSpots);
        MyWidgets::shared().save(record);
        return menu(MenuPage::Home, state->nav);
    };
    s.drive = [state, theme](double t, OverlayWindow& window) {
        sweep(t, window);
        MenuNavigation* nav = state->nav.get();
        if (!nav)
            return;
        int& step = state->step;
        // The editor opens once t passes 1, and the return leaves the first edit to a later call.
        // If an edit is already open, the step stays at 0.
        if (step == 0) {
            if (t > 1 && !nav->widgetEdit()) {
                nav->editWidgets(theme);
                step = 1;
            }
            return;
        }
        // Fetched again on each call rather than kept, since the session can end; without one the
        // script waits at its current step.
        WidgetEditSession* session = nav->widgetEdit().get();
        if (!session)
            return;
        // The else-if chain runs one edit per call even when frames come late: at t = 2.5 in step
        // 1 only the add happens, and the move follows on the next call.
        if (step == 1 && t > 1.8) {
            springing([&] { session->add(WidgetKind::Meetings); });
            step = 2;
        } else if (step == 2 && t > 2.4) {
            springing([&] {
                session->change(std::nullopt, [](Scene& scene) {
                    if (!scene.widgets.empty())
                        scene.widgets.front().y = 0.4;
                });
            });
            step = 3;
        } else if (step == 3 && t > 3) {
            // Removes the last widget by index. With an empty scene the step stays at 3 and is
            // tried again on the next call.
            int count = int(session->scene().widgets.size());
            if (count > 0) {
                springing([&] { session->remove(count - 1); });
                step = 4;
            }
        } else if (step == 4 && t > 3.4) {
            springing([&] { nav->setShowingWidgets(true); });
            step = 5;
        } else if (step == 5 && t > 4.2) {
            springing([&] { session->add(WidgetKind::Weather); });
            step = 6;
        }
    };
    s.tearDown = [state] {
        // The session saves into the user's widgets as it ends; what was there before goes back.
        if (state->nav)
            state->nav->endWidgetEditing(false);
        state->nav.reset();
        state->saved.restore();
    };
    return s;
}

PerfScene boardScene(std::shared_ptr<Scheduler> scheduler)
{
    OverlayTheme theme = OverlayTheme::resolve(editingStyle(), "board", "Board", ThemeTier::Designed);
    MenuBuilder menu = menuBuilder(theme, std::move(scheduler));
    PerfScene s;
    s.name = "menu board";
    s.seconds = 6.6;
    s.animated = animatedByTheme(theme);
    struct State {
        int step = 0;
        // Empty until setUp has run, in which case tearDown leaves the board alone.
        std::optional<BoardStore::Stored> board;
        SavedSetting taskSort{taskSortKey, {}}, noteSort{noteSortKey, {}};
        SavedWidgets widgets;
    };
    auto state = std::make_shared<State>();
    s.setUp = [state] {
        state->board = BoardStore::shared().stored();
        state->taskSort.save();
        state->noteSort.save();
        state->widgets.save();
    };
    s.view = [state, menu] {
        state->step = 0;
        BoardStore::shared().replaceForToolRun(SampleData::board(boardTasks, boardNotes));
        // Both sort orders start at values other than those the script sets later ("alpha" and
        // "color"), so each of those steps is a real change.
        Settings::standard().set(taskSortKey, "smart");
        Settings::standard().set(noteSortKey, "recent");
        MyWidgets::Stored record;
        record.boards["home"] = {boardSpot()};
        MyWidgets::shared().save(record);
        return menu(MenuPage::Home, nullptr);
    };
    s.drive = [state](double t, OverlayWindow& window) {
        sweep(t, window);
        // Entry i is the time that step i waits for, so the table and the switch cases must stay
        // in line: twelve entries for cases 0 to 11.
        static constexpr double after[] = {1, 1.5, 2, 2.6, 3.2, 3.7, 4.2, 4.75, 5, 5.4, 5.7, 6};
        int& step = state->step;
        // One step per call, so late steps catch up over several calls: at t = 2.1 with step 0,
        // three calls run steps 0 to 2, then step 3 waits until t passes 2.6.
        if (step >= int(std::size(after)) || t <= after[step])
            return;
        BoardStore& store = BoardStore::shared();
        auto openNote = [&](auto pick) { return first(store.notes(), pick); };
        switch (step) {
        case 0: store.addTodo(BoardStore::NewTodo{.title = "Check the frame rate", .allDay = true}); break;
        case 1:
            if (auto todo = first(store.todos(), [](const auto& x) { return !x.done; }))
                store.toggle(todo->id);
            break;
        case 2: Settings::standard().set(taskSortKey, "alpha"); break;
        case 3: Settings::standard().set(noteSortKey, "color"); break;
        case 4:
            if (auto note = openNote([](const auto& n) { return !n.archived; }))
                store.archiveNote(note->id);
            break;
        // Follows the archive step directly, so that is the change it takes back.
        case 5: store.undo(); break;
        case 6:
            if (auto note = openNote([](const auto& n) { return !n.archived; }))
                store.convertNoteToTasks(note->id);
            break;
        case 7:
            if (auto note = openNote([](const auto& n) { return n.pinned && !n.archived && n.items; })) {
                // Refers into the local copy of the note, so ticking an item here would not reach
                // the store; only its id is carried into updateNote.
                auto& items = *note->items;
                auto unticked = std::find_if(items.begin(), items.end(), [](const auto& i) { return !i.done; });
                if (unticked != items.end())
                    store.updateNote(note->id, [id = unticked->id](BoardRecords::Note& n) {
                        // Dereferencing `items` relies on the pick above having required a
                        // checklist.
                        for (auto& item : *n.items)
                            if (item.id == id)
                                item.done = true;
                    });
            }
            break;
        case 8: {
            // Looks for a pinned note without a checklist for the typing steps. If there is none,
            // the request carries no id, just as in step 11.
            auto note = openNote([](const auto& n) { return n.pinned && !n.archived && !n.items; });
            BoardSnapshotHook::requests()(note ? std::optional(note->id) : std::nullopt);
            break;
        }
        case 9: BoardSnapshotHook::typing()("\nTyped\n- one"); break;
        case 10: BoardSnapshotHook::typing()("\ntwo\n\nand on"); break;
        case 11: BoardSnapshotHook::requests()(std::nullopt); break;
        default: break;
        }
        // Advances even when a step found no matching task or note, so a missing one is skipped
        // instead of stalling the script.
        ++step;
    };
    s.tearDown = [state] {
        if (state->board)
            BoardStore::shared().replaceForToolRun(*state->board);
        state->taskSort.restore();
        state->noteSort.restore();
        state->widgets.restore();
    };
    return s;
}

} // namespace ovra::PerfSuite
