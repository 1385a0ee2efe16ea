// The Spotify widget as a board shows it: its layouts in their boxes, what each state shows, the
// volume held while dragged, a hidden widget asking nothing, and its pictures.
#include "SpotifyFixture.h"
#include "support/AccessibilityTree.h"

#include "music/SpotifyWidgetView.h"
#include "platform/MediaPlayers.h"
#include "platform/PowerSources.h"
#include "support/PresetThemes.h"
#include "themes/services/MusicControl.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/views/Accessibility.h"
#include "music/VinylRecord.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetData.h"

#include <filesystem>
#include <functional>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

using ovra::testing::labelsOf;

using Tier = SpotifyWidgetView::Tier;

// The body the test server returns for a search: two songs and one playlist. The first song has
// the same title as the track that spotifyTrack() builds, so a test that waits for this title as a
// sign of results must not have that track playing.
const char* const results = R"({
  "tracks": [{"uri": "spotify:track:1", "name": "Harbour Lights", "kind": "track", "subtitle": "The Tides"},
             {"uri": "spotify:track:2", "name": "Low Sun", "kind": "track", "subtitle": "Mara"}],
  "playlists": [{"uri": "spotify:playlist:9", "name": "Evening Mix", "kind": "playlist", "subtitle": "Spotify"}]
})";

