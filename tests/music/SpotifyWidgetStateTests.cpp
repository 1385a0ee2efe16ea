// What every layout of the Spotify widget derives: its tier, the playing Spotify track, the theme's
// pick, the time texts and progress estimate, what the cover opens, the playlist grid and the looks of
// its buttons.
#include "music/SpotifyControlStyle.h"
#include "music/SpotifyWidgetView.h"

#include "capture/checks/SpotifyChecks.h"
#include "support/CheckRowTesting.h"
#include "themes/WidgetOptions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ovra;

namespace {

using Tier = SpotifyWidgetView::Tier;

TEST(SpotifyWidgetTier, FollowsTheBoxAndWithoutOneTheStyle)
{
    struct Case {
        const char* style;
        std::optional<Size> box;
        bool typing;
        Tier tier;
    };
    // The self-test's row holds the main cases of each tier; these are the edges around them.
    ovra::testing::expectRowsPass(SpotifyChecks::layout());
    // A box reaches a tier at exactly its limit: 520 by 220 is Split, but one unit less either way
    // gives Stack. At 340 wide, height decides: Row below 150, Hero from 370. Without a box the
    // style name counts, matched by case, so "Card" isn't "card". Typing doesn't lift a low box
    // out of Row.
    const Case cases[] = {
        {"vinyl", std::nullopt, true, Tier::Stack},
        {"card", std::nullopt, false, Tier::Hero},
        {"Card", std::nullopt, false, Tier::Stack},
        {"bar", Size{520, 220}, false, Tier::Split},
        {"bar", Size{519, 220}, false, Tier::Stack},
        {"bar", Size{520, 219}, false, Tier::Stack},
        {"bar", Size{340, 150}, false, Tier::Stack},
        {"bar", Size{340, 149.9}, false, Tier::Row},
        {"bar", Size{340, 370}, false, Tier::Hero},
        {"bar", Size{340, 369.9}, false, Tier::Stack},
        {"vinyl", Size{340, 100}, true, Tier::Row},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotifyWidgetView::tier(c.style, c.box, c.typing), c.tier)
            << c.style << " " << (c.box ? std::to_string(c.box->width) + "x" + std::to_string(c.box->height) : "none")
            << (c.typing ? " typing" : "");
    // The text isn't trimmed: a single space already counts as typing.
    EXPECT_TRUE(SpotifyWidgetView::typing(" "));
    EXPECT_FALSE(SpotifyWidgetView::typing(""));
}

TEST(SpotifyWidgetTrack, OnlySpotifysOwnTrackCounts)
{
    WidgetData::Track track;
    track.title = "Song";
    track.app = "Spotify";
    EXPECT_TRUE(SpotifyWidgetView::spotifyTrack(track));
    // The player's name is compared exactly, so even a different case is another app.
    track.app = "spotify";
    EXPECT_FALSE(SpotifyWidgetView::spotifyTrack(track));
    track.app = "Music";
    EXPECT_FALSE(SpotifyWidgetView::spotifyTrack(track));
    EXPECT_FALSE(SpotifyWidgetView::spotifyTrack(std::nullopt));
}

TEST(SpotifyWidgetThemePick, NamesTheThemesLinkByItsLabelOrKind)
{
    struct Case {
        std::optional<std::string> link;
        std::optional<std::string> label;
        std::optional<SpotifyPick> pick;
    };
    // Web links and URIs both end up as a `spotify:` URI, with the language part and the query
    // dropped. Without a label the title comes from the kind, as in "Theme's album". A foreign
    // link or a lone label gives no pick.
    const Case cases[] = {
        {"spotify:track:4uLU6hMCjMI75M1A2tKUQC", std::nullopt,
         SpotifyPick{"track", "spotify:track:4uLU6hMCjMI75M1A2tKUQC", "Theme's song", "From this theme", std::nullopt}},
        {"https://open.spotify.com/intl-de/album/1ATL5GLyefJaxhQzSPVrLX?si=x", std::nullopt,
         SpotifyPick{"album", "spotify:album:1ATL5GLyefJaxhQzSPVrLX", "Theme's album", "From this theme", std::nullopt}},
        {"spotify:playlist:37i9dQZF1DXcBWIGoYBM5M", "Focus",
         SpotifyPick{"playlist", "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M", "Focus", "From this theme", std::nullopt}},
        {"https://example.com/track/1", "Not Spotify", std::nullopt},
        {std::nullopt, "Label only", std::nullopt},
    };
    for (const Case& c : cases) {
        WidgetOptions options;
        options.link = c.link;
        options.label = c.label;
        EXPECT_EQ(SpotifyWidgetView::themePick(options), c.pick) << c.link.value_or("(none)");
    }
}

TEST(SpotifyWidgetTime, ShowsWholeMinutesAndSeconds)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut, not rounded, so 59.9 stays 0:59. Minutes run on past an hour: 3725 is 62 ×
    // 60 + 5, shown as 62:05. Negative and non-finite values show 0:00.
    const Case cases[] = {
        {59.9, "0:59"},
        {60, "1:00"},
        {-3, "0:00"},
        {3725, "62:05"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotifyWidgetView::mmss(c.seconds), c.text) << c.seconds;
}

} // namespace

