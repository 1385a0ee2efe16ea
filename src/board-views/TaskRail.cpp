#include "board-views/TaskRail.h"

#include "board-views/BoardFont.h"
#include "board-views/BoardMetrics.h"
#include "board-views/DueChip.h"
#include "board-views/TaskListing.h"
#include "board-views/TaskRow.h"
#include "board/BoardCalendar.h"
#include "board/TaskParser.h"
#include "kit/OvraPicker.h"
#include "platform/Localized.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <numbers>
#include <string_view>
#include <tuple>
#include <utility>

namespace ovra {

namespace {

ViewAnimation listSpring() { return ViewAnimation::springy(Spring::withResponse(0.35, 0.85)); }

// One row of the rail's list: what it is and what it is made of.
struct RailEntry {
    enum class Kind { Section, Task, Empty, Completed, Done };
    Kind kind;
    const BoardStore::Todo* task = nullptr;
    std::size_t section = 0;
    bool operator==(const RailEntry&) const = default;
};

// What the last evaluation listed. Entries into the same tasks (which keep their ids and order
// while the list lives) name the ids they named then.
struct Listing {
    std::shared_ptr<const std::vector<BoardStore::Todo>> listedFrom;
    std::vector<RailEntry> listedEntries;
    std::vector<std::string> listedSections;
    std::shared_ptr<const std::vector<std::string>> listedIds;
    // Whether the list animates now; a kept row's tick reads it when clicked.
    std::shared_ptr<bool> animated = std::make_shared<bool>(false);
};

// The last listing any rail made, for a rail of another host (or a new one) listing the same
// rows of the same tasks: the store's one list of tasks, which the listing doesn't keep alive.
struct LastListing {
    std::weak_ptr<const std::vector<BoardStore::Todo>> from;
    std::vector<RailEntry> entries;
    std::vector<std::string> sections;
    std::shared_ptr<const std::vector<std::string>> ids;
};

LastListing& lastListing()
{
    static LastListing last; // views live on the main thread
    return last;
}

// The progress ring: a track and the arc of what is done.
View ring(const OverlayTheme& theme, double fraction)
{
    StrokeStyle track;
    track.width = 3;
    StrokeStyle arc = track;
    arc.cap = LineCap::Round;
    auto circle = [](Rect r) { return Path::ellipse(r); };
    return ZStack({
                      ShapeView(circle, Paint(), track, theme.text.opacity(0.14)),
                      ShapeView(circle, Paint(), arc, theme.accent).trim(0, fraction).rotationEffect(-std::numbers::pi / 2),
                  })
        .frame(20, 20)
        .padding(EdgeInsets{0, 5, 0, 1})
        .animation(ViewAnimation::springy(Spring::withResponse(0.5, 1.0)), fraction);
}

// One evaluation of the rail's list, shared by every row builder: the lists it shows and, by id,
// what each row is made of. Rows are made only as the lazy stack asks for them.
struct RailList {
    using Kind = RailEntry::Kind;
    using Entry = RailEntry;

    RailList(std::shared_ptr<const TaskRail> rail, TaskListing::Lists lists, std::shared_ptr<Listing> cache,
             State<std::set<std::string>> justDone, State<bool> showDone, Lifetime::Token token)
        : rail(std::move(rail)), ctx(this->rail->ctx), rowContext(this->rail, &this->rail->ctx),
          lists(std::move(lists)), cache(std::move(cache)),
          justDone(std::move(justDone)), showDone(std::move(showDone)), token(std::move(token))
    {
    }

    // The rail the list is of, which holds what the lists point into.
    std::shared_ptr<const TaskRail> rail;
    const BoardContext& ctx;
    // The context every row made here shares: the rail's own, which the rows keep alive.
    std::shared_ptr<const BoardContext> rowContext;
    const TaskListing::Lists lists;
    std::shared_ptr<Listing> cache;
    State<std::set<std::string>> justDone;
    State<bool> showDone;
    Lifetime::Token token;
    bool animated = false;
    bool reorder = false;
    bool filtered = false;
    bool expanded = false;
    // Every row in the order of the ids; looked up by id from where the last lookup ended, as the
    // lazy stack asks for its rows in order.
    std::vector<Entry> entries;
    std::vector<std::string> titles; // the sections' titles
    mutable std::size_t next = 0;

