#include "board-views/NotesArea.h"

#include "board-views/BoardFont.h"
#include "board-views/BoardMetrics.h"
#include "board-views/BoardMotion.h"
#include "board-views/BoardSnapshotHook.h"
#include "board-views/MasonryLayout.h"
#include "board-views/NoteCard.h"
#include "board-views/NoteCardBody.h"
#include "board-views/NoteSheet.h"
#include "board/BoardText.h"
#include "platform/Localized.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "platform/ToolRun.h"
#include "ui/views/ScrollView.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>

namespace ovra {

namespace {

constexpr double gridSpacing = 10;
constexpr double gridTop = 6;
constexpr double composerList = 34;

// One item of the notes grid: a card, or a caption, button or message across it. Its view is made
// the first time the grid builds it: most cards stand in at their height and never need one.
struct GridItem {
    std::string id;
    std::function<View()> make;
    bool isBreak = false;
    double estimate = 0;
    EquatableValue shows; // what a card shows, which its measured height stands for
    mutable std::optional<View> made;

    const View& view() const
    {
        if (!made)
            made = make();
        return *made;
    }
};

// What the cards of one build are made from, shared by the grid items that make them later.
struct CardMaker {
    BoardContext ctx;
    std::function<void(NoteSheetMode, BoardStore::Note)> open;
    std::function<View(View, const std::string&)> reportFrames;
    std::optional<std::string> editing;
    bool drag = false;

