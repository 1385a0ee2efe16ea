/*
 * Works out from a spot's kind, look and options how large its widget is by nature, and whether
 * its content belongs at the top or in the middle. Most kinds have fixed sizes, while lists of
 * zones, own lines and metrics grow with their rows. WidgetView's body asks topAligned where to
 * place the content in its frame.
 */
#include "themes/WidgetSpot.h"
#include "widgets/WidgetView.h"

#include <algorithm>

namespace ovra {

namespace {

// An absent list counts as empty; both callers raise the result to at least one row.
std::size_t count(const std::optional<std::vector<std::string>>& list) { return list ? list->size() : 0; }

} // namespace

Size WidgetView::natural(const WidgetSpot& spot)
{
    using K = WidgetKind;
    std::string look = spot.look();
    const auto& o = spot.options;
    switch (spot.kind) {
    case K::Time:
        if (look == "date") return {220, 110};
        if (look == "world") {
            // Each zone takes 44 on top of a shared 30, up to four rows: two zones give 2 × 44 +
            // 30 = 118, five give 206. Unset zones get the height of two, an empty list that of
            // one.
            if (!o || !o->zones) return {300, 118};
            if (o->zones->empty()) return {300, 74};
            return {300, double(std::min<std::size_t>(o->zones->size(), 4)) * 44 + 30};
        }
        if (look == "month") return {260, 250};
        return {300, 80};
    case K::Meetings:
        if (look == "list") return {300, 170};
        if (look == "prep") return {320, 190};
        return {300, 100};
    case K::Day:
        if (look == "bar") return {300, 90};
        if (look == "ring") return {220, 130};
        if (look == "focus") return {300, 120};
        return {300, 80};
    case K::Board:
        if (look == "tasks") return {332, 510};
        if (look == "notes") return {456, 510};
        return {789, 510};
    case K::Music:
        if (look == "card" || look == "vinyl") return {330, 440};
        if (look == "compact") return {300, 80};
        return {330, 130};
    case K::Text:
        if (o && o->source && *o->source != "mine") return {340, 130};
        // Rotating lines are shown one at a time, so they keep the one-line height of 34 + 40 =
        // 74; three lines without rotation give 142.
        if (o && o->lines && !(o->rotate && *o->rotate > 0))
            return {340, double(std::max<std::size_t>(count(o->lines), 1)) * 34 + 40};
        return {340, 74};
    case K::Image: return {260, 200};
    case K::Weather: return {300, 80};
    case K::System:
        if (!o || !o->metrics) return {260, 72};
        return {260, double(std::max<std::size_t>(count(o->metrics), 1)) * 42 + 30};
    case K::Bluetooth: return {280, 170};
    case K::Reminders: return {300, 190};
    case K::Breathe: return {300, 80};
    }
    return {300, 80};
}

bool WidgetView::topAligned(const WidgetSpot& spot)
{
    using K = WidgetKind;
    std::string look = spot.look();
    switch (spot.kind) {
    case K::Time: return look == "month";
    case K::Meetings: return look == "list" || look == "prep";
    case K::Music: return look != "compact";
    case K::Board:
    case K::Text:
    case K::Bluetooth:
    case K::Reminders: return true;
    default: return false;
    }
}

} // namespace ovra