    // Lists every row and returns the ids in order: the very ids of the last evaluation when it
    // listed the same rows of the same tasks (a tick's row lingering in its place).
    std::shared_ptr<const std::vector<std::string>> index()
    {
        entries.reserve(lists.open.size() + lists.sections.size() + TaskRail::completedRows + 2);
        titles.reserve(lists.sections.size());
        for (std::size_t i = 0; i < lists.sections.size(); ++i) {
            const auto& [sectionTitle, sectionTasks] = lists.sections[i];
            titles.push_back(sectionTitle);
            if (!sectionTitle.empty())
                entries.push_back({Kind::Section, nullptr, i});
            for (const BoardStore::Todo* t : sectionTasks)
                entries.push_back({Kind::Task, t, i});
        }
        if (lists.open.empty())
            entries.push_back({Kind::Empty});
        if (!lists.done.empty()) {
            entries.push_back({Kind::Completed});
            if (expanded)
                for (std::size_t i = 0; i < std::min(TaskRail::completedRows, lists.done.size()); ++i)
                    entries.push_back({Kind::Done, lists.done[i]});
        }
        if (listsAsBefore())
            return cache->listedIds;
        LastListing& last = lastListing();
        if (!cache->listedIds && rail->source && last.ids && last.from.lock() == rail->source &&
            titles == last.sections && entries == last.entries)
            return last.ids;
        auto ids = std::make_shared<std::vector<std::string>>();
        ids->reserve(entries.size());
        // Listed from the same tasks, the entries the two lists share at their ends keep their ids
        // (a row moving down lists anew only what lies between).
        Ends ends;
        if (cache->listedIds && cache->listedFrom == rail->source)
            ends = sharedEnds(cache->listedEntries, cache->listedSections, entries, titles);
        const std::vector<std::string>* before = cache->listedIds.get();
        if (ends.head)
            ids->insert(ids->end(), before->begin(), before->begin() + std::ptrdiff_t(ends.head));
        for (std::size_t i = ends.head; i < entries.size() - ends.tail; ++i)
            ids->push_back(idOf(entries[i], titles));
        if (ends.tail)
            ids->insert(ids->end(), before->end() - std::ptrdiff_t(ends.tail), before->end());
        if (rail->source)
            last = {rail->source, entries, titles, ids};
        return ids;
    }

    // How many entries two listings of the same tasks share at their start and their end.
    struct Ends {
        std::size_t head = 0, tail = 0;
    };
    static Ends sharedEnds(const std::vector<Entry>& before, const std::vector<std::string>& beforeTitles,
                           const std::vector<Entry>& now, const std::vector<std::string>& nowTitles)
    {
        auto same = [&](const Entry& was, const Entry& is) { return sameEntry(was, beforeTitles, is, nowTitles); };
        Ends ends;
        while (ends.head < before.size() && ends.head < now.size() && same(before[ends.head], now[ends.head]))
            ++ends.head;
        while (ends.tail < before.size() - ends.head && ends.tail < now.size() - ends.head &&
               same(before[before.size() - 1 - ends.tail], now[now.size() - 1 - ends.tail]))
            ++ends.tail;
        return ends;
    }
    // Whether two entries of listings of the same tasks name the same row.
    static bool sameEntry(const Entry& was, const std::vector<std::string>& wasTitles, const Entry& is,
                          const std::vector<std::string>& isTitles)
    {
        return was.kind == is.kind && was.task == is.task &&
               (was.kind != Kind::Section || wasTitles[was.section] == isTitles[is.section]);
    }

    // Whether the rows are those the last evaluation listed: entries into the tasks listed then
    // (kept alive by the cache) name the ids they named then.
    bool listsAsBefore() const
    {
        return cache->listedIds && cache->listedFrom == rail->source && titles == cache->listedSections &&
               entries == cache->listedEntries;
    }

    // Whether `id` is the one index() gave the entry.
    bool names(const Entry& e, std::string_view id) const
    {
        auto is = [id](std::string_view prefix, std::string_view rest) {
            return id.size() == prefix.size() + rest.size() && id.starts_with(prefix) && id.substr(prefix.size()) == rest;
        };
        switch (e.kind) {
        case Kind::Section: return is("section:", lists.sections[e.section].first);
        case Kind::Task: return is("task:", e.task->id);
        case Kind::Done: return is("done:", e.task->id);
        case Kind::Empty: return id == "empty";
        case Kind::Completed: return id == "completed";
        }
        return false;
    }

