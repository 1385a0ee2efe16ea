// The calendars and theme steps.
#include "service/OnboardingView.h"

#include "calendar/Meeting.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "platform/Settings.h"
#include "service/onboarding/ThemeTile.h"
#include "ui/views/View.h"
#include "ui/views/ViewThatFits.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

constexpr double boxWidth = 460;
constexpr double boxMaxHeight = 340;
constexpr int gridColumns = 4;
constexpr double gridSpacing = 14;
constexpr double pickFadeSeconds = 0.45;
// A tile: the picture, the 7-point gap and one line of its name.
constexpr double tileHeight = onboarding::ThemeTile::height + 7 + 17;

// A function of the rectangle, so the box's background and its border follow the same outline at
// whatever size the layout gives.
Path boxShape(Rect r) { return Path::roundedRect(r, 16, true); }

} // namespace

// Builds one group per signed-in account, holding the scheduler's calendars whose accountID
// matches. Both pointers may be null: without auth the box has no groups, and without a scheduler
// each account shows only the placeholder line.
View OnboardingView::calendars() const
{
    const OverlayTheme& t = screenTheme();
    Views accounts;
    Scheduler* sched = scheduler;
    for (const Account& account : auth ? auth->accounts() : std::vector<Account>{}) {
        std::string id = account.id();
        Views group{Text(account.displayName())
                        .font(themeFont(t, 12, FontWeight::Semibold))
                        .foreground(t.text.opacity(0.5))
                        .padding(Edge::Leading, 8)
                        .padding(Edge::Bottom, 4)};
        bool any = false;
        if (sched) {
            for (const CalendarInfo& calendar : sched->calendars()) {
                if (calendar.accountID != id)
                    continue;
                any = true;
                // A colour string that can't be parsed falls back to the theme's accent.
                Color color = Color::fromHex(calendar.color).value_or(t.accent);
                // The handler copies the calendar, since the loop's reference doesn't last until a
                // click. It asks for the enabled state when clicked, so it flips the current value
                // and not the one this row was drawn with.
                group.push_back(CalendarRow(t, calendar.displayName(), color, sched->isEnabled(calendar),
                                            [sched, calendar] {
                                                withAnimation(ViewAnimation::springy(Spring::withResponse(0.15, 0.85)), [&] {
                                                    sched->setCalendar(calendar, !sched->isEnabled(calendar));
                                                });
                                            })
                                    .id("calendar." + calendar.id()));
            }
        }
        // An account without calendars still gets a line, so its name never stands alone:
        // "Loading" while a refresh runs, otherwise "No calendars found".
        if (!any)
            group.push_back(Text(sched && sched->isRefreshing() ? "Loading calendars\u2026" : "No calendars found")
                                .foreground(t.text.opacity(0.5))
                                .padding(Edge::Leading, 8));
        accounts.push_back(VStack(Spacing(2), HAlign::Leading, std::move(group)).id("account." + id));
    }
    View box = ScrollView(VStack(Spacing(14), HAlign::Leading, std::move(accounts))
                              .font(themeFont(t, 14))
                              .padding(14)
                              .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()}))
                   .frame(Frame{.minW = boxWidth, .maxW = boxWidth, .maxH = boxMaxHeight})
                   .background(ShapeView(boxShape, t.text.opacity(0.06)))
                   .overlay(StrokeBorder(boxShape, t.text.opacity(0.08), StrokeStyle{.width = 1}))
                   .id("calendarBox");
    return VStack(Spacing(24), HAlign::Center,
                  {heading("Which calendars?",
                           "Ovra covers your screens for meetings in the calendars that are on. You can change this any "
                           "time in Settings."),
                   std::move(box)});
}

void OnboardingView::calendarsAppeared() const
{
    // Only an empty list starts a refresh; calendars that are already loaded are shown as they
    // are.
    if (scheduler && scheduler->calendars().empty())
        scheduler->refreshInBackground();
}

// Picking a tile only writes the "theme" setting. The tiles are built by one function used for
// both layouts, so the plain and the scrolling grid look and act alike.
View OnboardingView::themes() const
{
    const OverlayTheme& t = screenTheme();
    const std::vector<OverlayTheme>& list = pickable();
    std::string chosen = themeID;
    Settings* s = &store();
    // Rounds up to whole rows: 9 themes give (9 + 3) / 4 = 3 rows, 8 give 2 and none give 0.
    size_t rows = (list.size() + gridColumns - 1) / gridColumns;
    // There is one gap fewer than rows, so 3 rows add 2 * 14 = 28 points. The check for zero is
    // needed because rows is unsigned and 0 - 1 would wrap to a huge number.
    double gridHeight = double(rows) * tileHeight + double(rows > 0 ? rows - 1 : 0) * gridSpacing;
    double gridWidth = gridColumns * onboarding::ThemeTile::width + (gridColumns - 1) * gridSpacing;
    // The list is captured by reference, so the vector must outlive every call of this function;
    // the current theme, the chosen ID and the store pointer are copied.
    auto tile = [&list, t, chosen, s](size_t i) {
        const OverlayTheme& theme = list[i];
        std::string id = theme.id;
        // The screen rebuilt by the setting's change fades into the look: the animation has to be
        // current while the setting changes, as a new background's transition takes only that one.
        auto pick = [s, id] { withAnimation(ViewAnimation::easeInOut(pickFadeSeconds), [&] { s->set("theme", id); }); };
        return onboarding::ThemeTile{.theme = theme, .current = t, .selected = chosen == id, .pick = pick}
            .body()
            .id(id);
    };
    // Where every row fits, the tiles stand still in a plain grid (a scroll view would draw them
    // again as the step slides); on a shorter screen they scroll.
    Views rowViews;
    for (size_t row = 0; row < rows; ++row) {
        Views cells;
        // The last row may be short: with 9 themes, row 2 runs from 8 up to min(9, 12) = 9 and
        // holds a single tile.
        for (size_t i = row * gridColumns; i < std::min(list.size(), (row + 1) * gridColumns); ++i)
            cells.push_back(tile(i));
        rowViews.push_back(HStack(Spacing(gridSpacing), VAlign::Top, std::move(cells)));
    }
    View still = VStack(Spacing(gridSpacing), HAlign::Leading, std::move(rowViews)).padding(6);
    // The 12 points added to the width and height make room for the padding of 6 on each side.
    View scrolling = ScrollView(LazyVGrid(gridColumns, Spacing(gridSpacing), list.size(), tile, tileHeight).padding(6))
                         .frame(Frame{.minW = gridWidth + 12, .maxW = gridWidth + 12, .maxH = gridHeight + 12})
                         .layoutPriority(-1);
    // The order matters: the first candidate that fits is taken, so the plain grid has to come
    // before the scrolling one.
    View area = ViewThatFits(Axis::Vertical, {std::move(still), std::move(scrolling)}).id("themeGrid");
    return VStack(Spacing(24), HAlign::Center,
                  {heading("Pick a look", "This is what you'll see before each meeting. Try a few: the screen changes as you pick."),
                   std::move(area),
                   Text("More themes, and your own, in Appearance.").font(themeFont(t, 13)).foreground(t.text.opacity(0.45))});
}

} // namespace ovra