// Matches part of a label, so a short text stands for any longer label that holds it. An
// EXPECT_FALSE on a short text therefore rules out the longer ones too.
bool shows(const std::vector<std::string>& labels, const std::string& text)
{
    return std::any_of(labels.begin(), labels.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A playing track read at the given time. The numbers are the ones the tests look for: 100 of 240
// seconds shows as 1:40, and the volume of 40 is the old level in the drag test. Passing another
// app turns it into a track that isn't Spotify's.
WidgetData::Track spotifyTrack(SystemTime at, std::string app = "Spotify")
{
    WidgetData::Track t;
    t.title = "Harbour Lights";
    t.artist = "The Tides";
    t.album = "Low Water";
    t.app = std::move(app);
    t.playing = true;
    t.position = 100;
    t.duration = 240;
    t.volume = 40;
    t.readAt = at;
    t.url = "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC";
    return t;
}

// Joins the account and test server of SpotifyFixture with the widget's data and a view host. A
// test publishes a track with playing(), builds a view with widget() and hands it to show(). It
// then sends events to the host, calls settle() so their effects reach the view, and reads the
// outcome from labels(), from element frames or from the requests the server counted.
class SpotifyWidget : public SpotifyFixture {
protected:
    SpotifyWidget()
    {
        // The search takes its base address from this setting, so its requests reach the test
        // server, where the route below answers them.
        settings->set("cloudBase", server.url("/"));
        server.route("GET", "/api/spotify/search", json(200, results));
        server.route("GET", "/v1/me/playlists", json(200, R"({"items":[]})"));
    }
    ~SpotifyWidget() override
    {
        // The host goes first, while the data, the players and the loop still exist. The loop then
        // runs whatever the teardown posted, before the members that work may refer to are
        // destroyed.
        host.reset();
        loop.runUntilIdle();
    }

    // The live flag belongs to the widget itself and is separate from the window's liveness, which
    // show() sets. The services hold raw pointers to the fixture's objects, so a view made here
    // must not outlive the test.
    SpotifyWidgetView widget(std::optional<Size> box, bool live, WidgetOptions options = {}, std::string theme = "paper")
    {
        SpotifyWidgetServices services;
        services.search = {http.get(), &workspace, settings.get(), [] { return std::optional<std::string>("DE"); }};
        services.art = http.get();
        return SpotifyWidgetView(ovra::testing::preset(theme), std::move(options), live, box, data, *account, services);
    }
    // Shows the widget in a window that is live or not (not live: it must ask nothing).
    void show(const SpotifyWidgetView& view, Size size, bool windowLive = false)
    {
        // Each call makes a new liveness object and shares it with the root. A test can later set
        // liveness->live and change the window it is already showing, without building another
        // host.
        liveness = std::make_shared<OverlayLiveness>(windowLive);
        // Both are captured by value, because the host can run the root again after show() has
        // returned and its view argument is gone.
        auto root = [view, l = liveness] { return withWindowLiveness(view.body(), l); };
        host = std::make_unique<ViewHost>(root, size);
        settle();
    }
    void settle()
    {
        // An update can post work to the loop, and that work can change state which needs another
        // update, so the two alternate. The number of rounds is fixed, so a view that keeps asking
        // for updates can't hold the test here forever.
        for (int i = 0; i < 6; ++i) {
            host->update();
            loop.runUntilIdle();
        }
        // Brings in what the last run of the loop changed.
        host->update();
    }
    // Starts from what is shown now and replaces just the track, so the rest of the shown state
    // stays; nullopt clears the track. It doesn't update the host: when a widget is already on
    // screen, call settle() afterwards.
    void playing(std::optional<WidgetData::Track> track)
    {
        WidgetData::Shown shown = data.shown();
        shown.track = std::move(track);
        data.show(shown);
    }
    std::vector<std::string> labels() { return labelsOf(host->accessibilityTree()); }
    // Walks the tree depth first and presses the first element that has exactly this label and
    // accepts the press. An element that refuses is passed over and its children are tried.
    // Returns false when nothing took the press.
    bool press(const std::string& label)
    {
        std::function<bool(const std::vector<AccessibilityElement>&)> walk = [&](const auto& list) {
            for (const auto& e : list)
                if ((e.label == label && e.perform("press")) || walk(e.children))
                    return true;
            return false;
        };
        return walk(host->accessibilityTree());
    }
    // The play command runs on the music queue; its web-player fallback comes back here.
    void waitOpened(const RecordingWorkspace& opened, std::size_t count)
    {
        // The limit is real time, because the work runs on another thread while the loop's own
        // time moves when a test advances it. Running out of time is no failure here, so callers
        // check the count themselves.
        auto limit = std::chrono::steady_clock::now() + 10s;
        while (opened.opened.size() < count && std::chrono::steady_clock::now() < limit)
            loop.runUntil([&] { return opened.opened.size() >= count; }, 0s, 50ms);
    }
    // Clicks into the search field, enters the text as a single key event and waits for the
    // results. Needs a shown layout with a field. An ASSERT here leaves this helper alone, and the
    // calling test goes on.
    void type(const std::string& text)
    {
        auto field = host->frameOf("field");
        ASSERT_TRUE(field);
        Point at{field->x + 20, field->y + field->height / 2};
        host->handle(pointer(WindowEvent::Type::PointerDown, at));
        host->handle(pointer(WindowEvent::Type::PointerUp, at));
        host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, text, 0});
        settle();
        // The search waits this long after the last key before it asks the server. Without the
        // step no request would go out and the loop below would run to its limit.
        loop.advance(SpotifySearch::pause);
        auto limit = std::chrono::steady_clock::now() + 10s;
        while (!shows(labels(), "Harbour Lights") && std::chrono::steady_clock::now() < limit) {
            // The condition is never met on purpose: the loop runs for its whole slice, which
            // gives the server's reply time to arrive before the labels are read again.
            loop.runUntil([] { return false; }, 0s, 50ms);
            settle();
        }
        ASSERT_TRUE(shows(labels(), "Harbour Lights")) << "the results are in";
    }
    // Button 1 stands for the pressed button, also in the moves of a drag. Pass 0 for a move with
    // no button down.
    static WindowEvent pointer(WindowEvent::Type type, Point p, int button = 1)
    {
        return WindowEvent{type, p, {}, button, 0, {}, 0};
    }

    // Players on a bus nobody serves: a reading finds no track.
    MediaPlayers players{{.busAddress = std::string("unix:path=/nonexistent/ovra-spotify-widget")}};
    // Keeps the address of players, so players has to be declared above it. The power path doesn't
    // exist either, which keeps the machine's own state out of the tests.
    WidgetData data{PowerSources("/nonexistent"), loop, {.settings = settings.get(), .players = &players}};
    // The comma runs signedIn() while the members are being initialised and then yields true. The
    // account is thus ready before the constructor's body adds its routes and before a test calls
    // widget(), which dereferences it.
    bool accountMade = (signedIn(), true);
    // Null until the first show().
    std::shared_ptr<OverlayLiveness> liveness;
    std::unique_ptr<ViewHost> host;
};

