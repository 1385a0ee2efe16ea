#pragma once

// Comparing pictures in tests.

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace ovra::testing {

// The largest difference of any one channel (alpha, red, green, blue) between two pixels.
inline int channelDifference(QRgb p, QRgb q)
{
    return std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                     std::abs(qBlue(p) - qBlue(q))});
}

// The largest channel difference over two pictures of one size.
inline int maxChannelDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            most = std::max(most, channelDifference(a.pixel(x, y), b.pixel(x, y)));
    return most;
}

} // namespace ovra::testing
