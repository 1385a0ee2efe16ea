/*
 * Builds the month calendar as a component whose own state is just the shown month and the hovered
 * day; the selection and the minimum come in as plain values. Each build asks `DayCalendar` for
 * the days around the shown month and lays them out as cells, and the arrows replace the month
 * state, which leads to a new grid. A click on a cell or on "Today" leaves through `onPick`. The
 * grid never changes the selection itself, so the caller has to store the pick and show it.
 */
#include "kit/DayPickerGrid.h"

#include "calendar/LocalCalendar.h"
#include "kit/Components.h"
#include "kit/DayCalendar.h"
#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Button.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

constexpr double cellSize = 30, gridWidth = 7 * cellSize;

// `hovered` is a single optional day shared by the whole grid, so at most one cell shows the hover
// wash.
View dayCell(const OverlayTheme& theme, SystemTime d, SystemTime month, SystemTime selected,
             std::optional<SystemTime> minimum, const State<std::optional<SystemTime>>& hovered,
             const std::function<void(SystemTime)>& onPick)
{
    bool inMonth = DayCalendar::sameMonth(d, month);
    bool isSelected = LocalCalendar::sameDay(d, selected);
    bool isToday = LocalCalendar::sameDay(d, MainLoop::main().now());
    // Compares with the start of the minimum's day, not its instant: with a minimum of 15:00 on
    // the 10th, the cell for the 10th stands for midnight and must still be pickable.
    bool enabled = !minimum || LocalCalendar::startOfDay(*minimum) <= d;
    bool semibold = isSelected || isToday;
    Font font = (theme.fontFace ? themeFont(theme, 12.5, semibold ? FontWeight::Semibold : FontWeight::Regular)
                                : themeSystemFont(theme, 12.5, semibold ? FontWeight::Semibold : FontWeight::Regular))
                    .withMonospacedDigits();
    // Selected is tested before today, because today's accent colour would vanish on the
    // accent-filled circle of a selected cell.
    Color color = isSelected ? theme.accentText : isToday ? theme.accent : theme.text;
    double wash = theme.menuSurface == MenuSurface::Glass ? 0.16 : 0.11;
    View behind = isSelected                           ? Circle(theme.accent)
                  : (*hovered == d && enabled)         ? Circle(theme.text.opacity(wash))
                                                       : EmptyView();
    View cell = Text(localized("{}", DayCalendar::dayOfMonth(d)))
                    .font(font)
                    .foreground(color)
                    .frame(28, 28)
                    .background(behind);
    // The ring is left out on a selected cell, whose fill already has the accent colour.
    if (isToday && !isSelected)
        cell = cell.overlay(StrokeBorder([](Rect r) { return Path::ellipse(r); }, theme.accent.opacity(0.6), {1}));
    std::string label = DayCalendar::fullDate(d);
    // The enabled check sits inside the action, so the tap and the assistive press both respect
    // the minimum.
    auto pick = [enabled, onPick, d] {
        if (enabled)
            onPick(d);
    };
    // The cell is wider than its 28-point circle and takes hits over the full square, so a row has
    // no dead gaps between days. Days of the neighbouring months are only faded to 0.4 and stay
    // pickable; a disabled day gets 0.25 in whichever month it falls.
    View v = cell.frame(cellSize, cellSize)
                 .opacity(!enabled ? 0.25 : inMonth ? 1 : 0.4)
                 .contentShape([](Rect r) { return Path::rect(r); })
                 .onHover([hovered, d](bool on) {
                     // On leaving, a cell clears the state only if it still holds its own day. If
                     // the next cell reports its enter first, that newer hover has to survive this
                     // leave.
                     if (on)
                         hovered.set(d);
                     else if (*hovered == d)
                         hovered.set(std::nullopt);
                 })
                 .onTapGesture(pick)
                 .accessibilityLabel(label)
                 .accessibilityRole(AccessibilityRole::Button)
                 .accessibilityAction("press", pick);
    return isSelected ? v.accessibilityValue("selected") : v;
}

} // namespace

View DayPickerGrid(const OverlayTheme& theme, SystemTime selected, std::optional<SystemTime> minimum,
                   std::function<void(SystemTime)> onPick, SystemTime initialMonth)
{
    return Component("DayPickerGrid", [=](Scope& s) {
        auto month = s.state(initialMonth);
        auto hovered = s.state(std::optional<SystemTime>());
        Font titleFont = theme.fontFace ? themeFont(theme, 13, FontWeight::Semibold)
                                        : themeSystemFont(theme, 13, FontWeight::Semibold);
        auto step = [month](int n) { month.set(DayCalendar::addMonths(*month, n)); };
        View header = HStack(VAlign::Center,
                             {Text(DayCalendar::format(*month, "MMMMy")).font(titleFont).lineLimit(1).layoutPriority(1), Spacer(),
                              IconButton(theme, "chevron.left", localized("Previous month"), [step] { step(-1); }, 22),
                              IconButton(theme, "chevron.right", localized("Next month"), [step] { step(1); }, 22)})
                          .padding(Edge::Leading, 4);
        Views labels;
        for (const std::string& w : DayCalendar::weekdaySymbols())
            labels.push_back(Text(w)
                                 .font(themeSystemFont(theme, 10.5, FontWeight::Semibold))
                                 .foreground(theme.text.opacity(0.45))
                                 .frame(cellSize, std::nullopt));
        std::vector<SystemTime> days = DayCalendar::gridDays(*month);
        Views rows;
        // Row 2, column 3 shows `days[17]`. The loops index without a check, so they rely on
        // `gridDays` returning all 42 entries.
        for (int r = 0; r < 6; ++r) {
            Views cells;
            for (int c = 0; c < 7; ++c)
                cells.push_back(dayCell(theme, days[std::size_t(r * 7 + c)], *month, selected, minimum, hovered, onPick));
            rows.push_back(HStack(Spacing(0), VAlign::Center, cells));
        }
        auto today = [minimum, onPick] {
            // Both sides are day starts, so a minimum later today still lets today through, while
            // a minimum of tomorrow makes the button do nothing.
            SystemTime t = LocalCalendar::startOfDay(MainLoop::main().now());
            if (minimum && LocalCalendar::startOfDay(*minimum) > t)
                return;
            onPick(t);
        };
        View footer = HStack({Spacer(), Button(localized("Today"), today).buttonStyle(SmallThemedButtonStyle(theme, false, false))});
        return VStack(Spacing(8), HAlign::Center,
                      {header, HStack(Spacing(0), VAlign::Center, labels), VStack(Spacing(2), HAlign::Center, rows), footer})
            .frame(gridWidth, std::nullopt);
    });
}

} // namespace ovra
