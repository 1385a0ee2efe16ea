#pragma once

#include "platform/Geometry.h"
#include "widgets/SpotifyPick.h"
#include "widgets/WidgetData.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

struct WidgetOptions;

// The Spotify form of the music widget: what Spotify plays, search as you type, the recent picks,
// the account's playlists and the theme's own link, in the layout its tile allows. What the
// layouts share lives here: the tier rule, the derived values and the time text.
struct SpotifyWidgetView {
    enum class Tier { Row, Stack, Hero, Split };

    // The layout for the widget's style, its box (none when it sizes itself) and whether the user
    // types a search. With a box the style never matters.
    static Tier tier(std::string_view style, std::optional<Size> box, bool typing);
    // The track when Spotify plays it; a track of any other player counts as nothing playing.
    static std::optional<WidgetData::Track> spotifyTrack(const std::optional<WidgetData::Track>& track);
    // The theme's own Spotify link as something to play, named by its label.
    static std::optional<SpotifyPick> themePick(const WidgetOptions& options);
    // Any text counts, spaces too.
    static bool typing(const std::string& query) { return !query.empty(); }
    // Whole minutes, a colon and two-digit seconds; "0:00" for a negative value or one that isn't
    // finite. Minutes aren't capped: 3725 s is "62:05".
    static std::string mmss(double seconds);
    // Seconds into the song the progress bar shows: the dragged fraction while one is held, else
    // the read position moved on by the time since it was read (while playing and live), never past
    // the end; 0 for a song without a length.
    static double elapsed(const WidgetData::Track& track, std::optional<double> scrub, SystemTime now, bool live);
    // What the cover opens: the web player's page of the track's link when that names a Spotify
    // item; nothing for any other link a player hands over.
    static std::optional<std::string> coverLink(const WidgetData::Track& track);

    // The grid of the account's playlists in a panel `width` points wide: at least two columns of
    // square tiles 8 points apart, one row visible (two when there are more playlists than columns).
    struct PlaylistGrid {
        int columns = 2;
        double tile = 0;
        double visibleHeight = 98;
        bool operator==(const PlaylistGrid&) const = default;
    };
    static PlaylistGrid playlistGrid(double width, std::size_t playlists);

    static constexpr double splitWidth = 520, splitHeight = 220, rowBelow = 150, heroHeight = 370;
};

} // namespace ovra