    const Entry* find(std::string_view id) const
    {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            std::size_t i = (next + k) % entries.size();
            if (names(entries[i], id)) {
                next = i + 1;
                return &entries[i];
            }
        }
        return nullptr;
    }

    // The id index() gives an entry of a list with these section titles.
    static std::string idOf(const Entry& e, const std::vector<std::string>& titles)
    {
        switch (e.kind) {
        case Kind::Section: return "section:" + titles[e.section];
        case Kind::Task: return "task:" + e.task->id;
        case Kind::Done: return "done:" + e.task->id;
        case Kind::Empty: return "empty";
        case Kind::Completed: return "completed";
        }
        return {};
    }

    // Keeps what this evaluation listed, for the next one.
    void keepListing(const std::shared_ptr<const std::vector<std::string>>& listed) const
    {
        if (listsAsBefore())
            return; // nothing left the list (a tick's row lingering in its place)
        cache->listedFrom = rail->source;
        cache->listedIds = listed;
        cache->listedEntries = entries;
        cache->listedSections = titles;
    }

    View row(const std::string& id) const
    {
        const Entry* found = find(id);
        if (!found)
            return EmptyView();
        const Entry& e = *found;
        switch (e.kind) {
        case Kind::Section: {
            const auto& [sectionTitle, sectionTasks] = lists.sections[e.section];
            // A new count keeps the section's name.
            View name = sectionName(sectionTitle).equatable(std::tuple(ctx.lookKey, sectionTitle));
            return sectionHeader(name, sectionTasks.size()).equatable(std::tuple(ctx.lookKey, sectionTitle, sectionTasks.size()));
        }
        case Kind::Task:
        case Kind::Done:
            return taskRow(e.kind, *e.task);
        case Kind::Empty:
            return emptyState();
        case Kind::Completed:
            return completedHeader();
        }
        return EmptyView();
    }

    // A row is made again only when it draws otherwise (or its changes go elsewhere).
    View taskRow(Kind kind, const BoardStore::Todo& t) const
    {
        BoardStore* store = &ctx.board();
        if (kind == Kind::Task) {
            TaskRow made(rowContext, t, toggleOpen(t));
            Transition rowTransition = Transition::asymmetric(
                Transition::opacity().combined(Transition::move(Edge::Top)), Transition::opacity());
            View v = BoardReorder(made.body(), t.id, reorder,
                                  [store](const std::string& dragged, const std::string& target) {
                                      store->move(dragged, target);
                                  })
                         .transition(rowTransition);
            return v.equatable(std::pair(std::move(made), reorder));
        }
        TaskRow made(rowContext, t, [store, taskId = t.id] { store->toggle(taskId); });
        View v = made.body().transition(Transition::opacity());
        return v.equatable(std::pair(std::move(made), reorder));
    }

    // Ticking an open row lingers; ticking a lingering one makes it open again.
    std::function<void()> toggleOpen(const BoardStore::Todo& t) const
    {
        BoardStore* store = &ctx.board();
        return [store, justDone = justDone, animatedNow = cache->animated, id = t.id, done = t.done, token = token] {
            if (!token)
                return;
            if (done) {
                store->toggle(id);
                return;
            }
            bool animated = *animatedNow;
            auto lingering = *justDone;
            lingering.insert(id);
            if (animated)
                withAnimation(listSpring(), [&] { justDone.set(lingering); });
            else
                justDone.set(lingering);
            store->toggle(id);
            MainLoop::main()
                .after(std::chrono::duration_cast<Duration>(Seconds(TaskRail::lingerSeconds)),
                       [justDone, animated, id, token] {
                           if (!token || !justDone->contains(id))
                               return;
                           auto left = *justDone;
                           left.erase(id);
                           if (animated)
                               withAnimation(listSpring(), [&] { justDone.set(left); });
                           else
                               justDone.set(left);
                       })
                .release();
        };
    }

