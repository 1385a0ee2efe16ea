#pragma once

// Comparing and keeping pictures in tests.

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// How many points, sampled every `step` pixels across `area`, differ clearly between two pictures
// of one size: by more than 60 summed over red, green and blue.
inline int changedSamples(const QImage& a, const QImage& b, QRect area, int step)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); y += step)
        for (int x = area.left(); x <= area.right(); x += step) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60;
        }
    return changed;
}

// The share of those points (0 to 1).
inline double changedShare(const QImage& a, const QImage& b, QRect area, int step)
{
    int columns = (area.width() + step - 1) / step, rows = (area.height() + step - 1) / step;
    return columns * rows > 0 ? double(changedSamples(a, b, area, step)) / (columns * rows) : 0;
}

// Where a test keeps a picture for people to look at: png/<name>.png beside it.
inline std::string pngPath(const std::string& name)
{
    std::filesystem::create_directories("png");
    return "png/" + name + ".png";
}

} // namespace ovra::testing
