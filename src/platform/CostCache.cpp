/*
 * Computes picture costs in bytes; a zero or negative product becomes 1 before the cast to size_t.
 */
#include "platform/CostCache.h"

namespace ovra {

size_t imageCost(long long pixelWidth, long long pixelHeight)
{
    long long cost = pixelWidth * pixelHeight * 4;
    return cost < 1 ? 1 : size_t(cost);
}

size_t bitmapCost(long long bytesPerRow, long long height)
{
    long long cost = bytesPerRow * height;
    return cost < 1 ? 1 : size_t(cost);
}

} // namespace ovra
