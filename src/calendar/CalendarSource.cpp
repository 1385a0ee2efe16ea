/*
 * Merges the meeting lists of several calendars into one, without duplicates and in order of
 * start.
 */
#include "calendar/CalendarSource.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace ovra {

std::vector<Meeting> mergeMeetings(std::vector<std::vector<Meeting>> perCalendar)
{
    size_t total = 0;
    for (auto& list : perCalendar)
        total += list.size();
    // Sort pointers, then move each meeting once: meetings are large records.
    std::vector<Meeting*> kept;
    kept.reserve(total);
    // The views point into the ids of perCalendar, so no meeting may be moved until the duplicate
    // check is over.
    std::unordered_set<std::string_view> seen;
    seen.reserve(total);
    for (auto& list : perCalendar)
        for (auto& m : list)
            if (seen.insert(m.id).second)
                kept.push_back(&m);
    // Stable, so meetings with the same start keep the order of their calendars.
    std::stable_sort(kept.begin(), kept.end(), [](const Meeting* a, const Meeting* b) { return a->start < b->start; });
    std::vector<Meeting> out;
    out.reserve(kept.size());
    for (Meeting* m : kept)
        out.push_back(std::move(*m));
    return out;
}

} // namespace ovra