// The row's cover is 0.26 of the width, held to the box's height and to 120: a width of 600 would
// give 156 but the height allows 80, and a width of 1000 would give 260 but stops at 120. The
// stack uses the same share between 56 and 110, so a width of 100 gives 56 instead of 26.
TEST(SpotifyWidgetCovers, FollowTheBoxOfEachLayout)
{
    EXPECT_NEAR(SpotifyWidgetView::rowCover(Size{340, 100}), 88.4, 1e-9) << "0.26 of the width";
    EXPECT_EQ(SpotifyWidgetView::rowCover(Size{600, 80}), 80) << "never above the box's height";
    EXPECT_EQ(SpotifyWidgetView::rowCover(Size{1000, 140}), 120);
    EXPECT_EQ(SpotifyWidgetView::rowCover(std::nullopt), 72);
    EXPECT_NEAR(SpotifyWidgetView::stackCover(Size{340, 260}), 88.4, 1e-9);
    EXPECT_EQ(SpotifyWidgetView::stackCover(Size{100, 200}), 56);
    EXPECT_EQ(SpotifyWidgetView::stackCover(Size{600, 300}), 110);
    EXPECT_EQ(SpotifyWidgetView::stackCover(std::nullopt), 44);
    EXPECT_EQ(SpotifyWidgetView::heroCover(340, 520, "bar", false), 315);
    // The notice costs the cover 34 points, from 315 to 281, in the same box.
    EXPECT_EQ(SpotifyWidgetView::heroCover(340, 520, "bar", true), 281) << "the notice takes its room";
    // The 520 high box leaves 205 beside its cover. Taking as much from 250 would leave a cover of
    // 45, yet 90 is expected, so a low box doesn't shrink it in step.
    EXPECT_EQ(SpotifyWidgetView::heroCover(340, 250, "bar", false), 90);
    EXPECT_EQ(SpotifyWidgetView::heroCover(300, std::nullopt, "vinyl", false), 180);
    EXPECT_EQ(SpotifyWidgetView::heroCover(300, std::nullopt, "card", false), 300);
    // The column is 0.42 of the width: 640 gives 268.8, below the 320 that the height less 40
    // allows. A width of 1000 would give 420, so there the height of 300 decides and leaves 260.
    auto split = SpotifyWidgetView::splitColumn(Size{640, 360});
    EXPECT_NEAR(split.column, 268.8, 1e-9);
    EXPECT_EQ(split.cover, 192);
    EXPECT_NEAR(640 - split.column - 22, 349.2, 1e-9) << "what the browse panel gets";
    EXPECT_EQ(SpotifyWidgetView::splitColumn(Size{1000, 300}).column, 260) << "no more than the height less 40";
}

TEST_F(SpotifyWidget, TakesExactlyItsBoxInEveryLayout)
{
    playing(spotifyTrack(loop.now()));
    struct Case {
        Size box;
        Tier tier;
    };
    // The first three boxes differ in height alone, which takes the widget from row to stack to
    // hero. The 640 wide box is the one that splits.
    for (Case c : {Case{{340, 100}, Tier::Row}, Case{{340, 260}, Tier::Stack}, Case{{340, 520}, Tier::Hero},
                   Case{{640, 360}, Tier::Split}, Case{{460, 100}, Tier::Row}}) {
        SCOPED_TRACE(std::to_string(c.box.width) + "x" + std::to_string(c.box.height));
        EXPECT_EQ(SpotifyWidgetView::tier("bar", c.box, false), c.tier);
        // The window is 40 larger than the box each way, so a widget that filled its window
        // instead of keeping to its box would fail the size check.
        show(widget(c.box, false), {c.box.width + 40, c.box.height + 40});
        EXPECT_EQ(host->fittingSize(), c.box);
    }
    show(widget(std::nullopt, false), {400, 400});
    EXPECT_EQ(host->fittingSize().width, 300) << "without a box, 300 wide";
}

