/*
 * Stacks the grids of a few months and hides all but the shown one. Each build reads the shown and
 * settled months from the command, derives the new set of months from the set held at the last
 * build, and stores it for the next. A step to a month already held then only changes which page
 * is hidden.
 */
#include "calendar-views/MonthPager.h"

#include "calendar-views/MonthCommand.h"
#include "calendar/LocalCalendar.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

struct GridKey {
    std::string look;
    SystemTime month;
    SystemTime today;
    bool operator==(const GridKey&) const = default;
};

std::string monthID(SystemTime month)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(month.time_since_epoch()).count());
}

// How many months from `from` to `to`, both month starts, within `most`; none when further.
std::optional<int> monthsApart(SystemTime from, SystemTime to, int most)
{
    // Steps through the calendar instead of dividing a time difference, as months differ in
    // length.
    for (int k = -most; k <= most; ++k)
        if (LocalCalendar::startOfMonth(LocalCalendar::addMonths(from, k)) == to)
            return k;
    return std::nullopt;
}

} // namespace

std::vector<SystemTime> MonthPager::months(SystemTime shown, const std::optional<SystemTime>& settled,
                                           const std::vector<SystemTime>& before)
{
    shown = LocalCalendar::startOfMonth(shown);
    std::vector<SystemTime> out{shown};
    auto add = [&out](SystemTime m) {
        if (std::find(out.begin(), out.end(), m) == out.end())
            out.push_back(m);
    };
    // With February to April held, a step to May drops February, three months away, and keeps the
    // other two.
    for (SystemTime m : before)
        if (monthsApart(shown, m, keptMonths))
            add(m);
    // While the user steps on quickly, `settled` still names an earlier month, so no neighbours
    // are added.
    if (settled && LocalCalendar::startOfMonth(*settled) == shown) {
        add(LocalCalendar::startOfMonth(LocalCalendar::addMonths(shown, -1)));
        add(LocalCalendar::startOfMonth(LocalCalendar::addMonths(shown, 1)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

View MonthPager::body() const
{
    auto self = std::make_shared<const MonthPager>(*this);
    return Component("MonthPager", [self](Scope& s) {
        s.observe(self->command);
        // The months held at the last build; written in place, as it changes only with this body.
        auto heldState = s.state(std::shared_ptr<std::vector<SystemTime>>{});
        if (!*heldState)
            heldState.set(std::make_shared<std::vector<SystemTime>>());
        std::vector<SystemTime>& held = **heldState;
        SystemTime shown = LocalCalendar::startOfMonth(self->command->month.get());
        held = months(shown, self->command->settled.get(), held);

        SystemTime today = LocalCalendar::startOfDay(self->now);
        Views pages;
        for (SystemTime month : held) {
            // The grid is made only when its key changes: a kept month costs its key.
            View page = Component("MonthPage", [self, month](Scope&) { return self->grid(month).body(); })
                            .equatable(GridKey{self->look, month, today});
            // Identified by month and not by position, since positions shift as months join or
            // leave the set.
            pages.push_back(page.hidden(month != shown).id(monthID(month)));
        }
        return ZStack(std::move(pages));
    });
}

} // namespace ovra
