/*
 * Shows a list of rows as a popup, with optional filtering and scrolling. A shared model holds the
 * rows, filter and highlight; hover, taps and keys change it or read it, and the view observes it
 * and rebuilds. Row heights are fixed by kind, so the popup's size and the scroll offsets are
 * added up from the rows and need no layout pass. That holds only while the rows are drawn at
 * exactly those heights.
 */
#include "kit/PopupList.h"

#include "kit/ThemeFont.h"
#include "ui/views/LazyStacks.h"
#include "ui/views/ScrollView.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

// The rows scroll beyond scrollHeight. The filter line's 33 is the sum of what the view draws: 28
// for the text, 1 for the rule and 4 below it, so a change there must be made here too.
constexpr double scrollHeight = 350, filterLineHeight = 33, cardInset = 5;

// Scroll offsets and the lazy stack both rely on these heights, so each kind must be drawn to
// match. A header, for one, draws 24 plus 2 of bottom padding.
double rowHeight(const PopupRow& r)
{
    return r.kind == PopupRow::Kind::Item     ? PopupListModel::itemHeight
           : r.kind == PopupRow::Kind::Header ? PopupListModel::headerHeight
                                              : PopupListModel::dividerHeight;
}

View line(const OverlayTheme& theme, double inset)
{
    return Rectangle(theme.text.opacity(0.12)).frame(std::nullopt, 1).padding(Edge::Horizontal, inset);
}

View itemRow(const PopupRow& row, const OverlayTheme& theme, bool highlighted, bool hasChecks,
             const std::shared_ptr<PopupListModel>& model)
{
    Views parts;
    // When some row has a check mark, the unchecked rows get an empty column of the same width, so
    // the titles line up.
    if (row.checked)
        parts.push_back(SymbolView("checkmark").font(Font::system(11, FontWeight::Bold)).foreground(theme.accent).frame(12, std::nullopt));
    else if (hasChecks)
        parts.push_back(EmptyView().frame(12, 1));
    if (row.dot)
        parts.push_back(Circle(*row.dot).frame(9, 9).frame(16, std::nullopt)); // in the icons' column
    if (row.icon)
        parts.push_back(SymbolView(*row.icon).font(Font::system(12, FontWeight::Medium)).frame(16, std::nullopt).opacity(0.85));
    parts.push_back(Text(row.title).lineLimit(1).font(row.font.value_or(themeFont(theme, 13))).layoutPriority(1));
    parts.push_back(Spacer(12));
    double wash = theme.menuSurface == MenuSurface::Glass ? 0.16 : 0.11;
    std::weak_ptr<PopupListModel> weak = model;
    // The id doubles as the index into the model's full row list, so it must equal the row's
    // position there, not its position after filtering. If a filter leaves rows 4 and 9, tapping
    // the second one runs row 9.
    int id = row.id;
    View v = HStack(Spacing(8), VAlign::Center, parts)
                 .padding(Edge::Horizontal, 8)
                 .foreground(row.destructive ? systemRed() : theme.text)
                 .frame(Frame::maxWidth(infinity).align(Alignment::leading()))
                 .frame(std::nullopt, PopupListModel::itemHeight)
                 .background(RoundedRectangle(7, highlighted && row.enabled ? theme.text.opacity(wash) : Color::clear()))
                 .contentShape([](Rect r) { return Path::rect(r); })
                 .opacity(row.enabled ? 1 : 0.4)
                 .onTapGesture([weak, id] {
                     auto m = weak.lock();
                     if (!m || !m->rows()[std::size_t(id)].selectable())
                         return;
                     // The list closes before the action runs. The other way round, an action that
                     // opens a popup would have that popup closed, since the model closes
                     // whichever is topmost.
                     PopupRow r = m->rows()[std::size_t(id)];
                     m->close();
                     if (r.action)
                         r.action();
                 })
                 .accessibilityLabel(row.title)
                 .accessibilityRole(AccessibilityRole::Button);
    return row.checked ? v.accessibilityValue("selected") : v;
}