TEST_F(SpotifyWidget, ShowsTheSongOnlyWhenSpotifyPlaysIt)
{
    playing(spotifyTrack(loop.now()));
    show(widget(Size{340, 260}, false), {400, 300});
    EXPECT_TRUE(shows(labels(), "Harbour Lights"));
    EXPECT_TRUE(shows(labels(), "1:40")) << "the read position, as a static widget shows it";
    EXPECT_FALSE(shows(labels(), "Nothing playing"));

    // The same host stays on screen and just the track's app changes, so the song disappears
    // because of the player's name and not because of a new widget.
    playing(spotifyTrack(loop.now(), "Music"));
    settle();
    EXPECT_FALSE(shows(labels(), "Harbour Lights")) << "another player's track isn't Spotify's";
    EXPECT_TRUE(shows(labels(), "Nothing playing"));

    // The other player's track is still current here, which for this widget counts as nothing
    // playing, so the row has room to offer the theme's link.
    WidgetOptions themed;
    themed.link = "https://open.spotify.com/playlist/37i9dQZF1DXcBWIGoYBM5M";
    show(widget(Size{340, 100}, false, themed), {400, 140});
    EXPECT_TRUE(shows(labels(), "Play Theme's playlist")) << "the row offers the theme's pick";
}

TEST_F(SpotifyWidget, TheRowSearchesAndGoesBackToTheSong)
{
    playing(spotifyTrack(loop.now()));
    show(widget(Size{340, 100}, true), {380, 140});
    ASSERT_TRUE(shows(labels(), "Harbour Lights"));
    // Returns a copy of the first element with exactly this label, or nullopt. The copy belongs to
    // the tree as it was at that moment, so the test looks again after each press.
    auto find = [&](const std::string& label) -> std::optional<AccessibilityElement> {
        std::optional<AccessibilityElement> found;
        std::function<void(const std::vector<AccessibilityElement>&)> walk = [&](const auto& list) {
            for (const auto& e : list) {
                if (e.label == label && !found)
                    found = e;
                walk(e.children);
            }
        };
        walk(host->accessibilityTree());
        return found;
    };
    auto button = find("Search Spotify");
    ASSERT_TRUE(button);
    button->perform("press");
    settle();
    EXPECT_FALSE(shows(labels(), "Harbour Lights")) << "the search form instead of the song";
    auto back = find("Back to the song");
    ASSERT_TRUE(back);
    back->perform("press");
    settle();
    EXPECT_TRUE(shows(labels(), "Harbour Lights"));
    // The way back exists just while the form is open, so its absence shows that the row has
    // really left the search.
    EXPECT_FALSE(find("Back to the song"));
}

TEST_F(SpotifyWidget, TheNoticeStandsWhereTheButtonWouldOnlyWhileLive)
{
    playing(spotifyTrack(loop.now()));
    data.setMusicBlocked(true);
    show(widget(Size{340, 520}, true), {380, 560});
    EXPECT_TRUE(shows(labels(), SpotifyWidgetView::noticeText));
    // The cover gives up the room the notice takes, 315 to 281 in this box as in the cover test,
    // so the widget's outer size stays the same.
    EXPECT_EQ(host->fittingSize(), (Size{340, 520})) << "the smaller cover makes room for it";
    // The music is still blocked and the window is no more live than before. The widget's own live
    // flag is the one difference, so it decides whether the notice shows.
    show(widget(Size{340, 520}, false), {380, 560});
    EXPECT_FALSE(shows(labels(), SpotifyWidgetView::noticeText)) << "a static widget shows none";
}

TEST_F(SpotifyWidget, TheAccountsStatesShowInTheBrowsePanel)
{
    // The fixture has already signed in, so this state has to be made by signing out before the
    // widget is built.
    account->signOut();
    show(widget(Size{340, 260}, false), {380, 300});
    EXPECT_TRUE(shows(labels(), "See your playlists here"));
    EXPECT_TRUE(shows(labels(), "Connect Spotify once."));
    EXPECT_TRUE(shows(labels(), "Or search for a song or playlist above.")) << "signed out, no quick picks";
    // Signing in again is followed by a new widget, built from the account as it now stands. It
    // has no playlists, which gives the empty text instead of a grid.
    signedIn();
    show(widget(Size{340, 260}, false), {380, 300});
    EXPECT_TRUE(shows(labels(), "Your playlists"));
    EXPECT_TRUE(shows(labels(), "No playlists yet."));
    EXPECT_FALSE(shows(labels(), "Or search for a song")) << "signed in, nothing more";
}

