// The Spotify widget's fields, its tier rule, the values every layout derives and the play action.
#include "music/SpotifyAccount.h"
#include "music/SpotifyWidgetFields.h"
#include "music/SpotifyWidgetView.h"

#include "themes/WidgetOptions.h"
#include "themes/services/MusicControl.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"

#include <algorithm>
#include <vector>

namespace ovra {

// Data and account are kept as plain pointers, and the copies of the widget held by actions share
// them. Both must therefore outlive the widget and its views.
SpotifyWidgetView::SpotifyWidgetView(OverlayTheme theme, WidgetOptions options, bool live, std::optional<Size> box,
                                     WidgetData& data, SpotifyAccount& account, Services services)
    : theme(std::move(theme)), options(std::move(options)), live(live), box(box), data_(&data), account_(&account),
      services_(std::move(services))
{
}

SpotifySearch& SpotifyWidgetView::search() const { return *fields_->search; }

bool SpotifyWidgetView::typing() const { return typing(search().query()); }

// A widget that isn't live never counts as blocked, whatever the data says.
bool SpotifyWidgetView::blocked() const { return live && data_->musicBlocked(); }

// A given box decides the width; without one it follows the expanded state.
double SpotifyWidgetView::widgetWidth() const
{
    if (box)
        return box->width;
    return *fields_->expanded ? 340 : 300;
}

Font SpotifyWidgetView::font(double size, FontWeight weight) const { return WidgetFonts::text(theme, size, weight); }

// Picks the layout by size if there is a box, and by style only if there is none. The order of the
// tests matters: Split comes first, so a box both wide and tall enough gets it even while typing.
// Typing turns a Hero into a Stack.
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

// Makes a playable pick from the theme's link, or none if the link is absent or yields no Spotify
// URI. A URI of the form "spotify:track:abc" gives the kind "track" and, without a label, the name
// "Theme's song".
std::optional<SpotifyPick> SpotifyWidgetView::themePick(const WidgetOptions& options)
{
    if (!options.link)
        return std::nullopt;
    auto uri = MusicControl::spotifyURI(*options.link);
    if (!uri)
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes the size itself: after a trailing colon start equals it, substr gives an
    // empty part, and the loop ends there.
    while (start <= uri->size()) {
        size_t colon = uri->find(':', start);
        std::string part = uri->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!part.empty())
            parts.push_back(part);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // With fewer than two parts there is no kind to read, so it is taken as a playlist.
    std::string kind = parts.size() >= 2 ? parts[1] : "playlist";
    std::string name = options.label ? *options.label : "Theme's " + (kind == "track" ? std::string("song") : kind);
    return SpotifyPick{kind, *uri, name, "From this theme", std::nullopt};
}

// The open tab has priority. If it is empty, songs are tried and then playlists, so a hit in the
// hidden tab is still found.
std::optional<SpotifyPick> SpotifyWidgetView::firstResult(const SpotifySearch& search, bool showPlaylists)
{
    const auto& open = showPlaylists ? search.playlists() : search.tracks();
    if (!open.empty())
        return open.front();
    if (!search.tracks().empty())
        return search.tracks().front();
    if (!search.playlists().empty())
        return search.playlists().front();
    return std::nullopt;
}

// The theme's pick leads and its repeat among the recent ones is dropped: theme A with recent B,
// A, C gives A, B, C. Repeats within the recent list itself are not looked for.
std::vector<SpotifyPick> SpotifyWidgetView::quickPicks(const std::optional<SpotifyPick>& themePick,
                                                       const std::vector<SpotifyPick>& recent)
{
    std::vector<SpotifyPick> picks;
    if (themePick)
        picks.push_back(*themePick);
    for (const SpotifyPick& pick : recent)
        if (!themePick || pick.uri != themePick->uri)
            picks.push_back(pick);
    return picks;
}

// Rows, tiles and playFirst() all end here. Besides playing, it empties the query and drops the
// focus, which closes the results. The theme button goes straight to the data and leaves the
// search as it is.
void SpotifyWidgetView::play(const SpotifyPick& pick) const
{
    // Playing keeps the pick as the newest recent one too.
    data_->playSpotify(pick);
    search().setQuery("");
    fields_->focused.set(false);
    fields_->rowSearch.set(false);
}

// A live widget gets a real scroll view; any other gets the same room with the content cut off,
// its top left corner showing. Filling takes precedence over a given height, and with neither, no
// height is set.
View SpotifyWidgetView::scrolling(bool fills, std::optional<double> height, View content) const
{
    if (live) {
        View scroll = ScrollView(std::move(content));
        if (fills)
            return scroll.frame(Frame{.maxH = infinity});
        return height ? scroll.frame(std::nullopt, *height) : scroll;
    }
    Frame frame{.maxW = infinity};
    frame.maxH = fills ? std::optional<double>(infinity) : height;
    return content.frame(frame.align(Alignment::topLeading())).clipped();
}

} // namespace ovra
