/*
 * Edits one date binding by two routes: a chip that opens the month grid in a popup, and an
 * optional time picker. Both write through free functions that combine the stored instant with the
 * picked part and then raise the result to the minimum. The callbacks read the binding when they
 * run, not when the view was built, so a pick always builds on the latest value.
 */
#include "kit/OvraDateField.h"

#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "kit/DayCalendar.h"
#include "kit/DayPickerGrid.h"
#include "kit/PopupCenter.h"
#include "kit/TriggerChip.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnchor.h"

#include <algorithm>

namespace ovra {

namespace {

SystemTime raised(SystemTime t, std::optional<SystemTime> minimum) { return minimum && t < *minimum ? *minimum : t; }

} // namespace

SystemTime dateFieldPickingDay(SystemTime date, SystemTime day, std::optional<SystemTime> minimum)
{
    // Raising comes last because the kept time may be too early on the new day: 09:30 moved to the
    // 10th, with a minimum of 14:00 on the 10th, becomes 14:00.
    return raised(DayCalendar::atMinute(day, DayCalendar::minuteOfDay(date)), minimum);
}

SystemTime dateFieldPickingMinute(SystemTime date, int minute, std::optional<SystemTime> minimum)
{
    return raised(DayCalendar::atMinute(date, minute), minimum);
}

std::vector<OvraOption<int>> dateFieldTimeOptions(SystemTime date, std::optional<SystemTime> minimum)
{
    // The floor applies only on the minimum's own day. With a minimum of 14:10 there, the first
    // quarter hour offered is 14:15; on another day the list starts at 0.
    int floor = minimum && LocalCalendar::sameDay(*minimum, date) ? DayCalendar::minuteOfDay(*minimum) : 0;
    std::vector<int> values;
    for (int v = 0; v < 24 * 60; v += 15)
        if (v >= floor)
            values.push_back(v);
    // The stored time need not be a quarter hour. It is added and sorted into place, so that the
    // picker has an entry to show as current: 14:10 lands between 14:00 and 14:15.
    int current = DayCalendar::minuteOfDay(date);
    if (std::find(values.begin(), values.end(), current) == values.end()) {
        values.push_back(current);
        std::sort(values.begin(), values.end());
    }
    std::vector<OvraOption<int>> options;
    options.reserve(values.size());
    for (int v : values)
        options.push_back({v, DateFormats::timeOnly().format(DayCalendar::atMinute(date, v))});
    return options;
}

View OvraDateField(const OverlayTheme& theme, Binding<SystemTime> date, bool showsTime,
                   std::optional<SystemTime> minimum)
{
    return Component("OvraDateField", [=](Scope& s) {
        PopupAnchor anchor = s.state(makePopupAnchor()).get();
        auto open = s.state(false);
        auto hovering = s.state(false);
        SystemTime now = date.get();
        auto showMonth = [=] {
            // Returns before `open` is set, because `onDismiss` is what clears it and no popup
            // would exist to call that.
            if (anchor->empty())
                return;
            open.set(true);
            // The grid gets this snapshot, which is enough because a pick closes the popup.
            SystemTime selected = date.get();
            PopupRequest request;
            request.placement = PopupPlacement::below(false);
            request.takesKey = true;
            request.passesClicks = false;
            request.onDismiss = [open] { open.set(false); };
            auto onPick = [date, minimum](SystemTime day) {
                // Reads the date again at the pick, so the time of day kept is the current one
                // rather than the one from when the popup opened.
                date.set(dateFieldPickingDay(date.get(), day, minimum));
                PopupCenter& center = PopupCenter::shared();
                // Closes the last popup in the list, which is index 1 when two are open. The lower
                // limit keeps the index from going negative when none is left.
                center.close(std::max(center.count() - 1, 0), true);
            };
            PopupCenter::shared().present(anchor, theme, std::move(request), [&] {
                return DayPickerGrid(theme, selected, minimum, onPick, DayCalendar::startOfMonth(selected)).padding(12);
            });
        };
        View chip = popupAnchor(TriggerChip(Text(DayCalendar::format(now, "EEEdMMMy")).lineLimit(1), theme, *open,
                                            *hovering),
                                anchor)
                        .onHover([hovering, anchor](bool on) {
                            hovering.set(on);
                            if (on)
                                PopupCenter::shared().warmUp(anchor->window());
                        })
                        .onTapGesture(showMonth)
                        .accessibilityLabel(DayCalendar::format(now, "EEEdMMMy"))
                        .accessibilityRole(AccessibilityRole::Button)
                        .accessibilityAction("press", showMonth)
                        .id("date");
        if (!showsTime)
            return chip;
        // Presents the date as a minute of the day. The setter rereads the date, so picking a time
        // keeps whichever day is stored by then.
        Binding<int> minuteOfDay{[date] { return DayCalendar::minuteOfDay(date.get()); },
                                 [date, minimum](int v) { date.set(dateFieldPickingMinute(date.get(), v, minimum)); }};
        return HStack(Spacing(6), VAlign::Center,
                      {chip, OvraPicker(theme, minuteOfDay, dateFieldTimeOptions(now, minimum)).id("time")});
    });
}

} // namespace ovra