    View card(const BoardStore::Note& n, EquatableValue shows) const
    {
        // The sheet starts from the card's own note: the card is alive while it can be clicked.
        auto self = std::make_shared<std::weak_ptr<const NoteCard>>();
        auto made = std::make_shared<const NoteCard>(ctx, n, editing == n.id, [open = open, self] {
            if (auto card = self->lock())
                open(NoteSheetMode::edit(card->note.id), card->note);
        });
        *self = made;
        BoardStore* store = &ctx.board();
        return BoardReorder(reportFrames(NoteCard::body(made).equatable(std::move(shows)), NoteFrameKey(n.id)), n.id, drag,
                            [store](const std::string& dragged, const std::string& target) {
                                store->moveNote(dragged, target);
                            })
            .transition(Transition::opacity().combined(Transition::scale(0.92)))
            .id(n.id);
    }
};

// What a card shows, and where its changes go: while it is equal, the card built before is kept,
// and so is the height measured for it.
struct CardShows {
    std::shared_ptr<const CardMaker> maker;
    std::shared_ptr<const std::vector<BoardStore::Note>> notes; // which `note` points into
    const BoardStore::Note* note = nullptr;
    friend bool operator==(const CardShows& a, const CardShows& b)
    {
        const BoardContext &x = a.maker->ctx, &y = b.maker->ctx;
        return *a.note == *b.note && (a.maker->editing == a.note->id) == (b.maker->editing == b.note->id) &&
               x.store == y.store && x.live == y.live && x.lookKey == y.lookKey && x.tags == y.tags;
    }
};

// The grid of a live area: the items near the visible part of its scroll view are built, the
// others stand in at their height (measured, else estimated).
View lazyGrid(std::shared_ptr<const std::vector<GridItem>> items, std::shared_ptr<MasonryWindow> window)
{
    return Component("NotesGrid", [items, window](Scope& s) {
        auto range = s.state(window->range);
        const Lifetime& life = s.life();
        window->rebuild = life.guard([range](std::pair<std::size_t, std::size_t> wanted) {
            if (*range != wanted)
                range.set(wanted);
        });
        window->range = *range;
        window->ids.clear();
        window->shows.clear();
        window->built.clear();
        // Heights stand for what the items show now, and for items still listed.
        std::map<std::string, MasonryWindow::Measured> heights;
        Views children;
        children.reserve(items->size());
        for (std::size_t i = 0; i < items->size(); ++i) {
            const GridItem& item = (*items)[i];
            bool near = i >= range->first && i < range->second;
            window->ids.push_back(item.id);
            window->shows.push_back(item.shows);
            window->built.push_back(near || item.isBreak);
            auto known = window->heights.extract(item.id);
            if (known && known.mapped().shows == item.shows) {
                known.mapped().shows = item.shows; // what this build shows, not what an earlier one did
                heights.insert(std::move(known));
            }
            if (near || item.isBreak) {
                children.push_back(item.view());
                continue;
            }
            auto measured = heights.find(item.id);
            double height = measured != heights.end() ? measured->second.height : item.estimate;
            // A spacer of the height: no layer and one node, where most of a long grid stands in.
            children.push_back(Spacer(height));
        }
        window->heights = std::move(heights);
        return MasonryLayout::view(gridSpacing, std::move(children), window);
    });
}

// The frame a key reported, in the area: the composer's as it is, a card's from the grid's space
// moved by where the grid lies in the area.
std::optional<Rect> areaFrame(const std::map<std::string, Rect>& frames, const std::string& key)
{
    auto found = frames.find(key);
    if (found == frames.end())
        return std::nullopt;
    if (key == NoteFrameKey("composer"))
        return found->second;
    auto grid = frames.find(NoteFrameKey("grid"));
    if (grid == frames.end())
        return std::nullopt;
    Rect r = found->second;
    return Rect{r.x + grid->second.x, r.y + grid->second.y, r.width, r.height};
}

// The sheet that is open: its mode, the note it starts from, and a fresh token per opening.
struct OpenSheet {
    NoteSheetMode mode;
    BoardStore::Note start;
    std::string token;
    bool operator==(const OpenSheet&) const = default;
};

} // namespace

NotesArea::NotesArea(BoardContext ctx, std::vector<BoardStore::Note> notes, std::string title, BoardFilter filter,
                     Cards cards)
    : ctx(std::move(ctx)), notes(std::move(notes)), title(std::move(title)), filter(std::move(filter)), cards(cards)
{
}

double NotesArea::estimatedHeight(const BoardStore::Note& note, bool labelled)
{
    // A little under what the content takes in a column (32 characters a line, as the preview's
    // budget counts), so the cards first built around the view cover it and need no second round.
    constexpr double padding = 24, rowGap = 7, titleLine = 17, itemLine = 15, itemGap = 5, bodyLine = 16, groupGap = 3,
                     chips = 17;
    constexpr int lineCharacters = 32;
    double h = padding;
    int rows = 0;
    if (!note.title.empty()) {
        h += titleLine;
        ++rows;
    }
    if (note.items && !note.items->empty()) {
        std::size_t shown = std::min(note.items->size(), NoteCardBody::shownItems);
        h += itemLine * double(shown) + itemGap * double(shown - 1);
        ++rows;
    } else if (!note.items && !note.body.empty()) {
        // Every build of the area estimates every note: the lines of a body are counted once.
        struct BodyLines {
            int lines = 0;
            std::size_t groups = 0;
        };
        thread_local std::unordered_map<std::string, BodyLines> counted;
        auto found = counted.find(note.body);
        if (found == counted.end()) {
            constexpr std::size_t keptBodies = 1024;
            if (counted.size() >= keptBodies)
                counted.clear();
            std::vector<NoteMarkdown::CardGroup> groups = NoteMarkdown::cardGroups(note.body, NoteRichText::budget);
            BodyLines b{0, groups.size()};
            for (const auto& g : groups) {
                int need = 0;
                for (const auto& block : g.blocks)
                    need += std::max(1, (int(text::characterCount(block.text())) + lineCharacters - 1) / lineCharacters);
                b.lines += std::clamp(need, 1, std::max(1, g.lines));
            }
            found = counted.emplace(note.body, b).first;
        }
        h += bodyLine * found->second.lines + groupGap * double(std::max<std::size_t>(found->second.groups, 1) - 1);
        ++rows;
    }
    if (labelled) {
        h += chips;
        ++rows;
    }
    return h + rowGap * std::max(0, rows - 1);
}

const std::vector<SortCase>& NotesArea::sortCases()
{
    static const std::vector<SortCase> cases{
        {std::string(rawValue(NoteSort::Recent)), localized("Last edited"), "clock"},
        {std::string(rawValue(NoteSort::Alpha)), localized("A to Z"), "textformat"},
        {std::string(rawValue(NoteSort::Color)), localized("Colour"), "paintpalette"},
        {std::string(rawValue(NoteSort::Manual)), localized("My order"), "hand.draw"},
    };
    return cases;
}

BoardSort::NoteRefs NotesArea::ordered(const std::vector<BoardStore::Note>& notes, const std::string& sortRaw,
                                       const std::optional<std::vector<std::string>>& held)
{
    NoteSort sort = noteSortFromSetting(sortRaw);
    BoardSort::NoteRefs list = BoardSort::noteRefs(notes, sort);
    if (!held || sort == NoteSort::Manual)
        return list;
    std::unordered_map<std::string, long> place;
    for (std::size_t i = 0; i < held->size(); ++i)
        place.try_emplace((*held)[i], long(i));
    auto rank = [&](const BoardStore::Note* n) {
        auto found = place.find(n->id);
        return found == place.end() ? -1L : found->second;
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const BoardStore::Note* a, const BoardStore::Note* b) { return rank(a) < rank(b); });
    return list;
}

