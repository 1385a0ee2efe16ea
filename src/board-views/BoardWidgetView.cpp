#include "board-views/BoardWidgetView.h"

#include "board-views/BoardContext.h"
#include "board-views/BoardFont.h"
#include "board-views/NotesArea.h"
#include "board-views/TaskRail.h"
#include "board/BoardText.h"
#include "board/TaskSearch.h"
#include "platform/Localized.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>

namespace ovra {

namespace {

constexpr double noBoxRail = 300, noBoxNotes = 424;
constexpr double railShare = 0.38, railMin = 240, railMax = 340;
constexpr double dividerColumn = 33, notesMin = 180;

std::string colorKey(const Color& c)
{
    auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char out[10];
    std::snprintf(out, sizeof out, "#%02X%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
    return out;
}

// The board's labels in the order they are offered, as last sorted, and the records they came from.
struct TagOrder {
    std::shared_ptr<const std::vector<BoardStore::Tag>> records;
    std::shared_ptr<const std::vector<BoardStore::Tag>> offered;
    std::uint64_t version = 0; // bumped as `offered` changes

    // The labels as any widget last sorted them, which a widget of another host (or a new one)
    // reading the same records takes instead of sorting them again.
    static TagOrder& lastSorted()
    {
        static TagOrder last; // views live on the main thread
        return last;
    }
    void take(const BoardStore::Stored& source)
    {
        TagOrder& last = lastSorted();
        if (!last.records || !(*last.records == source.labels)) {
            last.records = std::make_shared<const std::vector<BoardStore::Tag>>(source.labels);
            last.offered = std::make_shared<const std::vector<BoardStore::Tag>>(BoardStore::tags(source));
        }
        records = last.records;
        offered = last.offered;
        ++version;
    }
};

// The context as last made, and the version of the labels it carries: an evaluation that changes
// neither the theme nor the labels (a tick) hands the same one down, which rows made for it know.
struct KeptContext {
    std::shared_ptr<const BoardContext> ctx;
    std::uint64_t tags = 0;
};

// What the rail's column is made of: a live rail watches the store itself, so a tick, which
// changes its tasks in place, leaves this as it was and the column is kept.
struct RailKey {
    std::shared_ptr<const BoardContext> ctx;
    std::shared_ptr<const std::vector<BoardStore::Todo>> source;
    BoardSort::TaskRefs tasks;
    std::string title;
    bool filtered = false;
    std::optional<std::string> label;
    double width = 0;
    bool operator==(const RailKey&) const = default;
};

// What the whole body is made of, where it is kept: a body that isn't kept equals none.
struct BodyKey {
    bool kept = false;
    std::shared_ptr<const ViewImpl> bar;
    std::optional<RailKey> rail;
    std::optional<std::string> pending;
    friend bool operator==(const BodyKey& a, const BodyKey& b)
    {
        return a.kept && b.kept && a.bar == b.bar && a.rail == b.rail && a.pending == b.pending;
    }
};

} // namespace

BoardWidgetView::BoardWidgetView(OverlayTheme theme, std::string look, std::optional<std::string> label, bool live,
                                 std::optional<Size> box, BoardStore& store)
    : theme(std::move(theme)), look(std::move(look)), label(std::move(label)), live(live), box(box), store(store)
{
}

BoardWidgetView::Widths BoardWidgetView::widths(const std::string& look, std::optional<Size> box)
{
    if (!box)
        return {noBoxRail, noBoxNotes};
    if (look == "tasks")
        return {box->width, 0};
    if (look == "notes")
        return {0, box->width};
    double rail = box->width * railShare;
    if (!(rail > railMin))
        rail = railMin;
    if (rail > railMax)
        rail = railMax;
    double notes = box->width - rail - dividerColumn;
    if (!(notes >= notesMin))
        notes = notesMin;
    return {rail, notes};
}

std::string BoardWidgetView::lookKey(const OverlayTheme& theme)
{
    // Every new context and filter bar asks it of the same theme: the last key is kept with what it read.
    struct Made {
        std::string id;
        Color text, accent, accentText;
        std::optional<std::string> fontFace;
        FontDesign font = FontDesign::Default;
        std::string key;
        bool of(const OverlayTheme& t) const
        {
            return id == t.id && text == t.text && accent == t.accent && accentText == t.accentText &&
                   fontFace == t.fontFace && font == t.font;
        }
    };
    static std::optional<Made> last; // views live on the main thread
    if (last && last->of(theme))
        return last->key;
    std::string key = theme.id + "|" + colorKey(theme.text) + "|" + colorKey(theme.accent) + "|" +
                      colorKey(theme.accentText) + "|" + theme.fontFace.value_or("") + "|" +
                      std::to_string(int(theme.font));
    last = Made{theme.id, theme.text, theme.accent, theme.accentText, theme.fontFace, theme.font, key};
    return key;
}

BoardFilter BoardWidgetView::effective(const BoardFilter& filter, const std::vector<BoardStore::Tag>& tags)
{
    BoardFilter out = filter;
    if (out.label && std::none_of(tags.begin(), tags.end(), [&](const BoardStore::Tag& t) { return t.id == *out.label; }))
        out.label.reset();
    return out;
}

std::vector<BoardStore::Todo> BoardWidgetView::visibleTasks(const BoardStore::Stored& board, const BoardFilter& effective)
{
    std::string query = text::lower(text::trim(effective.query));
    std::vector<BoardStore::Todo> out;
    for (const auto& t : board.tasks) {
        if (t.deleted)
            continue;
        if (effective.label && std::find(t.labels.begin(), t.labels.end(), *effective.label) == t.labels.end())
            continue;
        if (!query.empty() && text::lower(t.title).find(query) == std::string::npos &&
            text::lower(t.notes.value_or("")).find(query) == std::string::npos)
            continue;
        out.push_back(t);
    }
    return out;
}

std::vector<BoardStore::Note> BoardWidgetView::visibleNotes(const BoardStore::Stored& board, const BoardFilter& effective)
{
    std::vector<BoardStore::Note> out;
    for (const auto& n : board.notes)
        if (!n.deleted && effective.matches(n))
            out.push_back(n);
    return out;
}

bool BoardWidgetView::filtersTasks(const BoardFilter& effective)
{
    return !text::trim(effective.query).empty() || effective.label.has_value();
}

View BoardWidgetView::body() const
{
    BoardWidgetView self = *this;
    return Component("BoardWidgetView", [self](Scope& s) {
        if (self.live)
            s.observe(observing(self.store));
        auto filter = s.state(BoardFilter{});
        auto editingLabels = s.state(false);
        auto searching = s.state(false);
        auto search = s.state(std::make_shared<TaskSearch>());
        auto tagOrder = s.state(std::make_shared<TagOrder>());
        auto keptContext = s.state(std::make_shared<KeptContext>());

        const BoardStore::Stored& source = self.live ? self.store.stored() : BoardStore::sample();
        // Most changes leave the labels alone (a tick, a new title): they are sorted again only as they change.
        TagOrder& order = **tagOrder;
        if (!order.records || !(*order.records == source.labels))
            order.take(source);
        const std::vector<BoardStore::Tag>& tags = *order.offered;
        BoardFilter shown = effective(*filter, tags);
        Widths w = widths(self.look, self.box);

        // Shared by the rail and its rows (it carries the theme and every label).
        KeptContext& kept = **keptContext;
        if (!kept.ctx || kept.tags != order.version || kept.ctx->live != self.live || kept.ctx->store != &self.store ||
            !(kept.ctx->theme == self.theme)) {
            kept.ctx = std::make_shared<const BoardContext>(BoardContext{.theme = self.theme,
                                                                         .lookKey = lookKey(self.theme),
                                                                         .live = self.live,
                                                                         .tags = tags,
                                                                         .manageLabels = [editingLabels] { editingLabels.set(true); },
                                                                         .store = &self.store});
            kept.tags = order.version;
        }
        std::shared_ptr<const BoardContext> ctx = kept.ctx;

        Views columns;
        std::optional<RailKey> railKey;
        if (self.look != "notes") {
            // The sample board never changes; the store's tasks are searched again only as it changes.
            std::shared_ptr<TaskSearch> finder = self.live ? *search : std::make_shared<TaskSearch>();
            // Every host of the board searches the store's one list of its tasks, which a tick changes in place.
            TaskSearch::SharedLive sharedLive;
            if (self.live)
                sharedLive = [store = &self.store] { return store->liveTodos(); };
            const BoardSort::TaskRefs& found =
                finder->matching(source, self.live ? self.store.version() : 0, shown, {}, sharedLive);
            railKey = RailKey{ctx, finder->live(), found, self.label.value_or(localized("Tasks")), filtersTasks(shown),
                              shown.label, w.rail};
            columns.push_back(TaskRail(ctx, railKey->source, found, railKey->title, railKey->filtered, railKey->label)
                                  .body()
                                  .frame(w.rail, std::nullopt, Alignment::topLeading())
                                  .equatable(*railKey));
        }
        if (self.look == "full")
            columns.push_back(Rectangle(self.theme.text.opacity(0.1)).frame(1, std::nullopt).padding(Edge::Horizontal, 16));
        if (self.look != "tasks")
            columns.push_back(NotesArea(*ctx, visibleNotes(source, shown),
                                        self.look == "notes" && self.label ? *self.label : localized("Notes"), shown)
                                  .body()
                                  .frame(w.notes, std::nullopt, Alignment::topLeading()));

        // The bar is made again only for a new filter, labels, look or focus.
        View bar = s.memo(std::tuple(shown, order.version, ctx->lookKey, self.look, self.live, self.box, *searching,
                                     *editingLabels),
                          [&] {
                              return self.filterBar(shown, tags, filter.binding(), searching.binding(),
                                                    editingLabels.binding());
                          });
        std::optional<std::string> pending;
        if (self.live && self.store.lastUndo())
            pending = self.store.lastUndo()->message;
        // Beyond the bar and the rail, the body reads the look, box and theme (which the bar's key
        // holds) and the pending undo's message; with the notes beside the rail it is made again.
        BodyKey key{self.live && self.look == "tasks", bar.ptr(), railKey, pending};
        return s.memo(key, [&] {
            View stack = VStack(Spacing(10), HAlign::Leading, {
                                    HStack(Spacing(8), VAlign::Center, {bar}).frame(std::nullopt, 28),
                                    HStack(Spacing(0), VAlign::Top, std::move(columns)),
                                })
                             .multilineAlignment(HAlign::Leading)
                             .foreground(self.theme.text)
                             .frame(self.box ? std::optional<double>(self.box->width) : std::nullopt,
                                    self.box ? self.box->height : noBoxHeight, Alignment::topLeading());
            return stack.overlay(self.undoBar(), Alignment::bottom())
                .animation(ViewAnimation::easeOut(0.2), pending.value_or(std::string(1, '\0')))
                .allowsHitTesting(self.live);
        });
    });
}

View BoardWidgetView::undoBar() const
{
    if (!live || !store.lastUndo())
        return EmptyView();
    BoardStore* s = &store;
    auto plain = ButtonStyle::plain();
    return HStack(Spacing(12), VAlign::Center, {
                      Text(store.lastUndo()->message).font(boardFont(theme, 12.5, FontWeight::Medium)).lineLimit(1),
                      Button(Text(localized("Undo")).font(boardFont(theme, 12.5, FontWeight::Bold)), [s] { s->undo(); })
                          .buttonStyle(plain),
                      Button(SymbolView("xmark")
                                 .font(Font::system(9, FontWeight::Heavy))
                                 .opacity(0.7)
                                 .frame(18, 18)
                                 .contentShape([](Rect r) { return Path::rect(r); }),
                             [s] { s->dismissUndo(); })
                          .buttonStyle(plain)
                          .help(localized("Dismiss"))
                          .accessibilityLabel(localized("Dismiss")),
                  })
        .padding(EdgeInsets{0, 14, 0, 8})
        .frame(std::nullopt, 32)
        .foreground(theme.accentText)
        .background(Capsule(theme.accent))
        .padding(Edge::Bottom, 4)
        .transition(Transition::opacity());
}

} // namespace ovra