View rowView(const PopupRow& row, const OverlayTheme& theme, const PopupListModel& m,
             const std::shared_ptr<PopupListModel>& model)
{
    // Headers and dividers return here without a tap handler; only items fall through to
    // itemRow().
    switch (row.kind) {
    case PopupRow::Kind::Header:
        return Text(row.title)
            .textCase(TextCase::Upper)
            .font(Font::system(10.5, FontWeight::Semibold))
            .tracking(0.9)
            .foreground(theme.text.opacity(0.45))
            .padding(Edge::Horizontal, 8)
            .frame(Frame::maxWidth(infinity).align(Alignment::bottomLeading()))
            .frame(std::nullopt, 24, Alignment::bottomLeading())
            .padding(Edge::Bottom, 2);
    case PopupRow::Kind::Divider:
        return line(theme, 6).frame(std::nullopt, PopupListModel::dividerHeight);
    case PopupRow::Kind::Item: break;
    }
    // With nothing highlighted the optional is empty and compares unequal to every id.
    return itemRow(row, theme, m.highlighted() == row.id, m.hasChecks(), model);
}

// The scroll offset that shows the highlighted row: centred, or just into view.
std::optional<double> offsetFor(const PopupListModel& m, double current, bool centre)
{
    if (!m.highlighted())
        return std::nullopt;
    // Walks the visible rows, adding up heights until y is the top of the highlighted one.
    double y = 0;
    for (const PopupRow& r : m.visible()) {
        if (r.id == *m.highlighted()) {
            double h = rowHeight(r);
            // A row 28 high at y 400 gives 400 + 14 - 175 = 239, which puts its middle at the
            // middle of the view.
            if (centre)
                return y + h / 2 - scrollHeight / 2;
            if (y < current)
                return y;
            // The same row seen from offset 0 ends at 428, past 350, so the list moves to 78 and
            // the row sits on the bottom edge. A row that already fits whole needs no scroll.
            if (y + h > current + scrollHeight)
                return y + h - scrollHeight;
            return std::nullopt;
        }
        y += rowHeight(r);
    }
    // The highlighted row is not among the visible ones.
    return std::nullopt;
}

} // namespace

Font popupListFont(const OverlayTheme& theme)
{
    // A missing face and an empty one both mean the system font.
    if (theme.fontFace && !theme.fontFace->empty())
        return Font::named(*theme.fontFace, 13);
    return Font::system(13);
}

Size popupListSize(const PopupListModel& model)
{
    // Counts all the rows, not just those the filter leaves. Rows adding up to 500 are capped at
    // 350, and a filterable list is then 350 + 33 + 10 = 393 high.
    double rows = std::min(PopupListModel::height(model.rows()), scrollHeight);
    return {model.width() + 2 * cardInset, rows + (model.filterable() ? filterLineHeight : 0) + 2 * cardInset};
}