    View sectionName(const std::string& sectionTitle) const
    {
        const OverlayTheme& theme = ctx.theme;
        // The overdue title's red sits in its run.
        return sectionTitle == "Overdue"
                   ? Text(AttributedText().append(localized("Overdue"), {.fill = DueChip::overdueRed(theme)}))
                         .font(boardFont(theme, 11, FontWeight::Bold))
                         .textCase(TextCase::Upper)
                         .tracking(1)
                   : boardCaption(localized(sectionTitle), theme);
    }

    View sectionHeader(View name, std::size_t count) const
    {
        const OverlayTheme& theme = ctx.theme;
        return HStack(Spacing(6), VAlign::Center, {
                          name,
                          Text(std::to_string(count)).font(boardFont(theme, 10.5, FontWeight::Semibold)).opacity(0.35),
                      })
            .padding(EdgeInsets{10, 6, 2, 0})
            .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()});
    }

    View emptyState() const
    {
        const OverlayTheme& theme = ctx.theme;
        Views lines{
            SymbolView(filtered ? "magnifyingglass" : "checkmark.seal").font(Font::system(24)).foreground(theme.accent),
            Text(filtered ? localized("No tasks match") : localized("All clear"))
                .font(boardFont(theme, 14, FontWeight::Semibold)),
        };
        if (!filtered)
            lines.push_back(Text(localized("Add a task above. “tomorrow”, “fri” or “3pm” sets when."))
                                .font(boardFont(theme, 11.5))
                                .opacity(0.55)
                                .multilineAlignment(HAlign::Center));
        return VStack(Spacing(6), HAlign::Center, std::move(lines))
            .frame(Frame{.maxW = infinity})
            .padding(EdgeInsets{30, 8, 30, 8});
    }

    View completedHeader() const
    {
        const OverlayTheme& theme = ctx.theme;
        BoardStore* store = &ctx.board();
        State<bool> shown = showDone;
        View toggle = Button(HStack(Spacing(6), VAlign::Center, {
                                        SymbolView("chevron.right")
                                            .font(Font::system(10, FontWeight::Bold))
                                            .frame(18, std::nullopt)
                                            .rotationEffect(expanded ? std::numbers::pi / 2 : 0),
                                        boardCaption(localized("Completed"), theme),
                                        Text(std::to_string(lists.done.size()))
                                            .font(boardFont(theme, 10.5, FontWeight::Semibold))
                                            .opacity(0.35),
                                        Spacer(0),
                                    })
                                 .frame(std::nullopt, 22)
                                 .contentShape([](Rect r) { return Path::rect(r); }),
                             [shown] {
                                 bool next = !*shown;
                                 withAnimation(ViewAnimation::springy(Spring::withResponse(0.3, 1.0)),
                                               [&] { shown.set(next); });
                             })
                          .buttonStyle(ButtonStyle::plain());
        Views line{toggle};
        if (expanded)
            line.push_back(Button(Text(localized("Clear")).font(boardFont(theme, 11, FontWeight::Medium)).opacity(0.55),
                                  [store] { store->clearCompleted(); })
                               .buttonStyle(ButtonStyle::plain())
                               .padding(Edge::Trailing, 6));
        return HStack(Spacing(6), VAlign::Center, std::move(line)).padding(EdgeInsets{10, 2, 0, 0});
    }
};

// The quick add: the field (a placeholder when not live), the due date typed so far, and the
// sentence when the store refused the last task.
struct QuickAdd {
    bool live = false;
    BoardStore* store = nullptr;
    State<std::string> draft;
    State<bool> typing;
    State<std::optional<std::string>> refused;
    std::optional<std::string> label;
    TaskParser::Parsed typed;
    bool refusedNow = false;
};

