/*
 * Lays out the current month as a calendar page with today marked. monthGrid asks ICU, in its
 * default locale and time zone, for the facts of the month: its length, the blank cells before day
 * 1, the number of weeks and the weekday letters. month then derives cell and text sizes from the
 * widget's box and fills the grid row by row from those facts.
 */
#include "calendar/DateFormats.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ovra {

namespace {

// ICU's UDate is a double counting milliseconds since the Unix epoch.
double millis(SystemTime t) { return double(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()); }

SystemTime fromMillis(UDate ms)
{
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::milliseconds((long long)std::llround(ms))));
}

std::function<Path(Rect)> todayShape(ButtonShape shape)
{
    switch (shape) {
    case ButtonShape::Pill: return [](Rect r) { return Path::capsule(r); };
    case ButtonShape::Rounded: return [](Rect r) { return Path::roundedRect(r, 8, true); };
    case ButtonShape::Square: return [](Rect r) { return Path::roundedRect(r, 3, true); };
    }
    // Reached only by a value outside the enumerators.
    return [](Rect r) { return Path::capsule(r); };
}

} // namespace

WidgetView::MonthGrid WidgetView::monthGrid(SystemTime now)
{
    MonthGrid g;
    // Set first, so the title still names the right month if ICU fails.
    g.monthStart = now;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(status));
    if (U_FAILURE(status))
        return g;
    cal->setTime(millis(now), status);
    // Read before the date is set to 1 below, which would lose today's day. ICU calls do nothing
    // once `status` holds an error, so one check can cover several calls.
    g.today = cal->get(UCAL_DATE, status);
    int days = cal->getActualMaximum(UCAL_DATE, status);
    g.days = U_SUCCESS(status) && days > 0 ? days : 30;
    int first = int(cal->getFirstDayOfWeek(status));  // 1 = Sunday
    cal->set(UCAL_DATE, 1);
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    UDate start = cal->getTime(status);
    if (U_SUCCESS(status))
        g.monthStart = fromMillis(start);
    int weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    // Blank cells before day 1. With Monday first (2) and a month starting on Sunday (1), −1 wraps
    // to 6.
    g.lead = ((weekday - first) % 7 + 7) % 7;
    // Rounds up to whole weeks: 6 blanks and 31 days take 6 rows, while 28 days without blanks
    // take 4.
    g.rows = (g.lead + g.days + 6) / 7;
    icu::DateFormatSymbols symbols(status);
    int32_t count = 0;
    // The array belongs to `symbols`, so the names are copied out while it is alive.
    const icu::UnicodeString* names = symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    std::vector<std::string> sundayFirst;
    for (int32_t i = 1; i < count && sundayFirst.size() < 7; ++i) {  // index 0 is empty in ICU
        std::string s;
        names[i].toUTF8String(s);
        sundayFirst.push_back(s);
    }
    // Pads a short list with empty strings, so the rotation below can index all seven.
    sundayFirst.resize(7);
    int from = std::clamp(first - 1, 0, 6);
    for (int i = 0; i < 7; ++i)
        g.symbols.push_back(sundayFirst[(from + i) % 7]);
    return g;
}

View WidgetView::month(SystemTime now) const
{
    MonthGrid g = monthGrid(now);
    auto b = box();
    // A box of 304 × 304 with 5 rows gives cells of 40 × 46.8. The lower bounds keep cells usable
    // in a small box, where the grid may then exceed it.
    double cellW = b ? std::max((b->width - 24) / 7, 18.0) : 28;
    double cellH = b ? std::max((b->height - 50) / g.rows - 4, 16.0) : 24;
    // The tighter direction decides: 40 / 28 = 1.43 wins over 46.8 / 24 = 1.95. Without a box the
    // scale is exactly 1.
    double scale = std::clamp(std::min(cellH / 24, cellW / 28), 0.8, 2.4);
    // The square root makes the headings grow more slowly than the day numbers, and they never
    // drop below their base size.
    double headScale = std::max(std::sqrt(scale), 1.0);
    Views header;
    for (const std::string& s : g.symbols)
        header.push_back(Text(s)
                             .font(WidgetFonts::text(theme, 10 * headScale, FontWeight::Semibold))
                             .opacity(0.45)
                             .frame(cellW, std::nullopt));
    Views rows{GridRow(std::move(header))};
    for (int r = 0; r < g.rows; ++r) {
        Views cells;
        for (int c = 0; c < 7; ++c) {
            // With 6 blanks, the first row runs from −5 to 1. Numbers outside the month get empty
            // text but keep their cell, so the columns stay aligned.
            int d = r * 7 + c - g.lead + 1;
            bool today = d == g.today;
            View cell = Text(d >= 1 && d <= g.days ? std::to_string(d) : std::string())
                            .font(WidgetFonts::countdown(theme, 12 * scale, today ? FontWeight::Bold : FontWeight::Regular)
                                      .withMonospacedDigits())
                            .foreground(today ? theme.accentText : theme.text.opacity(0.8))
                            .frame(cellW, cellH);
            // Added after the frame, so the shape fills the cell and not just the digits.
            if (today)
                cell = cell.background(ShapeView(todayShape(theme.buttonShape), theme.accent));
            cells.push_back(std::move(cell));
        }
        rows.push_back(GridRow(std::move(cells)));
    }
    return VStack(Spacing(8), HAlign::Leading, {
        Text(DateFormats::monthYear().format(g.monthStart))
            .font(WidgetFonts::text(theme, 14 * headScale, FontWeight::Semibold)),
        Grid(std::move(rows), Alignment::center(), 4, 4),
    });
}

} // namespace ovra
