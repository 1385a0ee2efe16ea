// The Spotify widget's tier rule and the values every layout derives.
#include "music/SpotifyWidgetView.h"

#include "themes/WidgetOptions.h"
#include "themes/services/MusicControl.h"

#include <vector>

namespace ovra {

SpotifyWidgetView::Tier SpotifyWidgetView::tier(std::string_view style, std::optional<Size> box, bool typing)
{
    if (box) {
        if (box->width >= splitWidth && box->height >= splitHeight)
            return Tier::Split;
        if (box->height < rowBelow)
            return Tier::Row;
        if (box->height >= heroHeight && !typing)
            return Tier::Hero;
        return Tier::Stack;
    }
    if (style == "card" || style == "vinyl")
        return typing ? Tier::Stack : Tier::Hero;
    return Tier::Stack;
}

std::optional<WidgetData::Track> SpotifyWidgetView::spotifyTrack(const std::optional<WidgetData::Track>& track)
{
    if (track && track->app == "Spotify")
        return track;
    return std::nullopt;
}

std::optional<SpotifyPick> SpotifyWidgetView::themePick(const WidgetOptions& options)
{
    if (!options.link)
        return std::nullopt;
    auto uri = MusicControl::spotifyURI(*options.link);
    if (!uri)
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= uri->size()) {
        size_t colon = uri->find(':', start);
        std::string part = uri->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!part.empty())
            parts.push_back(part);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    std::string kind = parts.size() >= 2 ? parts[1] : "playlist";
    std::string name = options.label ? *options.label : "Theme's " + (kind == "track" ? std::string("song") : kind);
    return SpotifyPick{kind, *uri, name, "From this theme", std::nullopt};
}

} // namespace ovra