Views quickAdd(const QuickAdd& q, const OverlayTheme& theme)
{
    auto add = [store = q.store, draft = q.draft, typing = q.typing, refused = q.refused, label = q.label] {
        TaskParser::Parsed parsed = TaskParser::parse(*draft, systemNow());
        if (parsed.title.empty())
            return;
        std::vector<std::string> labels;
        if (label)
            labels.push_back(*label);
        auto made = store->addTodo({.title = parsed.title, .due = parsed.due, .allDay = parsed.allDay,
                                    .important = parsed.important, .labels = labels});
        if (!made) {
            refused.set(*draft);
            typing.set(true);
            return;
        }
        draft.set(std::string());
        typing.set(true);
    };
    View field = EmptyView();
    if (q.live) {
        field = BoardPrompt(TextField(std::string(), q.draft.binding(), add)
                                .focused(q.typing.binding())
                                .frame(Frame{.maxW = infinity}),
                            localized("Add a task"), q.draft->empty(), theme, false)
                    .font(boardFont(theme, 14));
    } else {
        field = Text(localized("Add a task"))
                    .font(boardFont(theme, 14))
                    .opacity(0.5)
                    .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()});
    }
    View chip = q.typed.due ? DueChip::view(theme, *q.typed.due, q.typed.allDay, false)
                                .transition(Transition::scale().combined(Transition::opacity()))
                          : EmptyView();
    View adder = BoardField(HStack(Spacing(10), VAlign::Center, {
                                       SymbolView("plus")
                                           .font(Font::system(12, FontWeight::Bold))
                                           .foreground(theme.accent)
                                           .frame(18, std::nullopt),
                                       field,
                                       chip,
                                   })
                                .padding(EdgeInsets{0, 6, 0, 8})
                                .animation(ViewAnimation::easeOut(0.2), bool(q.typed.due)),
                            theme, *q.typing, "default", false)
                     .animation(ViewAnimation::easeOut(0.15), *q.typing);
    Views out{adder};
    if (q.refusedNow)
        out.push_back(Text(localized("That's the most tasks Ovra keeps."))
                          .font(boardFont(theme, 11.5))
                          .opacity(0.6)
                          .padding(Edge::Leading, 6));
    return out;
}

// The list: ids in order, each row made on demand from the shared list.
View listRows(const std::shared_ptr<RailList>& list, bool live)
{
    std::shared_ptr<const std::vector<std::string>> ids = list->index();
    list->keepListing(ids);
    View rows = EmptyView();
    if (live) {
        rows = LazyVStack(Spacing(2), ids, [list](const std::string& id) { return list->row(id); }, 40);
        if (list->animated) {
            std::vector<std::string> openIds;
            openIds.reserve(list->lists.open.size());
            for (const BoardStore::Todo* t : list->lists.open)
                openIds.push_back(t->id);
            rows = rows.animation(listSpring(), openIds);
        }
    } else {
        Views all;
        for (const auto& id : *ids)
            all.push_back(list->row(id).id(id));
        rows = VStack(Spacing(2), HAlign::Leading, std::move(all));
    }
    return rows.padding(Edge::Bottom, 8);
}

} // namespace

namespace {

BoardSort::TaskRefs refsTo(const std::vector<BoardStore::Todo>& tasks)
{
    BoardSort::TaskRefs out;
    out.reserve(tasks.size());
    for (const auto& t : tasks)
        out.push_back(&t);
    return out;
}

} // namespace

TaskRail::TaskRail(BoardContext ctx, std::vector<BoardStore::Todo> tasks, std::string title, bool filtered,
                   std::optional<std::string> label)
    : context_(std::make_shared<const BoardContext>(std::move(ctx))), ctx(*context_),
      source(std::make_shared<const std::vector<BoardStore::Todo>>(std::move(tasks))),
      tasks(std::make_shared<const BoardSort::TaskRefs>(refsTo(*source))), title(std::move(title)), filtered(filtered),
      label(std::move(label))
{
}

TaskRail::TaskRail(std::shared_ptr<const BoardContext> ctx, std::shared_ptr<const std::vector<BoardStore::Todo>> source,
                   BoardSort::TaskRefs tasks, std::string title, bool filtered, std::optional<std::string> label)
    : context_(std::move(ctx)), ctx(*context_), source(std::move(source)),
      tasks(std::make_shared<const BoardSort::TaskRefs>(std::move(tasks))), title(std::move(title)), filtered(filtered),
      label(std::move(label))
{
}

const std::vector<SortCase>& TaskRail::sortCases()
{
    static const std::vector<SortCase> cases{
        {std::string(rawValue(TaskSort::Smart)), localized("Smart"), "sparkles"},
        {std::string(rawValue(TaskSort::Due)), localized("Due date"), "calendar"},
        {std::string(rawValue(TaskSort::Alpha)), localized("A to Z"), "textformat"},
        {std::string(rawValue(TaskSort::Newest)), localized("Newest"), "clock"},
        {std::string(rawValue(TaskSort::Manual)), localized("My order"), "hand.draw"},
    };
    return cases;
}

