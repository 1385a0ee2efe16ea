/*
 * Rounds the home block's edges outwards before comparing, so measurements that differ by
 * fractions alone publish nothing.
 */
#include "widgets/HomeParts.h"

#include <cmath>

namespace ovra {

HomeParts& HomeParts::shared()
{
    static HomeParts instance;
    return instance;
}

void HomeParts::set(Rect rect, Size page)
{
    double l = std::floor(rect.minX()), t = std::floor(rect.minY());
    // Edges 10.4 and 20.2 give 10 and width 11.
    Rect integral{l, t, std::ceil(rect.maxX()) - l, std::ceil(rect.maxY()) - t};
    Parts next{page, integral};
    if (parts.get() == next)
        return;
    parts.set(next);
}

} // namespace ovra