namespace {

TEST(SpotifyButtonLooks, PressedWinsOverHoveringAndOnlyARingDrawsBehind)
{
    struct Case {
        bool ring, pressed, hovering;
        SpotifyButtonLook look;
    };
    // The first value is non-zero for rings alone, the second for the others alone. Pressing sets
    // the third to 0.86 even while hovering. A pressed ring looks the same with or without
    // hovering, but a pressed plain button keeps its hover value of 0.08.
    const Case cases[] = {
        {true, false, false, {0, 0, 1}},
        {true, false, true, {0.13, 0, 1.06}},
        {true, true, false, {0.24, 0, 0.86}},
        {true, true, true, {0.24, 0, 0.86}},
        {false, false, false, {0, 0, 1}},
        {false, false, true, {0, 0.08, 1.06}},
        {false, true, false, {0, 0, 0.86}},
        {false, true, true, {0, 0.08, 0.86}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spotifyControlLook(c.ring, c.pressed, c.hovering), c.look)
            << c.ring << c.pressed << c.hovering;
    // Rows respond more gently than the controls: the third value falls to 0.98 at the least, and
    // the second stays 0.
    EXPECT_EQ(spotifyRowLook(false, false), (SpotifyButtonLook{0, 0, 1}));
    EXPECT_EQ(spotifyRowLook(false, true), (SpotifyButtonLook{0.09, 0, 1}));
    EXPECT_EQ(spotifyRowLook(true, true), (SpotifyButtonLook{0.16, 0, 0.98}));
}

} // namespace

namespace {

TEST(SpotifyWidgetProgress, EstimatesThePositionSinceItWasRead)
{
    // A fixed instant stands in for the reading time, so the estimates don't depend on the real
    // clock.
    SystemTime read = SystemTime(std::chrono::seconds(1'800'000'000));
    WidgetData::Track track;
    track.app = "Spotify";
    track.playing = true;
    track.position = 100;
    track.duration = 240;
    track.readAt = read;
    // Gives the moment that many seconds after the reading; negative values give one before it.
    auto at = [&](double seconds) { return read + std::chrono::duration_cast<Duration>(Seconds(seconds)); };
    EXPECT_DOUBLE_EQ(SpotifyWidgetView::elapsed(track, std::nullopt, at(5), true), 105);
    EXPECT_EQ(SpotifyWidgetView::mmss(105), "1:45");
    // The time left is the length minus the estimate: 240 - 105 = 135 s, or 2:15.
    EXPECT_EQ(SpotifyWidgetView::mmss(240 - 105), "2:15");
    EXPECT_DOUBLE_EQ(SpotifyWidgetView::elapsed(track, std::nullopt, at(5), false), 100) << "not live: as read";
    // A negative age counts as zero, so a clock set back can't move the position backwards.
    EXPECT_DOUBLE_EQ(SpotifyWidgetView::elapsed(track, std::nullopt, at(-5), true), 100) << "a clock behind the reading";
    // The drag is a fraction of the length, 0.5 × 240 = 120, and replaces the estimate altogether.
    EXPECT_DOUBLE_EQ(SpotifyWidgetView::elapsed(track, 0.5, at(5), true), 120) << "a drag shows the dragged time";
    // The track is changed step by step from here, so the order of the checks matters. 238 + 5
    // would be 243, which is held at the length of 240.
    track.position = 238;
    EXPECT_DOUBLE_EQ(SpotifyWidgetView::elapsed(track, std::nullopt, at(5), true), 240) << "never past the end";
    track.playing = false;
    EXPECT_DOUBLE_EQ(SpotifyWidgetView::elapsed(track, std::nullopt, at(5), true), 238);
    // Without a length the result is 0, although the track still has a position of 238.
    track.duration = 0;
    EXPECT_DOUBLE_EQ(SpotifyWidgetView::elapsed(track, std::nullopt, at(5), true), 0) << "no length";
}

TEST(SpotifyWidgetCover, OpensOnlySpotifyLinksAsTheirWebPage)
{
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> opened;
    };
    // A Spotify web link is kept as it is and a `spotify:` URI becomes its web page. Files, other
    // schemes and other hosts open nothing, even when their path looks like a track's.
    const Case cases[] = {
        {"https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC", "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC"},
        {"spotify:track:4uLU6hMCjMI75M1A2tKUQC", "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC"},
        {"file:///home/ana/.bashrc", std::nullopt},
        {"https://evil.example/track/1", std::nullopt},
        {"ssh://host", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        WidgetData::Track track;
        track.url = c.url;
        EXPECT_EQ(SpotifyWidgetView::coverLink(track), c.opened) << c.url.value_or("(none)");
    }
}

} // namespace

namespace {

TEST(SpotifyWidgetPlaylistGrid, FitsTilesToThePanelWithTwoColumnsAtLeast)
{
    using Grid = SpotifyWidgetView::PlaylistGrid;
    struct Case {
        double width;
        std::size_t playlists;
        Grid grid;
    };
    // The grid holds the columns, tile size and panel height. The sizes fit gaps of 8, rounded
    // down: at 300 wide, (300 - 2 × 8) / 3 gives 94. One row is 98 high and two are 196. Twenty
    // playlists in four columns would need five rows but stay at two, and no playlists still get
    // one row.
    const Case cases[] = {
        {300, 3, {3, 94, 98}},
        {300, 4, {3, 94, 196}},
        {340, 20, {4, 79, 196}},
        {160, 1, {2, 76, 98}},
        {100, 0, {2, 46, 98}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotifyWidgetView::playlistGrid(c.width, c.playlists), c.grid) << c.width << " " << c.playlists;
}

} // namespace
