/*
 * Builds one line of the task rail as a view, together with the menu that changes its task. The
 * body keeps the editing state, assembles the tick, title block and due chip, and hands them to a
 * second component that adds the star, the menu button and the hover background. The task is a
 * copy taken when the row was made, so menus first fetch the stored one through now(), and changes
 * are sent to the store by task id. The tick is the exception: it calls the toggle the row was
 * given. One rename callback serves both the double tap and the menu.
 */
#include "board-views/TaskRow.h"

#include "board-views/BoardFont.h"
#include "board-views/BoardMetrics.h"
#include "board-views/DueChip.h"
#include "board/BoardCalendar.h"
#include "board/BoardText.h"
#include "kit/OvraPicker.h"
#include "platform/Localized.h"
#include "platform/MainLoop.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <memory>
#include <tuple>
#include <utility>

namespace ovra {

namespace {

constexpr int chipLimit = 2;

// The ring, and the dot and mark a tick scales and fades in.
View tick(const OverlayTheme& theme, const BoardStore::Todo& task, std::function<void()> toggle)
{
    bool done = task.done;
    StrokeStyle line;
    line.width = 1.6;
    // A done task's ring takes the accent whatever its importance; an open one is the text colour
    // at 0.7 when important and 0.4 when not.
    Color ring = done ? theme.accent : theme.text.opacity(task.important ? 0.7 : 0.4);
    // The dot and the mark are in the stack in both states, shrunk and at opacity 0 while the task
    // is open, so a tick has existing views to animate. The animation is tied to `done`, so a
    // change of importance alone doesn't start the spring.
    View face = ZStack({
                           StrokeBorder([](Rect r) { return Path::ellipse(r); }, ring, line),
                           Circle(theme.accent).scaleEffect(done ? 1 : 0.01).opacity(done ? 1 : 0),
                           SymbolView("checkmark")
                               .font(Font::system(9, FontWeight::Heavy))
                               .foreground(theme.accentText)
                               .scaleEffect(done ? 1 : 0.3)
                               .opacity(done ? 1 : 0),
                       })
                    .frame(18, 18)
                    .contentShape([](Rect r) { return Path::ellipse(r); })
                    .animation(ViewAnimation::springy(Spring::withResponse(0.3, 0.55)), done);
    return Button(face, std::move(toggle))
        .help(done ? localized("Mark as not done") : localized("Mark as done"))
        .accessibilityLabel(done ? localized("Mark as not done") : localized("Mark as done"));
}

} // namespace

// Puts the context on the heap and delegates, so a row made alone owns its context in the same way
// as the rows of a rail.
TaskRow::TaskRow(BoardContext ctx, BoardStore::Todo task, std::function<void()> toggle)
    : TaskRow(std::make_shared<const BoardContext>(std::move(ctx)), std::move(task), std::move(toggle))
{
}

// The parameter `ctx` is empty once it has been moved from, so the reference member is bound
// through `context_`, which therefore has to be initialised first. The pointer must not be null. A
// copied row refers to the same context and holds its own share of it, so the reference stays
// valid when the first row goes away.
TaskRow::TaskRow(std::shared_ptr<const BoardContext> ctx, BoardStore::Todo task, std::function<void()> toggle)
    : context_(std::move(ctx)), ctx(*context_), task(std::move(task)), toggle(std::move(toggle))
{
}

// The address test settles rows with a shared context without comparing stores or tags. Rows with
// separate contexts are compared field by field, so a context field that begins to affect the
// drawing has to be covered here, or changed rows would count as equal.
bool TaskRow::draws(const BoardContext& other, const BoardStore::Todo& shown) const
{
    // Rows of one rail share its context.
    return task == shown && (&ctx == &other || (ctx.store == other.store && ctx.live == other.live &&
                                                ctx.lookKey == other.lookKey && ctx.tags == other.tags));
}

TaskRow TaskRow::now() const
{
    // A linear search by id in which a task marked deleted counts as absent. The row returned
    // keeps this row's context and toggle; without a match the caller gets a copy with the old
    // task.
    for (const BoardStore::Todo& t : ctx.board().stored().tasks)
        if (t.id == task.id && !t.deleted)
            return TaskRow(context_, t, toggle);
    return *this;
}

void TaskRow::commit(BoardStore& store, const std::string& id, const std::string& title)
{
    // The title is judged and stored in trimmed form: "  Buy milk " becomes "Buy milk", and a
    // title of spaces deletes the task. The lambda holds `trimmed` by reference, so it must run
    // before updateTodo returns.
    std::string trimmed = text::trim(title);
    if (trimmed.empty())
        store.deleteTodos({id}, localized("Task deleted"));
    else
        store.updateTodo(id, [&trimmed](BoardStore::Todo& t) { t.title = trimmed; });
}

std::vector<OvraMenuItem> TaskRow::menuItems(std::function<void()> rename) const
{
    // The actions keep the store's address and the id rather than the row, so they can run after
    // this row is gone. The store has to outlive the menu.
    BoardStore* store = &ctx.board();
    std::string id = task.id;
    // Sets the date and the all-day flag together: a task due at 15:00 that is moved to tomorrow
    // loses its time. Clearing the date sets the flag too.
    auto setDue = [store, id](std::optional<BoardStore::Date> due) {
        store->updateTodo(id, [due](BoardStore::Todo& t) {
            t.due = due;
            t.allDay = true;
        });
    };
    auto item = [](std::string title, std::string icon, std::function<void()> action) {
        PopupRow row = PopupRow::item(std::move(title), std::move(action));
        row.icon = std::move(icon);
        return OvraMenuItem{std::move(row)};
    };
    // The day is fixed when the menu is built, not when an entry is chosen. The shortcuts count
    // calendar days from it, so "Next week" on a Wednesday means the following Wednesday.
    BoardStore::Date today = BoardCalendar::startOfDay(systemNow());
    std::vector<OvraMenuItem> out{{PopupRow::header(localized("Due"))}};
    out.push_back(item(localized("Today"), "sun.max", [setDue, today] { setDue(today); }));
    out.push_back(item(localized("Tomorrow"), "sunrise", [setDue, today] { setDue(BoardCalendar::addDays(today, 1)); }));
    out.push_back(item(localized("Next week"), "calendar", [setDue, today] { setDue(BoardCalendar::addDays(today, 7)); }));
    if (task.due)
        out.push_back(item(localized("No date"), "calendar.badge.minus", [setDue] { setDue(std::nullopt); }));
    out.push_back({PopupRow::divider()});
    // The context gets the task's labels as they were when the menu was built, but a choice
    // toggles the label in the stored task's own list, so labels changed in between are kept.
    for (auto& row : ctx.labelItems(task.labels, [store, id](const std::string& label) {
             store->updateTodo(id, [&label](BoardStore::Todo& t) { t.labels = BoardStore::toggled(t.labels, label); });
         }))
        out.push_back(std::move(row));
    out.push_back({PopupRow::divider()});
    // Picks the wording and icon for this build of the menu; the action itself flips whatever
    // value the store holds when it runs.
    bool important = task.important;
    out.push_back(item(important ? localized("Not important") : localized("Important"), important ? "star.slash" : "star",
                       [store, id] { store->updateTodo(id, [](BoardStore::Todo& t) { t.important = !t.important; }); }));
    out.push_back(item(localized("Rename"), "pencil", std::move(rename)));
    out.push_back(item(localized("Turn into a note"), "note.text", [store, id] { store->convertTaskToNote(id); }));
    out.push_back({PopupRow::divider()});
    OvraMenuItem remove = item(localized("Delete"), "trash", [store, id] { store->deleteTodos({id}, localized("Task deleted")); });
    remove.row.destructive = true;
    out.push_back(std::move(remove));
    return out;
}

namespace {

// The title (or its editor), the notes line and the label chips.
View titleBlock(const TaskRow& self, bool editing, State<std::string> title, State<bool> renaming,
                State<bool> editingState, const std::function<void()>& rename, const std::function<void()>& commit)
{
    const BoardContext& ctx = self.ctx;
    const BoardStore::Todo& task = self.task;
    const OverlayTheme& theme = ctx.theme;
    Views text;
    if (!editing) {
        // A done task's rule sits in its title's run.
        TextAttributes struck;
        // With the task open, `struck` stays at its defaults, and the same Text call serves both
        // cases.
        if (task.done) {
            struck.strikethrough = true;
            struck.strikethroughColor = theme.text.opacity(0.5);
        }
        text.push_back(Text(AttributedText().append(task.title, struck))
                           .font(boardFont(theme, 14, task.important && !task.done ? FontWeight::Semibold
                                                                                  : FontWeight::Regular))
                           .opacity(task.done ? 0.45 : 1)
                           .lineLimit(2));
    } else {
        // The field edits the `title` state, not the task; the store sees the text when `commit`
        // runs. Focus follows `renaming`, which the body sets after the editor has opened.
        text.push_back(TextField(localized("Task"), title.binding(), commit)
                           .font(boardFont(theme, 14))
                           .focused(renaming.binding())
                           .onKeyPress([editing = editingState](const KeyPress& k) {
                               // Escape closes the editor without calling `commit`, so the typed
                               // text is dropped; the next rename loads the title from the store
                               // again. Other keys are reported as not handled.
                               if (k.key != keys::Escape)
                                   return false;
                               editing.set(false);
                               return true;
                           }));
    }
    // Notes and label chips are left out once a task is done, which cuts its block down to the
    // title.
    if (!task.done && task.notes && !text::isBlank(*task.notes))
        text.push_back(Text(text::trim(*task.notes)).font(boardFont(theme, 11.5)).opacity(0.55).lineLimit(1));
    std::vector<std::string> names = ctx.names(task.labels);
    if (!task.done && !names.empty())
        text.push_back(LabelChips(theme, names, chipLimit));
    // The block takes the spare width and its whole rectangle counts as its shape, so a double tap
    // beside a short title also starts the rename.
    View block = VStack(Spacing(3), HAlign::Leading, std::move(text))
                     .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()})
                     .contentShape([](Rect r) { return Path::rect(r); });
    if (ctx.live)
        block = block.onTapGesture(rename, 2);
    return block;
}

