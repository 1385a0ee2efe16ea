// The Spotify widget's player: the time texts of its progress bar.
#include "music/SpotifyWidgetView.h"

#include "themes/services/MusicControl.h"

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

double SpotifyWidgetView::elapsed(const WidgetData::Track& track, std::optional<double> scrub, SystemTime now, bool live)
{
    if (scrub)
        return *scrub * track.duration;
    if (!(track.duration > 0))
        return 0;
    double position = track.position;
    if (track.playing && live) {
        double since = Seconds(now - track.readAt).count();
        if (since > 0)
            position += since;
    }
    return std::min(position, track.duration);
}

std::optional<std::string> SpotifyWidgetView::coverLink(const WidgetData::Track& track)
{
    if (!track.url)
        return std::nullopt;
    auto uri = MusicControl::spotifyURI(*track.url);
    if (!uri)
        return std::nullopt;
    return MusicControl::webLink(*uri);
}

} // namespace ovra
