/*
 * Builds the board's shared controls as free functions that take content and a theme and return a
 * composed View, keeping no state of their own. The sort button reads its binding once for the
 * tooltip and again whenever its items callback runs, and picking a row writes the binding. Field
 * chrome takes its colours from BoardPalette, with shades of the theme's text colour for keys that
 * have none. Reorder drops pass through reorderDrop before the caller's move runs. Where `live` or
 * `on` is false, the scroll, menu and reorder wrappers leave their interaction out.
 */
#include "board-views/BoardMetrics.h"

#include "board-views/BoardFont.h"
#include "board-views/BoardPalette.h"
#include "kit/OvraPicker.h"
#include "kit/Popovers.h"
#include "platform/Localized.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr double headerHeight = 32;
constexpr double fieldHeight = 36;

auto capsuleShape() { return [](Rect r) { return Path::capsule(r); }; }

} // namespace

View BoardHeader(const OverlayTheme& theme, std::string title, std::optional<std::string> detail, View leading,
                 View trailing)
{
    Views titleGroup{Text(std::move(title)).font(boardFont(theme, 17, FontWeight::Semibold)).lineLimit(1).layoutPriority(1)};
    if (detail)
        titleGroup.push_back(Text(*detail).font(boardFont(theme, 11.5)).opacity(0.55).lineLimit(1));
    // The group's priority ranks it above the spacer and the side views; the title's own priority
    // only ranks it against the detail inside the group.
    return HStack(Spacing(8), VAlign::Center, {
                      std::move(leading),
                      HStack(Spacing(8), VAlign::FirstBaseline, std::move(titleGroup)).layoutPriority(1),
                      Spacer(4),
                      std::move(trailing),
                  })
        .frame(std::nullopt, headerHeight);
}

View BoardIcon(const OverlayTheme& theme, std::string symbol, bool on, double size)
{
    // The symbol scales with its face: at size 26 it is 26 × 0.46 = 11.96 pt. The elliptical
    // content shape keeps the corners of the square frame from taking clicks.
    return SymbolView(std::move(symbol))
        .font(Font::system(size * 0.46, FontWeight::Semibold))
        .foreground(on ? theme.accentText : theme.text.opacity(0.8))
        .frame(size, size)
        .background(Circle(on ? theme.accent : theme.text.opacity(0.07)))
        .contentShape([](Rect r) { return Path::ellipse(r); });
}

// The first match wins. The fallback is returned unchecked, so it can lie past the end, as any
// index does when `cases` is empty; test the result before indexing with it.
std::size_t sortCurrent(const std::string& raw, const std::vector<SortCase>& cases, std::size_t fallback)
{
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].raw == raw)
            return i;
    return fallback;
}

std::vector<OvraMenuItem> sortItems(Binding<std::string> raw, const std::vector<SortCase>& cases, std::size_t fallback)
{
    std::size_t current = sortCurrent(raw.get(), cases, fallback);
    std::vector<OvraMenuItem> out{{PopupRow::header(localized("Sort by"))}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The row holds its own copy of the raw value, because `cases` is only a reference and the
        // action runs after this call has returned.
        PopupRow row = PopupRow::item(cases[i].title, [raw, value = cases[i].raw] { raw.set(value); });
        row.icon = cases[i].icon;
        // Comparing indexes rather than raw values checks at most one row, even if two cases share
        // a raw value; an out-of-range fallback checks none.
        row.checked = i == current;
        out.push_back({std::move(row)});
    }
    return out;
}

View SortButton(const OverlayTheme& theme, Binding<std::string> raw, std::vector<SortCase> cases, std::size_t fallback)
{
    std::size_t current = sortCurrent(raw.get(), cases, fallback);
    // An index past the end leaves the title out of the tooltip instead of reading beyond the
    // vector.
    std::string tip = localized("Sort: ") + (current < cases.size() ? cases[current].title : std::string());
    // The callback owns copies of the cases and reads the binding as it runs, so the check mark
    // follows the value at that moment.
    return OvraMenuButton(theme, true, [raw, cases, fallback] { return sortItems(raw, cases, fallback); },
                          [theme](bool open) { return BoardIcon(theme, "arrow.up.arrow.down", open, 26); })
        .fixedSize()
        .accessibilityLabel(tip)
        .help(tip);
}

namespace {

// A chip takes its text's font and line limit from around its row.
View labelChip(const OverlayTheme& theme, std::string text, bool squeezable)
{
    View chip = Text(std::move(text))
                    .padding(EdgeInsets{0, 6, 0, 6})
                    .frame(std::nullopt, 16)
                    .background(Capsule(theme.text.opacity(0.1)))
                    .opacity(0.85);
    // A fixed chip insists on its full width, which lets a row be found too wide; a squeezable one
    // may shrink and cut its text.
    return squeezable ? chip : chip.fixedSize();
}

} // namespace