// The importance star: a button on a live board, a mark on a still one (shown only when important).
View star(const BoardContext& ctx, const BoardStore::Todo& task)
{
    const OverlayTheme& theme = ctx.theme;
    bool important = task.important;
    // The still mark is filled whatever the task says, so the caller has to leave it out for an
    // unimportant task.
    if (!ctx.live)
        return SymbolView("star.fill").font(Font::system(11, FontWeight::Semibold)).foreground(theme.accent).frame(18, 18);
    BoardStore* store = &ctx.board();
    return Button(SymbolView(important ? "star.fill" : "star")
                      .font(Font::system(11, FontWeight::Semibold))
                      .foreground(important ? theme.accent : theme.text.opacity(0.45))
                      .frame(18, 18)
                      .contentShape([](Rect r) { return Path::rect(r); }),
                  [store, id = task.id] { store->updateTodo(id, [](BoardStore::Todo& t) { t.important = !t.important; }); })
        .help(important ? localized("Not important") : localized("Important"))
        .accessibilityLabel(important ? localized("Not important") : localized("Important"));
}

// The task menu's button, shown while the pointer is over the row.
View menuSlot(const OverlayTheme& theme, std::function<std::vector<OvraMenuItem>()> menu)
{
    // The label's builder is called with the open state later on, so it keeps its own copy of the
    // text colour instead of a reference to the theme.
    return OvraMenuButton(theme, true, std::move(menu),
                          [text = theme.text](bool open) {
                              return SymbolView("ellipsis")
                                  .font(Font::system(11, FontWeight::Bold))
                                  .foreground(text.opacity(open ? 0.9 : 0.55))
                                  .frame(18, 18);
                          })
        .fixedSize();
}