// Signed in with twenty playlists, the browse panel's grid shows the first of them two abreast;
// the rest lie below, to scroll to.
TEST_F(SpotifyWidget, TwentyPlaylistsFillTheGridTwoAbreast)
{
    // Each playlist has its own uri, which is also the name its tile's frame is found by below.
    // The image lists are empty, so no tile has a cover to fetch.
    nlohmann::json items = nlohmann::json::array();
    for (int i = 1; i <= 20; ++i)
        items.push_back({{"uri", "spotify:playlist:p" + std::to_string(i)}, {"name", "Mix " + std::to_string(i)},
                         {"items", {{"total", i}}}, {"images", nlohmann::json::array()}});
    server.route("POST", "/api/token", json(200, tokenReply("access-1")));
    // Takes the place of the empty list that the fixture serves at this path.
    server.route("GET", "/v1/me/playlists", json(200, nlohmann::json{{"items", items}}.dump()));
    bool loaded = false;
    auto load = [&]() -> Task<void> { // named: the coroutine reads its captures after the first wait
        co_await account->loadPlaylists();
        loaded = true;
    };
    spawn(load());
    // Waits until the coroutine has set the flag. Both load and loaded are locals that the
    // coroutine refers to, so it has to finish before they go. The list must also be in the
    // account before show(), since a widget in a window that isn't live asks for nothing.
    finish(loaded);
    ASSERT_EQ(account->playlists().size(), 20u);
    show(widget(Size{340, 260}, false), {380, 300});
    EXPECT_TRUE(shows(labels(), "Your playlists"));
    auto first = host->frameOf("spotify:playlist:p1"), second = host->frameOf("spotify:playlist:p2");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->y, second->y) << "the first two share a row";
    EXPECT_LT(first->x, second->x);
    // The last playlist may have no frame while it is out of view, so its place is checked just
    // when there is one. Either outcome fits a grid that runs on past the bottom.
    auto last = host->frameOf("spotify:playlist:p20");
    if (last)
        EXPECT_GT(last->y, 260) << "below the widget's bottom";
}

// The thumb follows the pointer even when a reading of the player republishes the old level mid-drag,
// and the release sends the dragged level.
TEST_F(SpotifyWidget, TheVolumeDraggedIsHeldUntilRelease)
{
    playing(spotifyTrack(loop.now()));
    show(widget(Size{340, 520}, true), {340, 520});
    auto slider = host->frameOf("volume");
    ASSERT_TRUE(slider);
    double y = slider->y + slider->height / 2;
    // The drag goes from a fifth to four fifths of the slider's width, far enough from the level
    // of 40 to tell the dragged level from the old one.
    Point from{slider->x + 0.2 * slider->width, y}, to{slider->x + 0.8 * slider->width, y};
    // Brings the pointer over the slider with no button down before the press, as a real pointer
    // arrives.
    host->handle(pointer(WindowEvent::Type::PointerMove, from, 0));
    host->handle(pointer(WindowEvent::Type::PointerDown, from));
    host->handle(pointer(WindowEvent::Type::PointerMove, {from.x + 10, y}));
    host->handle(pointer(WindowEvent::Type::PointerMove, to));
    settle();
    EXPECT_EQ(data.track()->volume, 40) << "nothing is sent while dragging";
    // Stamped a second later than the first track, so the data takes it as a newer reading and not
    // as the one it already has.
    WidgetData::Track read = spotifyTrack(loop.now() + 1s);  // the 2 s reading, with the old level
    playing(read);
    settle();
    // One more move after the reading: the drag must still be in progress and go on from the
    // pointer's place, not from the level just read.
    host->handle(pointer(WindowEvent::Type::PointerMove, {to.x + 1, y}));
    host->handle(pointer(WindowEvent::Type::PointerUp, {to.x + 1, y}));
    settle();
    ASSERT_TRUE(data.track());
    // Four fifths of the width would be a level of 80. The bounds of 70 and 90 leave room for the
    // one extra point and for how the slider maps its ends.
    EXPECT_GT(data.track()->volume, 70) << "the dragged level went out, not the one read meanwhile";
    EXPECT_LT(data.track()->volume, 90);
}

