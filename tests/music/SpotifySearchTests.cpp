// The search as the user types, against a loopback stand-in of the web service.
#include "music/SpotifySearch.h"

#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Each track tests one rule. "Bare" gets an empty subtitle and no image, and the entries with a
// foreign URI or a numeric name are dropped. "Odd image" stays but loses its unusable image, and
// its numeric kind is replaced by "track".
const char* const results = R"({
  "tracks": [
    {"uri": "spotify:track:1", "name": "Song", "kind": "track", "subtitle": "Band", "image": "https://i.scdn.co/a"},
    {"uri": "spotify:track:2", "name": "Bare"},
    {"uri": "https://example.com/x", "name": "Not Spotify"},
    {"uri": "spotify:track:3", "name": 5},
    {"uri": "spotify:track:4", "name": "Odd image", "image": "not a url", "kind": 3}
  ],
  "playlists": [{"uri": "spotify:playlist:9", "name": "Mix", "kind": "playlist"}],
  "more": true
})";

// The search runs over the real HTTP client and a loopback server, while its typing pause runs on
// the virtual loop. A test can therefore step through the pause exactly, but has to wait for
// replies in real time.
class Search : public ::testing::Test {
protected:
    Search()
    {
        MainLoop::setMain(&loop);
        // The process ID in the name keeps test processes running side by side from sharing
        // settings. Within one process, the destructor removes them before the next test.
        settings = std::make_shared<Settings>("com.quillmore.ovra.spotify-search-test-" + std::to_string(::getpid()));
        settings->set("cloudBase", server.url("/"));
        server.route("GET", "/api/spotify/search", LoopbackHttpServer::json(200, results));
    }
    ~Search() override
    {
        // The search holds plain pointers to the settings, the client and the workspace, so it
        // goes first.
        search.reset();
        settings->removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    // The region becomes the "market" parameter of the request; passing nullopt leaves that
    // parameter out.
    SpotifySearch& make(std::optional<std::string> region = "DE")
    {
        search = std::make_unique<SpotifySearch>(SpotifySearch::Services{
            &http, &workspace, settings.get(), [region] { return region; }});
        return *search;
    }
    // Lets the pause pass and the request finish.
    void settle()
    {
        // Advancing the virtual clock fires the pause's timer without real waiting. The request
        // that follows is real, so the loop then runs until searching() turns false.
        loop.advance(SpotifySearch::pause);
        loop.runUntil([&] { return !search->searching(); }, 0s, 10s);
    }

    VirtualLoop loop;
    // Set before the members below, which need a main loop.
    bool loopIsMain = (MainLoop::setMain(&loop), true);
    LoopbackHttpServer server;
    QtHttpClient http;
    RecordingWorkspace workspace;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<SpotifySearch> search;
};

TEST_F(Search, TypingWithinThePauseSendsOneRequestWithTheNewestText)
{
    SpotifySearch& s = make();
    s.setQuery("ab");
    // searching() is true from the first keystroke, before any request is sent.
    EXPECT_TRUE(s.searching());
    loop.advance(200ms);
    s.setQuery("abc ");
    // By now 499 ms have passed since "ab" but only 299 since "abc ". Nothing has been sent, so
    // the second text restarted the pause rather than sharing the first one's.
    loop.advance(299ms);
    EXPECT_EQ(server.requestCount(), 0u);
    settle();
    auto sent = server.requestsTo("/api/spotify/search");
    ASSERT_EQ(sent.size(), 1u);
    // The text is trimmed before it is sent, so "abc " goes out as "abc".
    EXPECT_EQ(sent[0].query, (std::vector<std::pair<std::string, std::string>>{{"q", "abc"}, {"market", "DE"}}));
    // The search works without a sign-in, so no token goes with it.
    EXPECT_FALSE(sent[0].header("Authorization"));
    const std::vector<SpotifyPick> tracks = {
        {"track", "spotify:track:1", "Song", "Band", "https://i.scdn.co/a"},
        {"track", "spotify:track:2", "Bare", "", std::nullopt},
        {"track", "spotify:track:4", "Odd image", "", std::nullopt},
    };
    EXPECT_EQ(s.tracks(), tracks);
    ASSERT_EQ(s.playlists().size(), 1u);
    EXPECT_EQ(s.playlists()[0].kind, "playlist");
    EXPECT_FALSE(s.searching());
    EXPECT_FALSE(s.unavailable());

    // The same text again schedules nothing; a trailing space waits again and sends the same text.
    s.setQuery("abc ");
    EXPECT_FALSE(s.searching());
    s.setQuery("abc");
    settle();
    EXPECT_EQ(server.requestsTo("/api/spotify/search").size(), 2u);
}

TEST_F(Search, ShortTextsClearTheResultsAndSendNothing)
{
    SpotifySearch& s = make();
    s.setQuery("abc");
    settle();
    ASSERT_TRUE(s.hasResults());
    // Each text is shorter than two characters once trimmed. The no-break space counts as blank,
    // and "e" with a combining accent is two code points but one character.
    for (const char* text : {"a", " a ", "", "\u00a0b\t", "e\u0301"}) {
        // Leaves a search waiting, which the short text that follows has to cancel. Advancing by a
        // second afterwards would fire a timer that was left behind.
        s.setQuery("xyz");
        s.setQuery(text);
        EXPECT_FALSE(s.hasResults()) << text;
        EXPECT_FALSE(s.searching()) << text;
        loop.advance(1s);
    }
    // The one request is the first search for "abc".
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Search, FailuresKeepTheLastResultsAndOnlyASuccessClearsUnavailable)
{
    SpotifySearch& s = make();
    s.setQuery("abc");
    settle();
    server.route("GET", "/api/spotify/search", LoopbackHttpServer::json(503, R"({"error":"busy"})"));
    s.setQuery("abcd");
    settle();
    EXPECT_TRUE(s.unavailable());
    // The tracks from the earlier success stay visible while the service fails.
    EXPECT_EQ(s.tracks().size(), 3u);
    s.setQuery("");
    EXPECT_TRUE(s.unavailable()) << "clearing the text doesn't forget the failure";

    // Status 200 isn't enough: a body that is an array instead of an object counts as a failure.
    server.route("GET", "/api/spotify/search", LoopbackHttpServer::json(200, "[1]"));
    s.setQuery("abc");
    settle();
    EXPECT_TRUE(s.unavailable());

    // The string "y" empties the whole playlist list, whereas an object with a bad member is only
    // dropped by itself. The reply as a whole still counts as a success and clears the unavailable
    // state.
    server.route("GET", "/api/spotify/search", LoopbackHttpServer::json(200, R"({"tracks":[],"playlists":[{"uri":"spotify:playlist:1","name":"x"},"y"]})"));
    s.setQuery("abcd");
    settle();
    EXPECT_FALSE(s.unavailable());
    EXPECT_FALSE(s.hasResults()) << "one element that isn't an object empties its list";
}

TEST_F(Search, AnySearchTextReachesTheServiceIntact)
{
    SpotifySearch& s = make(std::nullopt);
    // These texts contain characters with a meaning of their own in a URL. Left unescaped, "&"
    // would split the query, "#" would cut it off and "+" could be read as a space.
    for (const char* text : {"AC/DC", "rock & roll", "c++", "50%", "#1", "\u65e5\u672c\u8a9e", "a=b;c"}) {
        s.setQuery(text);
        settle();
        auto sent = server.requestsTo("/api/spotify/search");
        ASSERT_FALSE(sent.empty());
        // With no region, "q" has to be the only parameter, so a stray piece split off the text
        // would show up here as well.
        EXPECT_EQ(sent.back().query, (std::vector<std::pair<std::string, std::string>>{{"q", text}}))
            << text << " went as " << sent.back().target;
    }
}

TEST_F(Search, ANewerTextSupersedesASlowReply)
{
    // The service echoes the text as the track's name, which shows whose reply is on display, and
    // holds back the answer to "slow" by 800 ms.
    LoopbackHttpServer service([](const ServedRequest& r) -> LoopbackHttpServer::Reply {
        std::string q = r.queryValue("q").value_or("");
        std::string body = R"({"tracks":[{"uri":"spotify:track:1","name":")" + q + R"("}]})";
        return {LoopbackHttpServer::json(200, body), q == "slow" ? 800ms : 0ms};
    });
    settings->set("cloudBase", service.url("/"));
    SpotifySearch& s = make();
    s.setQuery("slow");
    // Only the pause is passed here, not settle(), because the slow request has to be under way
    // when the next text arrives. Waiting for the service to receive it makes sure of that.
    loop.advance(SpotifySearch::pause);
    ASSERT_TRUE(service.waitForRequests(1));
    s.setQuery("fast");
    settle();
    ASSERT_EQ(s.tracks().size(), 1u);
    EXPECT_EQ(s.tracks()[0].name, "fast");
    loop.runUntilSettled();
    // The service's delay runs in real time, so the virtual clock can't skip it. Sleeping 900 ms
    // outlasts the 800, and running the loop afterwards lets a late reply arrive if it is going
    // to.
    std::this_thread::sleep_for(900ms);
    loop.runUntilSettled();
    EXPECT_EQ(s.tracks()[0].name, "fast");
}

TEST_F(Search, WithoutABaseTheSearchIsUnavailableAtOnceAndAnUnreachableOneFails)
{
    settings->remove("cloudBase");
    SpotifySearch& s = make();
    s.setQuery("abc");
    loop.advance(SpotifySearch::pause);
    // With no base there is nothing to ask, so the search fails as soon as the pause ends, without
    // waiting for a reply.
    EXPECT_TRUE(s.unavailable());
    EXPECT_FALSE(s.searching());
    EXPECT_EQ(server.requestCount(), 0u);

    // Plain http is refused for an outside host although the loopback address used by the other
    // tests is accepted. Another scheme is refused even for loopback.
    for (const char* refused : {"http://example.com/", "ftp://127.0.0.1/", "not a url"}) {
        settings->set("cloudBase", std::string(refused));
        EXPECT_EQ(spotifySearchBase(*settings), std::nullopt) << refused;
    }
    settings->set("cloudBase", std::string("https://ovra.example"));
    // A missing final slash is added, so a path can be appended directly.
    EXPECT_EQ(spotifySearchBase(*settings), "https://ovra.example/");

    std::string closed;
    {
        // The server exists only to obtain an address; when the block ends it is gone and nothing
        // answers there.
        LoopbackHttpServer gone;
        closed = gone.url("/");
    }
    settings->set("cloudBase", closed);
    server.route("GET", "/api/spotify/search", LoopbackHttpServer::json(200, results));
    s.setQuery("abcd");
    settle();
    EXPECT_TRUE(s.unavailable());
}

TEST_F(Search, OpeningInSpotifyHandsOverTheTrimmedTextEscaped)
{
    SpotifySearch& s = make();
    struct Case {
        const char* query;
        std::optional<std::string> opened;
    };
    // Blank text opens nothing. Other text is trimmed and then escaped byte by byte as UTF-8, so
    // "é" becomes %C3%A9, and a slash is escaped too.
    const Case cases[] = {
        {"  ", std::nullopt},
        {"daft punk", "spotify:search:daft%20punk"},
        {" x ", "spotify:search:x"},
        {"AC/DC & co", "spotify:search:AC%2FDC%20%26%20co"},
        {"\u00e9", "spotify:search:%C3%A9"},
    };
    for (const Case& c : cases) {
        // Without clearing, the link from the row before would still be last in the list and could
        // hide a query that opened nothing.
        workspace.opened.clear();
        s.setQuery(c.query);
        // Called straight after setQuery(), with no pause: opening uses the current text, not the
        // last search that was sent.
        s.openInSpotify();
        EXPECT_EQ(workspace.opened.empty() ? std::nullopt : std::optional(workspace.opened.back()), c.opened) << c.query;
    }
}

TEST(SpotifyLinks, OpenOnlyWhenMadeOfLettersDigitsColonsAndEscapes)
{
    struct Case {
        const char* link;
        bool opens;
    };
    // Something has to follow "spotify:", and a space, a semicolon, a hyphen or an unescaped
    // accented letter each rule a link out. The percent sign is accepted as part of an escape, so
    // the links made by openInSpotify() pass.
    const Case cases[] = {
        {"spotify:track:4uLU6hMCjMI75M1A2tKUQC", true},
        {"spotify:search:daft%20punk", true},
        {"spotify:", false},
        {"spotify:search:a b", false},
        {"spotify:track:1;rm", false},
        {"spotify:track:--help", false},
        {"spotify:track:\u00e9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Workspace::isOpenable(c.link), c.opens) << c.link;
}

} // namespace