// The parts in a line with the star and the menu's button, over the hover's background: what
// follows the pointer. A hover makes only this again; the parts, made outside it, stay as they are.
View pointerChrome(std::shared_ptr<const TaskRow> self, Views parts, bool editing,
                   std::function<std::vector<OvraMenuItem>()> menu)
{
    // The closure holds the row by shared pointer, because it runs again on later hovers and the
    // references taken from `self` below must still be valid then.
    return Component("TaskRowChrome", [self, parts = std::move(parts), editing, menu](Scope& s) {
        const BoardContext& ctx = self->ctx;
        const BoardStore::Todo& task = self->task;
        const OverlayTheme& theme = ctx.theme;
        auto hover = s.state(false);
        // A tick leaves the star and the menu's button alone: the menu reads the task as it is when
        // it opens.
        View shownStar = s.memo(std::tuple(self->context(), task.id, task.important), [&] { return star(ctx, task); });
        // The button needs a live board, the pointer over the row and a closed editor. The flag is
        // part of the memo's key, so the slot is made again when it flips.
        bool slotShown = ctx.live && *hover && !editing;
        View slot = s.memo(std::tuple(self->context(), task.id, slotShown),
                           [&] { return slotShown ? menuSlot(theme, menu) : EmptyView(); });
        // Copies the parts, since the closure needs them again for the next hover. On a live board
        // the star and the 18-point slot hold their place even when they show nothing, so the
        // title's width doesn't jump as the pointer comes and goes.
        Views line = parts;
        if (ctx.live)
            line.push_back(HStack(Spacing(4), VAlign::Center, {
                                      shownStar.opacity(task.important || *hover ? 1 : 0),
                                      slot.frame(18, 18),
                                  }));
        else if (task.important)
            line.push_back(shownStar);
        auto shape = [](Rect r) { return Path::roundedRect(r, 9, true); };
        // The tick's and the star's button style once for the row.
        return HStack(Spacing(10), VAlign::Center, std::move(line))
            .buttonStyle(ButtonStyle::plain())
            .padding(EdgeInsets{7, 6, 7, 4})
            .background(ShapeView(shape, *hover ? theme.text.opacity(0.06) : Color::clear()))
            .onHover([hover](bool h) {
                // Sets the state on a real change only, so a repeated report of the same value
                // asks for no rebuild.
                if (h != *hover)
                    hover.set(h);
            })
            .animation(ViewAnimation::easeOut(0.12), *hover);
    });
}

} // namespace