NotesArea::Shown NotesArea::shown(const BoardSort::NoteRefs& all, bool showAll)
{
    Shown out;
    out.total = all.size();
    std::size_t room = showAll ? all.size() : std::min(all.size(), shownLimit);
    for (const BoardStore::Note* n : all)
        if (n->pinned && out.pinned.size() < room)
            out.pinned.push_back(n);
    for (const BoardStore::Note* n : all)
        if (!n->pinned && out.pinned.size() + out.others.size() < room)
            out.others.push_back(n);
    return out;
}

std::optional<ViewAnimation> NotesArea::glide(std::size_t count, bool reduceMotion)
{
    if (count > animatedLimit || reduceMotion)
        return std::nullopt;
    return BoardMotion::reflow();
}

BoardStore::Note NotesArea::blank(bool checklist, const std::optional<std::string>& label)
{
    BoardStore::Note n;
    n.id = "new";
    if (checklist)
        n.items = std::vector<BoardStore::ChecklistItem>{};
    if (label)
        n.labels = {*label};
    return n;
}

NotesArea::EmptyState NotesArea::emptyState(const BoardFilter& filter)
{
    bool filtering = !text::trim(filter.query).empty() || filter.label || filter.color || filter.kind;
    if (filtering)
        return {"magnifyingglass", localized("No notes match")};
    if (filter.archived)
        return {"archivebox", localized("Notes you archive appear here")};
    return {"lightbulb", localized("Notes you add appear here")};
}

View NotesArea::empty(const OverlayTheme& theme, const BoardFilter& filter)
{
    EmptyState e = emptyState(filter);
    return VStack(Spacing(6), HAlign::Center, {
                      SymbolView(e.symbol).font(Font::system(24)).foreground(theme.accent),
                      Text(e.message).font(boardFont(theme, 13)).opacity(0.6).multilineAlignment(HAlign::Center),
                  })
        .frame(Frame{.maxW = infinity})
        .padding(Edge::Vertical, 40);
}

View ComposerFieldLabel(const OverlayTheme& theme)
{
    return HStack(Spacing(8), VAlign::Center, {
                      Text(localized("Take a note…")).font(boardFont(theme, 14)).opacity(0.5).lineLimit(1),
                      Spacer(),
                      SymbolView("checklist").font(Font::system(13, FontWeight::Semibold)).opacity(0.6).frame(26, 26),
                  })
        .padding(Edge::Leading, 12)
        .frame(std::nullopt, 36)
        .allowsHitTesting(false);
}

View ComposerField(const OverlayTheme& theme, bool hidden, std::function<void(bool)> open)
{
    return Component("ComposerField", [theme, hidden, open](Scope& s) {
        auto hover = s.state(false);
        auto fill = [](Rect r) { return Path::rect(r); };
        View list = Button(Rectangle(Color::clear()).frame(composerList, 36).contentShape(fill), [open] { open(true); })
                        .buttonStyle(ButtonStyle::plain())
                        .help(localized("New list"))
                        .accessibilityLabel(localized("New list"));
        View note = Button(Rectangle(Color::clear()).contentShape(fill), [open] { open(false); })
                        .buttonStyle(ButtonStyle::plain())
                        .accessibilityLabel(localized("Take a note…"));
        View row = ComposerFieldLabel(theme).overlay(list, Alignment::trailing()).background(note);
        return BoardField(row, theme, *hover, "default", false)
            .onHover([hover](bool h) {
                if (h != *hover)
                    hover.set(h);
            })
            .animation(ViewAnimation::easeOut(0.15), *hover)
            .opacity(hidden ? 0 : 1)
            .framePreference(NoteFrameKey("composer"), CoordinateSpace::named(NotesAreaSpace));
    });
}

