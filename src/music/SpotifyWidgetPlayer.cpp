// The Spotify widget's player: the time texts of its progress bar.
#include "music/SpotifyWidgetView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

std::string SpotifyWidgetView::mmss(double seconds)
{
    // Capped so that the conversion to whole seconds stays in range.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    long long n = static_cast<long long>(std::min(seconds, 1e12));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    return text;
}

} // namespace ovra