TEST_F(SpotifyWidget, AHiddenWidgetAsksNothing)
{
    playing(spotifyTrack(loop.now()));
    // The widget itself is live and the window is not, so the silence checked below comes from the
    // window's state alone.
    show(widget(Size{340, 260}, true), {380, 300}, false);
    std::size_t before = server.requestCount();
    // A minute in steps of one second, each settled, so that a repeating timer would get its turn
    // again and again and its work would run.
    for (int i = 0; i < 60; ++i) {
        loop.advance(1s);
        settle();
    }
    EXPECT_EQ(server.requestCount(), before) << "no playlist or search request";
    // A reading would find no player on this bus and clear the track. That the track is still
    // there shows that no reading took place.
    ASSERT_TRUE(data.track()) << "no reading of the players replaced the track";
    EXPECT_EQ(data.track()->title, "Harbour Lights");

    // Shown in a live window, the forced reading on show finds no player here.
    liveness->live.set(true);
    settle();
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (data.track() && std::chrono::steady_clock::now() < limit)
        loop.runUntil([&] { return !data.track(); }, 0s, 50ms);
    EXPECT_FALSE(data.track()) << "the players were read once the window went live";
}

// Typing turns a hero into a stack: the field there takes the focus, so the next letters land.
TEST_F(SpotifyWidget, TypingShowsTheResultsUnderTheBar)
{
    show(widget(Size{340, 520}, true), {340, 520});
    auto field = host->frameOf("field");
    ASSERT_TRUE(field);
    Point at{field->x + 20, field->y + field->height / 2};
    host->handle(pointer(WindowEvent::Type::PointerDown, at));
    host->handle(pointer(WindowEvent::Type::PointerUp, at));
    // The letters come one by one with an update between them. The first one changes the layout,
    // so the second and third arrive just when the new layout's field has the focus.
    for (const char* letter : {"h", "a", "r"}) {
        host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, letter, 0});
        settle();
    }
    loop.advance(SpotifySearch::pause);
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (!shows(labels(), "Evening Mix") && std::chrono::steady_clock::now() < limit) {
        loop.runUntil([] { return false; }, 0s, 50ms);
        settle();
    }
    EXPECT_TRUE(shows(labels(), "Songs"));
    // No track is playing in this test, so the title can come from the search results alone.
    EXPECT_TRUE(shows(labels(), "Harbour Lights")) << "the Songs tab is open first";
    auto sent = server.requestsTo("/api/spotify/search");
    // The loop's time stood still between the letters, so all three fall within one pause and make
    // a single search. The query then shows that none of them was lost.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].target.find("q=har"), std::string::npos) << sent[0].target;
}

// Without the Spotify application the web player opens what is played: that shows what Return chose.
TEST_F(SpotifyWidget, ReturnPlaysTheFirstResultOfTheOpenTab)
{
    auto opened = std::make_shared<RecordingWorkspace>();
    // The workspace and the music environment are shared by the whole program, so the end of the
    // test puts both back for the tests that follow.
    Workspace::setStandard(opened);
    // Nothing answers to this bus name, so Spotify counts as not installed. A play then ends as a
    // web address in the recording workspace, where the test can read it.
    MusicControl::setEnvironment({.players = &players, .spotifyBus = "org.mpris.MediaPlayer2.nobody"});
    ASSERT_FALSE(MusicControl::spotifyInstalled());
    show(widget(Size{340, 260}, true), {340, 260});
    type("ha");
    host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0x01000004, {}, 0});
    settle();
    EXPECT_FALSE(shows(labels(), "Songs")) << "the search is emptied at once";
    waitOpened(*opened, 1);
    ASSERT_EQ(opened->opened.size(), 1u);
    // The uri spotify:track:1 has become the track's page on the web player.
    EXPECT_EQ(opened->opened[0], "https://open.spotify.com/track/1") << "the Songs tab is open first";
    ASSERT_FALSE(data.recentSpotifyPicks().empty());
    EXPECT_EQ(data.recentSpotifyPicks().front().uri, "spotify:track:1");

    type("ha");
    // With the other tab open, the same key picks the first playlist instead of the first song,
    // although both come from the same reply.
    ASSERT_TRUE(press("Playlists"));
    settle();
    host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0x01000004, {}, 0});
    settle();
    waitOpened(*opened, 2);
    ASSERT_EQ(opened->opened.size(), 2u);
    // The recording keeps the earlier address too, so the new one is the second entry.
    EXPECT_EQ(opened->opened[1], "https://open.spotify.com/playlist/9");
    MusicControl::setEnvironment({});
    Workspace::setStandard(nullptr);
}