View TaskRow::body() const
{
    // Shared by the body and its menus: a row's context carries the theme and every label.
    auto self = std::make_shared<const TaskRow>(*this);
    // This state belongs to the component and not to the TaskRow, so an open editor and its text
    // aren't tied to one particular row object.
    return Component("TaskRow", [self](Scope& s) {
        const BoardContext& ctx = self->ctx;
        const BoardStore::Todo& task = self->task;
        const OverlayTheme& theme = ctx.theme;
        auto editing = s.state(false);
        auto title = s.state(std::string());
        auto renaming = s.state(false);
        const Lifetime& life = s.life();
        BoardStore* store = &ctx.board();
        std::string id = task.id;

        // The editor opens now (with the title as it is: a kept menu calls this from an earlier
        // build) and takes the focus on the next turn, once it is in the tree.
        auto rename = life.guard([editing, title, renaming, &life, self] {
            // The title goes in before the editor opens, so the field starts with the current text
            // rather than the last draft.
            title.set(self->now().task.title);
            editing.set(true);
            MainLoop::main().post(life.guard([renaming] { renaming.set(true); }));
        });
        // Saves first and closes the editor after, also when a blank title has deleted the task.
        // The text is read from the state at the time of the call.
        auto commit = [store, id, editing, title] {
            TaskRow::commit(*store, id, title.get());
            editing.set(false);
        };
        // Builds the entries afresh on each call from the stored task, so the wording of the
        // importance entry and the presence of "No date" fit the present state.
        auto menu = [self, rename] { return self->now().menuItems(rename); };

        Views parts{tick(theme, task, self->toggle),
                    titleBlock(*self, *editing, title, renaming, editing, rename, commit)};
        if (task.due)
            parts.push_back(DueChip::view(theme, *task.due, task.allDay, task.done));
        // The same menu is given out twice, to the button that appears on hover and to the wrapper
        // around the whole row.
        return BoardMenu(pointerChrome(self, std::move(parts), *editing, menu), ctx.live, theme, menu);
    });
}

} // namespace ovra