View PopupListView(std::shared_ptr<PopupListModel> model, const OverlayTheme& theme)
{
    return Component("PopupListView", [model, theme](Scope& s) {
        s.observe(model);
        // Both objects live in the component's state and so survive rebuilds. lastMove is written
        // through its pointer, which doesn't set the state itself.
        auto scroller = s.state(std::make_shared<ScrollController>()).get();
        auto lastMove = s.state(std::make_shared<std::optional<int>>()).get();
        const PopupListModel& m = *model;
        double width = m.width();
        Views sections;
        if (m.filterable()) {
            // The query is drawn as plain text with a bar for the caret. No text field is
            // involved: typed keys reach the model through the request's key function.
            View query = m.query().empty()
                             ? Text("Type to filter").foreground(theme.text.opacity(0.4))
                             : (Text(m.query()).foreground(theme.text) + Text("|").foreground(theme.accent));
            sections.push_back(VStack(Spacing(0), {
                HStack(Spacing(7), VAlign::Center, {
                    SymbolView("magnifyingglass").font(Font::system(11, FontWeight::Semibold)).foreground(theme.text.opacity(0.55)),
                    query.lineLimit(1),
                    Spacer(),
                })
                    .padding(Edge::Horizontal, 8)
                    .frame(std::nullopt, 28),
                line(theme, 4).padding(Edge::Bottom, 4),
            }).frame(width, std::nullopt));
        }
        View list = EmptyView();
        if (m.visible().empty()) {
            list = Text("No matches").foreground(theme.text.opacity(0.55)).padding(Edge::Horizontal, 8).frame(std::nullopt, 28);
        } else {
            // Judged on the visible rows at each rebuild, so filtering can turn a scrolling list
            // into a plain stack and back.
            bool scrolls = PopupListModel::height(m.visible()) > scrollHeight;
            std::weak_ptr<PopupListModel> weak = model;
            View stack = EmptyView();
            if (scrolls) {
                // Long lists build only the rows near the visible part; the heights are known, so
                // every row stands where the model's hit test puts it.
                stack = LazyVStack(
                    Spacing(0), m.visible().size(),
                    [weak, theme](size_t i) {
                        auto mm = weak.lock();
                        // The filter may have shortened the list since this index was handed out.
                        if (!mm || i >= mm->visible().size())
                            return EmptyView();
                        const PopupRow& r = mm->visible()[i];
                        return rowView(r, theme, *mm, mm).id(std::to_string(r.id));
                    },
                    [weak](size_t i) {
                        auto mm = weak.lock();
                        return mm && i < mm->visible().size() ? rowHeight(mm->visible()[i]) : 0.0;
                    });
            } else {
                Views rows;
                for (const PopupRow& r : m.visible())
                    rows.push_back(rowView(r, theme, m, model).id(std::to_string(r.id)));
                stack = VStack(Spacing(0), HAlign::Leading, rows);
            }
            // The hover point is in the stack's own coordinates, scrolled part included, so its y
            // can be matched directly to the added-up row heights.
            stack = stack.onContinuousHover([weak](std::optional<Point> p) {
                                 auto mm = weak.lock();
                                 if (!mm)
                                     return;
                                 if (p)
                                     mm->highlight(mm->row(p->y));
                                 else
                                     mm->clearHighlight();
                             });
            if (scrolls) {
                // The first showing centres the highlight; keyboard moves bring it just into view.
                bool first = !lastMove->has_value();
                // A rebuild with an unchanged keyboardMove() leaves the offset alone, so
                // highlighting by hover doesn't scroll the list under the pointer. The value is
                // read only when it is set, as `first` is tested before it.
                if (first || **lastMove != m.keyboardMove()) {
                    // The rows' heights are known: the first centring needn't wait for a layout.
                    if (first)
                        scroller->expectSizes({width, PopupListModel::height(m.visible())}, {width, scrollHeight});
                    if (auto y = offsetFor(m, scroller->offset().y, first))
                        scroller->scrollTo(Point{0, std::max(0.0, *y)});
                    *lastMove = m.keyboardMove();
                }
                list = ScrollView(stack, Axis::Vertical, scroller).frame(width, scrollHeight);
            } else {
                list = stack;
            }
        }
        sections.push_back(list.frame(width, std::nullopt, Alignment::topLeading()));
        return VStack(Spacing(0), HAlign::Leading, sections).padding(cardInset);
    });
}

void presentList(std::vector<PopupRow> rows, const PopupAnchor& from, const OverlayTheme& theme,
                 PopupPlacement placement, std::function<void()> onDismiss)
{
    auto model = std::make_shared<PopupListModel>(std::move(rows), popupListFont(theme));
    model->close = [] { PopupCenter::shared().closeTopmost(true); };
    PopupRequest request;
    request.placement = placement;
    request.takesKey = true;
    // The key function doesn't keep the model alive; once the model is gone it reports keys as
    // unhandled.
    std::weak_ptr<PopupListModel> weak = model;
    request.keys = [weak](const KeyPress& key) {
        auto m = weak.lock();
        return m && m->handle(key);
    };
    // A click outside closes the list and goes no further, unlike with a themed popover.
    request.passesClicks = false;
    request.size = popupListSize(*model);
    request.onDismiss = std::move(onDismiss);
    // The content is built before present() returns, so capturing by reference is enough. If the
    // anchor is in no window, nothing is built and onDismiss doesn't run.
    PopupCenter::shared().present(from, theme, std::move(request), [&] { return PopupListView(model, theme); });
}

} // namespace ovra