// Return while the search is on its way has nothing to play yet and doesn't open the search in
// Spotify either; the results then arrive as usual, and Return plays the first.
TEST_F(SpotifyWidget, ReturnWhileTheSearchRunsDoesNothing)
{
    auto opened = std::make_shared<RecordingWorkspace>();
    Workspace::setStandard(opened);
    MusicControl::setEnvironment({.players = &players, .spotifyBus = "org.mpris.MediaPlayer2.nobody"});
    // Replaces the fixture's route with one that answers after 600 ms, which leaves time to press
    // Return while the reply is still on its way.
    server.route("GET", "/api/spotify/search", json(200, results), 600ms);
    show(widget(Size{340, 260}, true), {340, 260});
    // Enters the text by hand, because type() would wait for the results and so miss the moment
    // this test is about.
    auto field = host->frameOf("field");
    ASSERT_TRUE(field);
    Point at{field->x + 20, field->y + field->height / 2};
    host->handle(pointer(WindowEvent::Type::PointerDown, at));
    host->handle(pointer(WindowEvent::Type::PointerUp, at));
    host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, "ha", 0});
    settle();
    loop.advance(SpotifySearch::pause);
    // Return must come after the request has left and before its answer. Waiting for the server to
    // see the request settles the first half, and the route's delay the second.
    ASSERT_TRUE(server.waitForRequests(1)) << "the search has started";
    host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0x01000004, {}, 0});
    settle();
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (!shows(labels(), "Harbour Lights") && std::chrono::steady_clock::now() < limit) {
        loop.runUntil([] { return false; }, 0s, 50ms);
        settle();
    }
    ASSERT_TRUE(shows(labels(), "Harbour Lights")) << "the search goes on and its results show";
    EXPECT_TRUE(opened->opened.empty()) << "nothing played, nothing opened";
    EXPECT_TRUE(data.recentSpotifyPicks().empty());

    host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0x01000004, {}, 0});
    settle();
    waitOpened(*opened, 1);
    ASSERT_EQ(opened->opened.size(), 1u);
    EXPECT_EQ(opened->opened[0], "https://open.spotify.com/track/1");
    MusicControl::setEnvironment({});
    Workspace::setStandard(nullptr);
}

// The cover opens only a Spotify link a player hands over, as its web page.
TEST_F(SpotifyWidget, TheCoverOpensOnlySpotifyLinks)
{
    auto opened = std::make_shared<RecordingWorkspace>();
    Workspace::setStandard(opened);
    WidgetData::Track track = spotifyTrack(loop.now());
    track.url = "file:///etc/passwd";
    playing(track);
    show(widget(Size{340, 260}, true), {340, 260});
    // The press is accepted even though the link is refused, so the empty list below comes from
    // the check on the link and not from a missing button.
    ASSERT_TRUE(press("Open in Spotify"));
    EXPECT_TRUE(opened->opened.empty());
    track.url = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
    playing(track);
    settle();
    ASSERT_TRUE(press("Open in Spotify"));
    ASSERT_EQ(opened->opened.size(), 1u);
    // The player handed over a spotify: uri, and the workspace receives the matching web page.
    EXPECT_EQ(opened->opened[0], "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC");
    Workspace::setStandard(nullptr);
}

// The player's record turns while the song plays in a live widget, and rests otherwise.
TEST_F(SpotifyWidget, TheRecordTurnsOnlyWhilePlayingAndLive)
{
    WidgetOptions options;
    options.style = "vinyl";
    // Searches the layer tree depth first for the record's layer. It is a std::function because
    // the lambda has to call itself.
    std::function<const Layer*(const Layer&)> record = [&](const Layer& l) -> const Layer* {
        if (l.name() == vinyl::layerName)
            return &l;
        for (const auto& sub : l.sublayers())
            if (const Layer* found = record(*sub))
                return found;
        return nullptr;
    };
    // Tells whether the record stands at an angle other than zero the given number of seconds from
    // now. The layer is looked up on each call, since show() replaces the host. A missing layer or
    // value counts as not turning.
    auto turning = [&](double later) {
        const Layer* r = record(*host->layer());
        auto value = r ? r->presentationValue("transform.rotation.z", mediaTime() + later) : std::nullopt;
        return value && std::abs(std::get<double>(*value)) > 1e-6;
    };
    WidgetData::Track track = spotifyTrack(loop.now());
    playing(track);
    show(widget(Size{340, 520}, true, options), {340, 520});
    ASSERT_TRUE(record(*host->layer()));
    EXPECT_TRUE(turning(1));
    track.playing = false;
    playing(track);
    settle();
    // Asks just after the settling time has ended, when the angle must be back at zero.
    EXPECT_FALSE(turning(vinyl::settleSeconds + 0.01)) << "at rest within 0.6 s";
    track.playing = true;
    playing(track);
    settle();
    EXPECT_TRUE(turning(1)) << "turns again";
    // The song is still playing here, so the widget's live flag is what keeps the record still.
    show(widget(Size{340, 520}, false, options), {340, 520});
    EXPECT_FALSE(turning(1)) << "a static widget's record doesn't turn";
}