// One copy of the notes, shared by the body's closures.
View NotesArea::body() const& { return body(std::make_shared<const NotesArea>(*this)); }

View NotesArea::body() && { return body(std::make_shared<const NotesArea>(std::move(*this))); }

View NotesArea::body(std::shared_ptr<const NotesArea> shared)
{
    return Component("NotesArea", [shared](Scope& s) {
        const NotesArea& self = *shared;
        const BoardContext& ctx = self.ctx;
        const OverlayTheme& theme = ctx.theme;
        const Lifetime& life = s.life();

        // An unknown stored order reads as "Last edited" and is left as it is.
        auto sortRaw = s.state(Settings::standard().string(noteSortKey, "recent"));
        auto sheet = s.state(std::optional<OpenSheet>());
        // The notes as they were when a sheet opened; none while no sheet is open.
        auto frozen = s.state(std::shared_ptr<const std::vector<BoardStore::Note>>());
        auto held = s.state(std::optional<std::vector<std::string>>());
        auto showAll = s.state(false);
        auto scroll = s.state(std::make_shared<ScrollController>());
        auto window = s.state(std::make_shared<MasonryWindow>());
        // The last frame each card (and the composer) reported, by frame key.
        auto frames = s.state(std::make_shared<std::map<std::string, Rect>>());
        auto sourceFrame = s.state(std::optional<Rect>());
        std::shared_ptr<std::map<std::string, Rect>> frameMap = *frames;
        std::optional<std::string> openKey;
        if (*sheet)
            openKey = NoteFrameKey((*sheet)->mode.kind == NoteSheetMode::Kind::New ? "composer" : (*sheet)->mode.id);
        // A reader is copied for every frame it reports: it holds one pointer.
        struct FrameReport {
            decltype(frameMap) frames;
            std::optional<std::string> openKey;
            decltype(sourceFrame) source;
            std::string key;
        };
        auto reportFrames = [frameMap, openKey, sourceFrame](View v, const std::string& key) {
            auto report = std::make_shared<const FrameReport>(FrameReport{frameMap, openKey, sourceFrame, key});
            return v.onPreferenceChange(key, [report](const std::vector<std::any>& values) {
                if (values.empty())
                    return;
                auto r = std::any_cast<Rect>(&values.back());
                if (!r)
                    return;
                (*report->frames)[report->key] = *r;
                // The open card's frame in the area moves with it and with the grid.
                bool moved = report->openKey == report->key ||
                             (report->key == NoteFrameKey("grid") && report->openKey != NoteFrameKey("composer"));
                if (!report->openKey || !moved)
                    return;
                auto now = areaFrame(*report->frames, *report->openKey);
                if (now && *report->source != *now)
                    report->source.set(*now);
            });
        };
        auto hooks = s.state(std::shared_ptr<Subscription>());
        auto lastFilter = s.state(self.filter);
        bool reduce = BoardMotion::reduceMotion(s);

        Binding<std::string> sortBinding{[sortRaw] { return *sortRaw; },
                                         [sortRaw](std::string raw) {
                                             Settings::standard().set(noteSortKey, raw);
                                             sortRaw.set(std::move(raw));
                                         }};

        // A changed filter drops an open sheet at once, without its closing motion.
        if (!(*lastFilter == self.filter)) {
            lastFilter.set(self.filter);
            if (*sheet) {
                sheet.set(std::nullopt);
                frozen.set(nullptr);
            }
        }

        bool live = ctx.live;
        // The grid's items, made later, point into these notes and keep them.
        std::shared_ptr<const std::vector<BoardStore::Note>> noteList =
            *frozen ? *frozen : std::shared_ptr<const std::vector<BoardStore::Note>>(shared, &self.notes);
        auto all = std::make_shared<const BoardSort::NoteRefs>(ordered(*noteList, *sortRaw, *held));
        const Shown sh = shown(*all, *showAll);
        bool drag = live && noteSortFromSetting(*sortRaw) == NoteSort::Manual && !self.filter.archived;
        std::optional<std::string> editing;
        if (*sheet && (*sheet)->mode.kind == NoteSheetMode::Kind::Edit)
            editing = (*sheet)->mode.id;

        // The area as last given, for actions that outlive this build.
        auto latest = s.state(std::make_shared<std::shared_ptr<const NotesArea>>());
        std::shared_ptr<std::shared_ptr<const NotesArea>> current = *latest;
        *current = shared;
        auto open = [live, sheet, frozen, current, frameMap, sourceFrame](NoteSheetMode mode, BoardStore::Note start) {
            if (!live || *sheet)
                return;
            sourceFrame.set(areaFrame(*frameMap, NoteFrameKey(mode.kind == NoteSheetMode::Kind::New ? "composer" : mode.id)));
            frozen.set(std::make_shared<const std::vector<BoardStore::Note>>((*current)->notes));
            sheet.set(OpenSheet{std::move(mode), std::move(start), BoardStore::newId()});
        };

        // Tool runs open notes on request.
        if (isToolRun() && !*hooks) {
            auto sub = std::make_shared<Subscription>(BoardSnapshotHook::requests().connect(
                life.guard([open, current](const std::optional<std::string>& id) {
                    if (!id)
                        return;
                    for (const auto& n : (*current)->notes)
                        if (n.id == *id) {
                            open(NoteSheetMode::edit(n.id), n);
                            return;
                        }
                })));
            hooks.set(sub);
        }

        // Header.
        std::optional<std::string> detail;
        if (sh.total > 0)
            detail = std::to_string(sh.total);
        View trailing = live ? SortButton(theme, sortBinding, sortCases(), 0) : EmptyView();
        Views column{BoardHeader(theme, self.filter.archived ? localized("Archived") : self.title, detail, EmptyView(), trailing)};

        // Composer.
        if (!self.filter.archived) {
            bool newOpen = *sheet && (*sheet)->mode.kind == NoteSheetMode::Kind::New;
            std::optional<std::string> label = self.filter.label;
            column.push_back(reportFrames(ComposerField(theme, newOpen, [open, label](bool checklist) {
                                              open(NoteSheetMode::fresh(checklist), blank(checklist, label));
                                          }).allowsHitTesting(live),
                                          NoteFrameKey("composer")));
        }

        // Grid.
        auto maker = std::make_shared<const CardMaker>(
            CardMaker{.ctx = ctx, .open = open, .reportFrames = reportFrames, .editing = editing, .drag = drag,
                      });
        auto items = std::make_shared<std::vector<GridItem>>();
        std::vector<std::string> keys;
        auto addCard = [&](const BoardStore::Note& n) {
            auto shows = EquatableValue::of(CardShows{maker, noteList, &n});
            items->push_back({n.id, [maker, note = &n, shows] { return maker->card(*note, shows); }, false,
                              estimatedHeight(n, !ctx.names(n.labels).empty()), shows});
        };
        auto addBreak = [&](std::string id, View v) {
            items->push_back({id, [v = masonryBreak(std::move(v)).id(id)] { return v; }, true, 0});
        };
        if (!sh.pinned.empty()) {
            addBreak("caption-pinned", boardCaption(localized("Pinned"), theme).padding(Edge::Leading, 2));
            for (const BoardStore::Note* n : sh.pinned) {
                addCard(*n);
                keys.push_back(n->id + "*");
            }
            if (!sh.others.empty())
                addBreak("caption-others", boardCaption(localized("Others"), theme).padding(EdgeInsets{4, 2, 0, 0}));
        }
        for (const BoardStore::Note* n : sh.others) {
            addCard(*n);
            keys.push_back(n->id);
        }
        if (sh.count() < sh.total) {
            std::size_t more = sh.total - sh.count();
            View label = Text(localized("Show {} more", std::to_string(more)))
                             .font(boardFont(theme, 12, FontWeight::Semibold))
                             .opacity(0.75)
                             .frame(Frame{.maxW = infinity, .minH = 32, .maxH = 32})
                             .background(ShapeView([](Rect r) { return Path::roundedRect(r, 9, true); }, theme.text.opacity(0.07)))
                             .contentShape([](Rect r) { return Path::rect(r); });
            addBreak("show-more", Button(label, [showAll] { showAll.set(true); }).buttonStyle(ButtonStyle::plain()));
        }
        if (sh.count() == 0)
            items->push_back({"empty", [v = empty(theme, self.filter).id("empty")] { return v; }, false, 0});

        std::size_t count = sh.count();
        View masonry = EmptyView();
        if (live && self.cards == Cards::NearView) {
            (*window)->scroll = *scroll;
            (*window)->origin = gridTop;
            masonry = lazyGrid(items, *window);
        } else {
            Views all;
            for (const auto& item : *items)
                all.push_back(item.view());
            masonry = MasonryLayout::view(gridSpacing, std::move(all));
        }
        // Cards measure their frames in the grid's own space, which a scroll doesn't change; the
        // grid reports where that space lies in the area.
        masonry = reportFrames(masonry.coordinateSpace(NotesGridSpace)
                                   .framePreference(NoteFrameKey("grid"), CoordinateSpace::named(NotesAreaSpace)),
                               NoteFrameKey("grid"));
        View grid = VStack(Spacing(0), HAlign::Leading, {masonry}).padding(EdgeInsets{gridTop, 8, 14, 8});
        if (live)
            grid = grid.onHover([held, noteList, all, count, reduce](bool inside) {
                if (inside) {
                    if (*held)
                        return;
                    // The hold keeps every note's place, those past the cap too: held ids alone
                    // would put the notes not shown ahead of the shown ones, as notes that came
                    // meanwhile.
                    std::vector<std::string> ids;
                    ids.reserve(all->size());
                    for (const BoardStore::Note* n : *all)
                        ids.push_back(n->id);
                    held.set(std::move(ids));
                    return;
                }
                if (!*held)
                    return;
                if (auto a = glide(count, reduce))
                    withAnimation(*a, [&] { held.set(std::nullopt); });
                else
                    held.set(std::nullopt);
            });
        std::shared_ptr<ScrollController> controller = *scroll;
        std::weak_ptr<MasonryWindow> watched = *window;
        controller->onOffsetChange = [watched](Point) {
            if (auto w = watched.lock())
                w->follow();
        };
        column.push_back(BoardScroll(live, grid, controller).padding(EdgeInsets{-gridTop, -8, 0, -8}));

        View area = VStack(Spacing(10), HAlign::Leading, std::move(column));
        if (auto a = glide(count, reduce))
            area = area.animation(*a, keys);

        // The sheet layer over the whole area, growing out of the frame its card reported.
        if (*sheet && live) {
            OpenSheet open = **sheet;
            std::optional<Rect> source = *sourceFrame;
            BoardContext sheetCtx = ctx;
            area = area.overlay(GeometryReader([sheetCtx, open, source, frozen, sheet, sourceFrame](Size size) {
                                    return NoteSheet(sheetCtx, open.mode, open.start, source, size,
                                                     [frozen] { frozen.set(nullptr); },
                                                     [sheet, sourceFrame] {
                                                         sheet.set(std::nullopt);
                                                         sourceFrame.set(std::nullopt);
                                                     })
                                        .body()
                                        .id(open.token);
                                }),
                                Alignment::topLeading());
        }

        // A snapshot run may ask for a sheet as soon as the area is on screen.
        if (isToolRun())
            area = area.onAppear(life.guard([open, current] {
                auto& wanted = BoardSnapshotHook::open();
                if (!wanted)
                    return;
                if (*wanted == "composer") {
                    open(NoteSheetMode::fresh(false), blank(false, std::nullopt));
                    return;
                }
                for (const auto& n : (*current)->notes)
                    if (n.id == *wanted)
                        open(NoteSheetMode::edit(n.id), n);
            }));
        return area.coordinateSpace(NotesAreaSpace);
    });
}

} // namespace ovra
