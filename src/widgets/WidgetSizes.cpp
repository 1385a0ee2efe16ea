/*
 * Changes a copy of the size map, then hands it to the published field in one assignment.
 */
#include "widgets/WidgetSizes.h"

namespace ovra {

void WidgetSizes::set(int position, Size size)
{
    auto it = natural.get().find(position);
    if (it != natural.get().end() && it->second == size)
        return;
    std::map<int, Size> next = natural.get();
    next[position] = size;
    natural.set(std::move(next));
}

} // namespace ovra
