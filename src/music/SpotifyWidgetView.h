#pragma once

#include "music/SpotifySearch.h"
#include "platform/FontWeight.h"
#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetOptions.h"
#include "ui/Forward.h"
#include "ui/views/Forward.h"
#include "widgets/SpotifyPick.h"
#include "widgets/WidgetData.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

class HttpClient;
class SpotifyAccount;

// Where a Spotify widget's search and cover art go; each unset one is the process's own.
struct SpotifyWidgetServices {
    SpotifySearch::Services search;
    HttpClient* art = nullptr;
};

// The Spotify form of the music widget: what Spotify plays, search as you type, the recent picks,
// the account's playlists and the theme's own link, in the layout its tile allows. A view value:
// `body` keeps the state of one widget on screen (its search, the expanded form, the open tab, the
// row's search form, a drag on the progress bar or the volume) and hands it to the members below.
class SpotifyWidgetView {
public:
    enum class Tier { Row, Stack, Hero, Split };

    using Services = struct SpotifyWidgetServices;

    SpotifyWidgetView(OverlayTheme theme, WidgetOptions options, bool live, std::optional<Size> box, WidgetData& data,
                      SpotifyAccount& account, Services services = {});

    View body() const;

    const OverlayTheme theme;
    const WidgetOptions options;
    const bool live;
    const std::optional<Size> box;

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
    // The first pick Return plays: the open tab's first result, else the other list's.
    static std::optional<SpotifyPick> firstResult(const SpotifySearch& search, bool showPlaylists);
    // The quick picks: the theme's pick first, then the recent ones without it.
    static std::vector<SpotifyPick> quickPicks(const std::optional<SpotifyPick>& themePick,
                                               const std::vector<SpotifyPick>& recent);

    // The grid of the account's playlists in a panel `width` points wide: at least two columns of
    // square tiles 8 points apart, one row visible (two when there are more playlists than columns).
    struct PlaylistGrid {
        int columns = 2;
        double tile = 0;
        double visibleHeight = 98;
        bool operator==(const PlaylistGrid&) const = default;
    };
    static PlaylistGrid playlistGrid(double width, std::size_t playlists);

    // The cover sizes of the layouts. The row's and the stack's: with a box from its size, else
    // fixed. The hero's: `reserve` is what stands under the player. The split's column and its cover.
    static double rowCover(std::optional<Size> box);
    static double stackCover(std::optional<Size> box);
    static double heroCover(double width, std::optional<double> height, std::string_view style, bool notice);
    struct SplitColumn {
        double column = 230;
        double cover = 132;
    };
    static SplitColumn splitColumn(std::optional<Size> box);

    static constexpr double splitWidth = 520, splitHeight = 220, rowBelow = 150, heroHeight = 370;
    static constexpr double wideRow = 400, rowExtras = 460;
    static constexpr double trackPeriod = 2, progressPeriod = 1;
    static constexpr const char* noticeText = "Ovra may not control Spotify on this desktop.";

    // Valid inside `body`: the derived values of this evaluation.
    std::optional<WidgetData::Track> spotifyTrack() const { return spotifyTrack(data_->track()); }
    std::optional<SpotifyPick> themePick() const { return themePick(options); }
    bool typing() const;
    std::string style() const { return options.style.value_or("bar"); }
    // The box's width, else 340 expanded and 300 not.
    double widgetWidth() const;
    Font font(double size, FontWeight weight = FontWeight::Regular) const;

    // The elements the layouts place.
    View searchBar(bool chevron) const;
    View inlineResults() const;
    View browse(double width, std::optional<double> room) const;
    View row(const SpotifyPick& pick) const;
    void playFirst() const;
    // Where no desktop setting can grant control: says so, in the place of a button.
    View allowButton() const;
    View openInSpotifyButton() const;

    // The views of the now-playing block, for the caller's stack; `idle` when Spotify plays nothing.
    Views player(double art, bool volume) const;
    View artButton(const WidgetData::Track& track, double size, double corner) const;
    View progress(const WidgetData::Track& track, bool labels, bool seek) const;
    View transport(const WidgetData::Track& track, double size, bool extras) const;
    View control(const std::string& symbol, double size, std::optional<bool> on, std::function<void()> action) const;
    Views volume() const;
    View iconButton(const std::string& symbol, const std::string& help, std::function<void()> action) const;
    View playThemeButton(const SpotifyPick& pick) const;
    Views idle() const;

    View yourPlaylists(double width, bool fills) const;
    View sectionTitle(const std::string& text) const;
    View playlistTile(const SpotifyPick& pick, double size) const;
    View tab(const std::string& title, bool on, std::function<void()> action) const;

    // The one play action of rows, tiles and Return: plays, then empties the search and leaves the
    // row's search form.
    void play(const SpotifyPick& pick) const;
    View scrolling(bool fills, std::optional<double> height, View content) const;

private:
    struct Fields;
    View content() const;
    View rowLayout() const;
    View stackLayout() const;
    View heroLayout(double width, std::optional<double> height) const;
    View splitLayout() const;
    // A button around the label that opens the track's Spotify page.
    View cover(const WidgetData::Track& track, View label) const;
    bool blocked() const;
    SpotifySearch& search() const;

    WidgetData* data_;
    SpotifyAccount* account_;
    Services services_;
    std::shared_ptr<const Fields> fields_;
};

// Makes the widget the face of the kind `music`, but for the look "compact" and other players'
// tracks, which keep the generic now-playing face.
void installSpotifyWidget();

} // namespace ovra