// Offers rows from the most chips to the fewest, for the first that fits to be shown. Five names
// with limit 3 give three chips and "+2", two and "+3", one and "+4", then a squeezed chip and
// "+4".
View LabelChips(const OverlayTheme& theme, std::vector<std::string> names, int limit)
{
    if (names.empty())
        return EmptyView();
    int count = int(names.size());
    auto candidate = [&](int k, bool squeeze) {
        Views chips;
        for (int i = 0; i < k; ++i)
            chips.push_back(labelChip(theme, names[std::size_t(i)], squeeze));
        // The count is never squeezable, so in a tight row the label gives up its width first.
        if (k < count)
            chips.push_back(labelChip(theme, "+" + std::to_string(count - k), false));
        // One chip is the row: a stack of one child would only pass it through.
        View row = chips.size() == 1 ? chips.front() : HStack(Spacing(4), VAlign::Center, std::move(chips));
        return row.font(boardFont(theme, 10, FontWeight::Semibold))
            .lineLimit(1);
    };
    // One label: its chip at its own width when that fits, else squeezed, is one chip that may be
    // squeezed (offered its width or more, it takes its width).
    if (count == 1 && limit >= 1)
        return candidate(1, true);
    Views candidates;
    for (int k = std::min(count, limit); k >= 1; --k)
        candidates.push_back(candidate(k, false));
    // Stands last because it can shrink to the room there is. With a limit of 0 or less the loop
    // adds nothing and this is the only row.
    candidates.push_back(candidate(1, true));
    return ViewThatFits(Axis::Horizontal, std::move(candidates));
}

View BoardScroll(bool live, View content, std::shared_ptr<ScrollController> controller)
{
    if (live)
        return ScrollView(std::move(content), Axis::Vertical, std::move(controller));
    // The unbounded height lets the content fill what it is offered, and clipping cuts the
    // overflow that would otherwise be scrolled to. The controller goes unused here.
    return content.frame(Frame{.maxH = infinity, .alignment = Alignment::top()}).clipped();
}

BoardFieldColors boardFieldColors(const OverlayTheme& theme, bool active, const std::string& color)
{
    auto c = BoardPalette::color(color);
    if (!c)
        return {theme.text.opacity(active ? 0.10 : 0.06), theme.text.opacity(active ? 0.30 : 0.10)};
    // With a palette colour, an active field over dark text gets a fill opacity of 0.06 + 0.32 =
    // 0.38; an idle one over light text gets 0.24.
    double a = active ? 0.06 : 0;
    double b = luminance(theme.text) < 0.5 ? 0.32 : 0.24;
    return {c->opacity(a + b), c->opacity(active ? 0.80 : 0.45)};
}

View BoardField(View content, const OverlayTheme& theme, bool active, const std::string& color, bool open)
{
    BoardFieldColors colors = boardFieldColors(theme, active, color);
    auto shape = [](Rect r) { return Path::roundedRect(r, 11, true); };
    // Content of the minimum height comes to 16 + 2 × 10 = 36, the closed height, so a field with
    // one short line doesn't jump as it opens.
    View sized = open ? content.frame(Frame{.minH = 16}).padding(Edge::Vertical, 10) : content.frame(std::nullopt, fieldHeight);
    return sized.background(ShapeView(shape, colors.fill)).overlay(StrokeBorder(shape, colors.border));
}

View BoardPrompt(View content, std::string text, bool show, const OverlayTheme& theme, bool top)
{
    // The same structure either way, so the field underneath keeps its node (and the focus).
    View prompt = show ? Text(std::move(text)).lineLimit(1).foreground(theme.text.opacity(0.45)).allowsHitTesting(false)
                       : EmptyView();
    return content.background(prompt, top ? Alignment::topLeading() : Alignment::leading());
}

std::optional<std::string> reorderDrop(const std::vector<std::string>& payloads, const std::string& id)
{
    // Only the first payload counts: "a", "b" dropped on "b" gives "a", while "b", "a" dropped on
    // "b" is refused.
    if (payloads.empty() || payloads.front() == id)
        return std::nullopt;
    return payloads.front();
}

View BoardReorder(View content, std::string id, bool on,
                  std::function<void(const std::string& dragged, const std::string& target)> move)
{
    if (!on)
        return content;
    return content.draggable(id).dropDestination([id, move](const std::vector<std::string>& payloads, Point) {
        auto dragged = reorderDrop(payloads, id);
        if (!dragged)
            return false;
        // Calling an empty std::function would throw; without a move the drop still counts as
        // accepted.
        if (move)
            move(*dragged, id);
        return true;
    });
}

View BoardMenu(View content, bool live, const OverlayTheme& theme, std::function<std::vector<OvraMenuItem>()> items)
{
    if (!live)
        return content;
    return onContextClick(std::move(content), theme, std::move(items));
}

} // namespace ovra