TaskSort TaskRail::sortOf(const std::string& raw) { return taskSortFromSetting(raw); }

std::optional<std::string> TaskRail::detail(std::size_t open, std::size_t doneToday)
{
    std::size_t total = open + doneToday;
    if (total == 0)
        return std::nullopt;
    return localized("{} of {} done", std::to_string(doneToday), std::to_string(total));
}

double TaskRail::fraction(std::size_t open, std::size_t doneToday)
{
    std::size_t total = open + doneToday;
    return total == 0 ? 0 : double(doneToday) / double(total);
}

View TaskRail::body() const
{
    // Shared by the body and its row builder: the context carries the theme and every label.
    auto shared = std::make_shared<const TaskRail>(*this);
    return Component("TaskRail", [shared](Scope& s) {
        const TaskRail& self = *shared;
        const BoardContext& ctx = self.ctx;
        const OverlayTheme& theme = ctx.theme;
        BoardStore* store = &ctx.board();
        // A live board hands its rail back unchanged when only its tasks changed in place (a
        // tick): the rail reads them anew as the store changes.
        if (ctx.live)
            s.observe(observing(*store));

        // The stored order is read as it stands; an unknown one shows as smart and is left alone.
        auto sortRaw = s.state(Settings::standard().string(taskSortKey, "smart"));
        auto draft = s.state(std::string());
        auto typing = s.state(false);
        auto justDone = s.state(std::set<std::string>());
        auto showDone = s.state(false);
        // The text the store refused at its task limit: the field keeps it and says why until it changes.
        auto refused = s.state(std::optional<std::string>());
        auto cache = s.state(std::make_shared<Listing>());
        auto order = s.state(TaskListing::makeOrder());

        Binding<std::string> sortBinding{[sortRaw] { return *sortRaw; },
                                         [sortRaw](std::string raw) {
                                             Settings::standard().set(taskSortKey, raw);
                                             sortRaw.set(std::move(raw));
                                         }};
        TaskSort sort = sortOf(*sortRaw);
        BoardStore::Date now = systemNow();
        auto list = std::make_shared<RailList>(shared, TaskListing::lists(*self.tasks, sort, *justDone, now, order->get()),
                                               *cache, justDone, showDone, s.life().token());
        const TaskListing::Lists& l = list->lists;
        list->animated = l.open.size() <= animatedLimit;
        *list->cache->animated = list->animated;
        list->reorder = sort == TaskSort::Manual && ctx.live;
        list->filtered = self.filtered;
        list->expanded = *showDone;

        // A tick changes the header's counts and leaves the sort menu and the quick add alone.
        TaskParser::Parsed typed = TaskParser::parse(*draft, now);
        std::optional<std::string> counts = detail(l.open.size(), l.doneToday);
        double done = fraction(l.open.size(), l.doneToday);
        bool refusedNow = *refused && **refused == *draft;
        View sortButton = s.memo(std::tuple(ctx.lookKey, ctx.live, *sortRaw), [&] {
            return ctx.live ? SortButton(theme, sortBinding, sortCases(), 0) : EmptyView();
        });
        View header = s.memo(std::tuple(ctx.lookKey, ctx.live, self.title, counts, done, *sortRaw), [&] {
            return BoardHeader(theme, self.title, counts, ring(theme, done), sortButton);
        });
        Views top{header};
        Views adder = s.memo(std::tuple(ctx.lookKey, ctx.live, ctx.store, self.label, *draft, *typing, refusedNow,
                                        typed.due, typed.allDay),
                             [&] {
            return quickAdd({.live = ctx.live,
                             .store = store,
                             .draft = draft,
                             .typing = typing,
                             .refused = refused,
                             .label = self.label,
                             .typed = typed,
                             .refusedNow = refusedNow},
                            theme);
        });
        top.insert(top.end(), adder.begin(), adder.end());

        View rows = listRows(list, ctx.live);
        top.push_back(BoardScroll(ctx.live, rows));
        return VStack(Spacing(10), HAlign::Leading, std::move(top));
    });
}

} // namespace ovra
