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
    std::vector<Meeting> out;
    out.reserve(total);
    std::unordered_set<std::string_view> seen;
    seen.reserve(total);
    for (auto& list : perCalendar)
        for (auto& m : list)
            if (!seen.count(m.id)) {
                out.push_back(std::move(m));
                seen.insert(out.back().id);
            }
    std::stable_sort(out.begin(), out.end(), [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
    return out;
}

} // namespace ovra