// The widget's states in a light and a dark theme, for a look.
TEST_F(SpotifyWidget, ContactSheet)
{
    std::string dir = (std::filesystem::current_path() / "png").string();
    std::filesystem::create_directories(dir);
    WidgetOptions vinyl;
    vinyl.style = "vinyl";
    WidgetOptions themed;
    themed.link = "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M";
    // The defaults describe the usual case, Spotify playing and nothing blocked, so an entry names
    // just what differs from it.
    struct Sheet {
        std::string name;
        std::optional<Size> box;
        WidgetOptions options;
        bool track = true;
        std::string app = "Spotify";
        bool blocked = false;
    };
    std::vector<Sheet> sheets = {
        {"row", Size{340, 100}, {}},
        {"row-wide", Size{520, 120}, {}},
        {"row-idle", Size{340, 100}, themed, false},
        {"stack", Size{340, 260}, {}},
        {"stack-idle", Size{340, 260}, themed, false},
        {"stack-other-player", Size{340, 260}, {}, true, "Music"},
        {"hero", Size{340, 520}, {}},
        {"hero-notice", Size{340, 520}, {}, true, "Spotify", true},
        {"vinyl", std::nullopt, vinyl},
        {"split", Size{640, 360}, {}},
        {"split-idle", Size{640, 360}, themed, false},
    };
    for (const char* theme : {"paper", "midnight"}) {
        OverlayTheme look = ovra::testing::preset(theme);
        Color behind = std::string(theme) == "paper" ? Color::rgb(0.96, 0.95, 0.92) : Color::rgb(0.08, 0.09, 0.14);
        for (const Sheet& s : sheets) {
            SCOPED_TRACE(s.name);
            playing(s.track ? std::optional(spotifyTrack(loop.now(), s.app)) : std::nullopt);
            data.setMusicBlocked(s.blocked);
            // The notice shows in a live widget alone, so the blocked sheet is built live and the
            // others static.
            SpotifyWidgetView view = widget(s.box, s.blocked, s.options, theme);
            // Adds the padding of 12 on each side to the box. Without a box the widget is 300
            // wide, which gives the 324.
            Size size = s.box ? Size{s.box->width + 24, s.box->height + 24} : Size{324, 600};
            auto l = std::make_shared<OverlayLiveness>(false);
            // Builds its own host instead of calling show(), because the picture needs the theme's
            // text colour and a background behind the widget.
            host = std::make_unique<ViewHost>(
                [view, look, behind, l] {
                    return ZStack({ColorView(behind), withWindowLiveness(view.body(), l).foreground(look.text).padding(12)},
                                  Alignment::topLeading());
                },
                size);
            settle();
            EXPECT_TRUE(host->writePng(dir + "/spotify-" + s.name + "-" + theme + ".png", 2, 0));
        }
        // Clears the block and the track that the last sheets left, so that the signed-out picture
        // shows the account's state alone.
        data.setMusicBlocked(false);
        account->signOut();
        playing(std::nullopt);
        SpotifyWidgetView out = widget(Size{340, 260}, false, {}, theme);
        host = std::make_unique<ViewHost>(
            [out, look, behind] { return ZStack({ColorView(behind), out.body().foreground(look.text).padding(12)}); },
            Size{364, 284});
        settle();
        EXPECT_TRUE(host->writePng(dir + "/spotify-signed-out-" + theme + ".png", 2, 0));
        // The next theme's sheets need the account signed in again.
        signedIn();
    }
}

} // namespace
