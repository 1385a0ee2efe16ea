// The filter bar of the board widget: search field, chip row and the filter menu.

#include "board-views/BoardFont.h"
#include "board-views/BoardMetrics.h"
#include "board-views/BoardPalette.h"
#include "board-views/BoardWidgetView.h"
#include "board-views/LabelManager.h"
#include "kit/OvraPicker.h"
#include "kit/Popovers.h"
#include "platform/Localized.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <algorithm>
#include <tuple>

namespace ovra {

namespace {

constexpr double barHeight = 28;
// What the lazy row reckons with for chips it has not made yet.
constexpr double estimatedChipWidth = 70;
constexpr double searchShare = 0.4, searchMin = 120, searchMax = 190;

// Decides whether the menu offers to clear. Showing the archive counts as a filter; an empty query
// does not.
bool inForce(const BoardFilter& f)
{
    return f.label || f.color || f.kind || f.archived || !f.query.empty();
}

} // namespace

double BoardWidgetView::searchWidth(std::optional<Size> box)
{
    // Before the box has been measured, the field takes its smallest width.
    if (!box)
        return searchMin;
    // A box 400 points wide gives 160. Below 300 the width stays at 120, and above 475 at 190.
    return std::clamp(box->width * searchShare, searchMin, searchMax);
}

std::string BoardWidgetView::searchPrompt(const std::string& look)
{
    if (look == "tasks")
        return localized("Search tasks");
    if (look == "notes")
        return localized("Search notes");
    return localized("Search");
}

// The tasks look skips the note kinds, the archive and the colours, so its menu is the label row
// plus, with a filter in force, the one that clears it. The ticks come from `effective`, while
// changes go to `filter`.
std::vector<OvraMenuItem> BoardWidgetView::filterItems(const BoardFilter& effective,
                                                       const std::vector<BoardStore::Tag>& tags,
                                                       Binding<BoardFilter> filter, Binding<bool> editingLabels) const
{
    std::vector<OvraMenuItem> out;
    auto item = [](std::string title, std::string icon, bool checked, std::function<void()> action) {
        PopupRow row = PopupRow::item(std::move(title), std::move(action));
        row.icon = std::move(icon);
        row.checked = checked;
        return OvraMenuItem{std::move(row)};
    };
    // Each row decides from the filter it was built with, but writes into the current one.
    auto change = [filter](std::function<void(BoardFilter&)> edit) {
        // Copies the whole filter, edits it and writes it back, so fields the edit leaves alone,
        // such as the query, survive.
        return [filter, edit] {
            BoardFilter f = filter.get();
            edit(f);
            filter.set(f);
        };
    };
    if (look != "tasks") {
        using Kind = BoardFilter::Kind;
        std::optional<Kind> kind = effective.kind;
        out.push_back({PopupRow::header(localized("Notes"))});
        // Choosing the ticked kind again clears it, and choosing the other replaces it, so both
        // are never ticked together.
        out.push_back(item(localized("Lists"), "checklist", kind == Kind::List, change([kind](BoardFilter& f) {
                               f.kind = kind == Kind::List ? std::nullopt : std::optional(Kind::List);
                           })));
        out.push_back(item(localized("Text"), "text.alignleft", kind == Kind::Text, change([kind](BoardFilter& f) {
                               f.kind = kind == Kind::Text ? std::nullopt : std::optional(Kind::Text);
                           })));
        // Flips the value found at the click, unlike the kind and colour rows, which go by what
        // was ticked when they were built.
        out.push_back(item(localized("Archived"), "archivebox", effective.archived,
                           change([](BoardFilter& f) { f.archived = !f.archived; })));
        out.push_back({PopupRow::header(localized("Colour"))});
        for (const auto& [key, name] : BoardPalette::names()) {
            bool checked = effective.color == key;
            // "default" is a filter value like the others: choosing it sets the colour to
            // "default", which is not the same as having no colour filter.
            OvraMenuItem row = item(key == "default" ? localized("No colour") : name, "circle", checked,
                                    change([checked, key = key](BoardFilter& f) {
                                        f.color = checked ? std::nullopt : std::optional(key);
                                    }));
            // A colour shows as a dot of itself; "No colour" keeps the empty ring.
            if (auto dot = BoardPalette::color(key)) {
                row.row.icon.reset();
                row.row.dot = dot;
            }
            out.push_back(std::move(row));
        }
        out.push_back({PopupRow::divider()});
    }
    // Only raises the flag; the popover that filterBar binds to it shows the label manager.
    out.push_back(item(tags.empty() ? localized("New label…") : localized("Edit labels…"), "tag", false,
                       [editingLabels] { editingLabels.set(true); }));
    // Writes a fresh filter, so the search text goes as well as the label, kind, colour and
    // archive.
    if (inForce(effective))
        out.push_back(item(localized("Clear filters"), "xmark.circle", false, [filter] { filter.set(BoardFilter{}); }));
    return out;
}

View BoardWidgetView::chip(std::string text, std::optional<Color> dot, bool on, std::function<void()> action) const
{
    // The text's font, line limit and button style come from around the row; its ink sits in its run.
    // The row offers a chip no width, so a chip takes its own width without a fixed-size wrapper.
    Paint ink = on ? theme.accentText : theme.text.opacity(0.8);
    Views face;
    if (dot)
        face.push_back(Circle(*dot).frame(8, 8));
    face.push_back(Text(AttributedText().append(std::move(text), {.fill = ink})));
    // The cross is only a mark. The whole chip is one button, and its action does the removing.
    if (on)
        face.push_back(SymbolView("xmark").font(Font::system(8, FontWeight::Heavy)).foreground(ink).opacity(0.7));
    // A face of only its text is the text: a stack of one child would only pass it through.
    View content = face.size() == 1 ? face.front() : HStack(Spacing(5), VAlign::Center, std::move(face));
    return Button(content
                      .padding(EdgeInsets{0, 10, 0, 10})
                      .frame(std::nullopt, 24)
                      .background(Capsule(on ? theme.accent : theme.text.opacity(0.08)))
                      .contentShape([](Rect r) { return Path::capsule(r); }),
                  std::move(action));
}

// Applied once around the row. A chip placed anywhere else needs this wrapper too, since chip()
// sets none of it.
View BoardWidgetView::chipStyle(View row) const
{
    return row.font(boardFont(theme, 11.5, FontWeight::Semibold)).lineLimit(1).buttonStyle(ButtonStyle::plain());
}

// What is shown comes from `effective`, but changes read and write `filter`. The chip row and the
// label popover are compared by the values they show, so typing in the search field need not
// rebuild them.
View BoardWidgetView::filterBar(const BoardFilter& effective, const std::vector<BoardStore::Tag>& tags,
                                Binding<BoardFilter> filter, Binding<bool> searching, Binding<bool> editingLabels) const
{
    auto edit = [filter](std::function<void(BoardFilter&)> change) {
        return [filter, change] {
            BoardFilter f = filter.get();
            change(f);
            filter.set(f);
        };
    };
    // Presents the query as a binding of its own, so the text field can change it without touching
    // the rest of the filter.
    Binding<std::string> query{[filter] { return filter.get().query; },
                               [filter](std::string q) {
                                   BoardFilter f = filter.get();
                                   f.query = std::move(q);
                                   filter.set(f);
                               }};
    // The binding may be unset; the field then counts as unfocused.
    bool focused = searching ? searching.get() : false;

    // Search field.
    Views search{SymbolView("magnifyingglass").font(Font::system(11, FontWeight::Semibold)).opacity(0.55)};
    // A board that isn't live gets plain text in the field's place, so nothing in it can take the
    // focus.
    if (live) {
        search.push_back(BoardPrompt(TextField(std::string(), query)
                                         .focused(searching)
                                         .onKeyPress([query, searching](const KeyPress& k) {
                                             // Other keys are left to the field. Escape empties
                                             // the query, gives up the focus and counts as
                                             // handled.
                                             if (k.key != keys::Escape)
                                                 return false;
                                             query.set(std::string());
                                             searching.set(false);
                                             return true;
                                         })
                                         .frame(Frame{.maxW = infinity}),
                                     searchPrompt(look), effective.query.empty(), theme, false)
                             .font(boardFont(theme, 12.5)));
    } else {
        search.push_back(Text(localized("Search"))
                             .font(boardFont(theme, 12.5))
                             .opacity(0.5)
                             .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()}));
    }
    if (!effective.query.empty())
        search.push_back(Button(SymbolView("xmark.circle.fill").font(Font::system(11)).opacity(0.55),
                                [query] { query.set(std::string()); })
                             .buttonStyle(ButtonStyle::plain())
                             .help(localized("Clear the search"))
                             .accessibilityLabel(localized("Clear the search")));
    auto capsule = [](Rect r) { return Path::capsule(r); };
    View searchField = HStack(Spacing(6), VAlign::Center, std::move(search))
                           .padding(Edge::Horizontal, 10)
                           .frame(searchWidth(box), barHeight)
                           .background(ShapeView(capsule, theme.text.opacity(focused ? 0.1 : 0.06)))
                           .overlay(StrokeBorder(capsule, theme.text.opacity(focused ? 0.3 : 0.1)));

    // Chips. Their actions write into the filter as it is when they are clicked, so the row keeps
    // its nodes while only the query changes.
    std::string themeKey = BoardWidgetView::lookKey(theme);
    // The labels, copied once for the chips and the menu.
    std::shared_ptr<const std::vector<BoardStore::Tag>> labels;
    auto sharedLabels = [&] {
        if (!labels)
            labels = std::make_shared<const std::vector<BoardStore::Tag>>(tags);
        return labels;
    };
    // Everything the chips show (the filter's query aside), and what the menu reads as it is made.
    auto shows = std::tuple(themeKey, tags, effective.label, effective.color, effective.kind, effective.archived);
    // Made as they scroll into view: with many labels most chips lie past the bar's end, so a
    // label's chip and its action are made only then.
    struct Chip {
        // Both the chip's identity in the row and the key that `item` finds it by, so it must be
        // unique and must not begin with "label:".
        std::string id;
        std::string text;
        std::optional<Color> dot;
        bool on = false;
        std::function<void()> action;
    };
    // Shared, because the row asks for chips after this call has returned.
    auto others = std::make_shared<std::vector<Chip>>();
    if (effective.color) {
        // A key without a colour of its own gets a dot in faint text colour, so the chip still has
        // one.
        std::optional<Color> dot = BoardPalette::color(*effective.color);
        others->push_back({"color", BoardPalette::label(*effective.color), dot.value_or(theme.text.opacity(0.4)), true,
                           edit([](BoardFilter& f) { f.color.reset(); })});
    }
    if (effective.kind)
        others->push_back({"kind", effective.kind == BoardFilter::Kind::List ? localized("Lists") : localized("Text"),
                           std::nullopt, true, edit([](BoardFilter& f) { f.kind.reset(); })});
    if (effective.archived)
        others->push_back({"archived", localized("Archived"), std::nullopt, true,
                           edit([](BoardFilter& f) { f.archived = false; })});
    constexpr std::string_view labelPrefix = "label:";
    // Sets the order: all labels first, then the filters in force. The prefix keeps a label whose
    // id is "kind" apart from the kind chip, as it becomes "label:kind".
    std::vector<std::string> ids;
    ids.reserve(tags.size() + others->size());
    for (const auto& tag : tags)
        ids.push_back(std::string(labelPrefix) + tag.id);
    for (const auto& c : *others)
        ids.push_back(c.id);
    // A copy, since chips are made later, when this view may be gone.
    auto self = std::make_shared<const BoardWidgetView>(*this);
    // Turns an id back into its chip. The labels and the current label are those of the time the
    // row was built, so a change in either has to reach `shows` for the row to be made anew.
    auto item = [self, labels = sharedLabels(), others, edit, current = effective.label, labelPrefix](const std::string& id) {
        if (id.starts_with(labelPrefix)) {
            // "label:42" gives "42", compared without another copy of the string.
            std::string_view tagId = std::string_view(id).substr(labelPrefix.size());
            for (const auto& tag : *labels)
                if (tag.id == tagId) {
                    bool on = current == tag.id;
                    // Clicking the lit label clears it and clicking another replaces it, so one
                    // label at most is in force.
                    return self->chip(tag.name, std::nullopt, on, edit([on, id = tag.id](BoardFilter& f) {
                                          f.label = on ? std::nullopt : std::optional(id);
                                      }));
                }
            // An id whose label is not in the list draws nothing.
            return EmptyView();
        }
        for (const auto& c : *others)
            if (c.id == id)
                return self->chip(c.text, c.dot, c.on, c.action);
        return EmptyView();
    };
    // Compared by `shows`: while that is equal the old row stays. Anything new that a chip
    // displays has to be added to the tuple, or the row would go on showing the old value.
    View chipRow = ScrollView(chipStyle(LazyHStack(Spacing(6), std::move(ids), item, estimatedChipWidth))
                                  .frame(std::nullopt, barHeight),
                              Axis::Horizontal)
                       .frame(Frame{.maxW = infinity, .minH = barHeight, .maxH = barHeight})
                       .equatable(shows);

    Views parts{searchField, chipRow};
    if (live) {
        // Lights the menu button. A label or a query does not count here, though an open menu
        // does.
        bool noteFilter = effective.color || effective.kind || effective.archived;
        BoardWidgetView self = *this;
        // Shared: the menu button hands its row builder around by value.
        auto rows = [self, labels = sharedLabels(), filter, editingLabels] {
            // Works the filter out again from its current value, so the ticks are right even if it
            // has changed since the bar was built.
            return self.filterItems(BoardWidgetView::effective(filter.get(), *labels), *labels, filter, editingLabels);
        };
        View button = OvraMenuButton(theme, true, rows,
                                     [theme = theme, noteFilter](bool open) {
                                         return BoardIcon(theme, "line.3.horizontal.decrease", open || noteFilter, 26);
                                     })
                          .fixedSize()
                          .help(localized("Filters and labels"))
                          .accessibilityLabel(localized("Filters and labels"));
        // The popover's content keeps this pointer, so the store has to outlive it.
        BoardStore* store = &this->store;
        // Opens when editingLabels turns true, which is what the menu's label row does. The look
        // and the store are compared beside `shows`, because the menu's rows and the label manager
        // depend on them.
        parts.push_back(themedPopover(button, editingLabels, theme, PopupPlacement::below(true),
                                      [theme = theme, store] { return LabelManager(theme, *store).body(); })
                            .equatable(std::tuple(shows, look, store)));
    }
    return HStack(Spacing(8), VAlign::Center, std::move(parts));
}

} // namespace ovra
