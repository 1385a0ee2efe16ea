// The account's saved sign-in, its access tokens and its Web API reads, against a loopback stand-in
// of Spotify's token endpoint and Web API.
#include "SpotifyFixture.h"

#include "calendar/auth/AuthError.h"

#include <nlohmann/json.hpp>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Each test gets a new fixture, so its loop, server, in-memory keyring and settings start empty of
// what another test left. The named subclass only groups these tests in their own suite.
class SpotifyAccountTest : public test::SpotifyFixture {};

TEST_F(SpotifyAccountTest, ASavedSignInIsRestoredOnlyWhenEveryMemberIsText)
{
    struct Case {
        std::string saved;
        bool signedIn;
        std::optional<std::string> name;
    };
    // One member that isn't text rejects the whole item, even when the refresh token and the name
    // are fine, as the "since" row shows. A missing name is allowed.
    const Case cases[] = {
        {R"({"refresh":"r1"})", true, std::nullopt},
        {R"({"refresh":"r1","name":"Ana"})", true, "Ana"},
        {R"({"refresh":"r1","name":"Ana","since":3})", false, std::nullopt},
        {R"(["r1"])", false, std::nullopt},
        {"not json", false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The item has to be in the keyring before start(), which builds the account over what is
        // saved. start() also destroys the previous account, so a reference from an earlier round
        // must not be used again.
        tokens.set(c.saved, SpotifyAccount::itemName);
        SpotifyAccount& a = start();
        EXPECT_EQ(a.signedIn(), c.signedIn) << c.saved;
        EXPECT_EQ(a.name(), c.name) << c.saved;
        // An unreadable item counts as signed out and raises no message.
        EXPECT_FALSE(a.error()) << c.saved;
    }
}

TEST_F(SpotifyAccountTest, SigningOutForgetsEverythingAndDeletesTheSavedItem)
{
    SpotifyAccount& a = signedIn();
    int heard = 0;
    Subscription s = a.observe([&] { ++heard; });
    a.signOut();
    EXPECT_FALSE(a.signedIn());
    EXPECT_FALSE(a.name());
    EXPECT_FALSE(saved());
    EXPECT_FALSE(a.error());
    // At least one notification is required, not exactly one, so sign-out may announce its changes
    // in several steps.
    EXPECT_GE(heard, 1);
    // Again while signed out: no message, nothing to delete.
    a.signOut();
    EXPECT_FALSE(a.error());
    // Without a name the member is left out, not written as null, which the restore rule would
    // refuse because null isn't text. The keys come out in alphabetical order, so the texts can be
    // compared exactly.
    EXPECT_EQ(SpotifyAccount::savedText("r", std::nullopt), R"({"refresh":"r"})");
    EXPECT_EQ(SpotifyAccount::savedText("r", "Ana"), R"({"name":"Ana","refresh":"r"})");
}

TEST_F(SpotifyAccountTest, ATokenCountsAsValidUntilItsLifetimeLessAMinuteClampedToADay)
{
    SystemTime now = loop.now();
    struct Case {
        const char* reply;
        Duration valid;
    };
    // The lifetime is limited to 0 through 86400 seconds, then a minute is taken off: 3600 gives
    // 3540, -50 becomes 0 and gives -60, and 1e300 becomes 86400 and gives 86340. A missing or
    // non-numeric lifetime counts as 3600. A result of zero or less means the token has already
    // expired when it arrives.
    const Case cases[] = {
        {R"({"expires_in":3600})", 3540s},
        {R"({})", 3540s},
        {R"({"expires_in":"3600"})", 3540s},
        {R"({"expires_in":60})", 0s},
        {R"({"expires_in":-50})", -60s},
        {R"({"expires_in":1e300})", 86340s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotifyAccount::expiry(nlohmann::json::parse(c.reply), now) - now, c.valid) << c.reply;
}

TEST_F(SpotifyAccountTest, AValidTokenMakesNoRequestAndFiveCallersOfAnExpiredOneShareOneRefresh)
{
    server.route("POST", "/api/token", json(200, tokenReply("access-1", "refresh-2")));
    SpotifyAccount& a = signedIn("refresh-1");
    // The vector has its full size before the tasks start, because each task writes through a
    // reference to its own element and growing the vector would invalidate it.
    std::vector<std::string> got(5);
    int done = 0;
    for (auto& token : got)
        spawn([&]() -> Task<void> {
            token = co_await a.validToken();
            ++done;
        });
    loop.runUntil([&] { return done == 5; }, 0s, 10s);
    // The wait above can also end at its time limit, so the count is checked before the results
    // are read.
    ASSERT_EQ(done, 5);
    for (auto& token : got)
        EXPECT_EQ(token, "access-1");
    auto requests = server.requestsTo("/api/token");
    // One request for five callers shows that those who arrive during a refresh wait for it.
    // Separate refreshes would also each send refresh-1, although the first reply has already
    // replaced it.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_NE(requests[0].body.find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(requests[0].body.find("refresh_token=refresh-1"), std::string::npos);
    // The client ID is the one the fixture put in the settings.
    EXPECT_NE(requests[0].body.find("client_id=0123456789abcdef0123456789abcdef"), std::string::npos);
    // The rotated refresh token was saved; the name stays.
    EXPECT_EQ(saved(), R"({"name":"Ana","refresh":"refresh-2"})");

    // The reply's 3600 seconds leave 3540 of validity and the loop's clock has not been advanced
    // that far, so this call is answered from memory.
    EXPECT_EQ(run(a.validToken()), "access-1");
    EXPECT_EQ(server.requestsTo("/api/token").size(), 1u);
}

TEST_F(SpotifyAccountTest, ARefreshRewritesTheSavedSignInOnlyWhenTheRefreshTokenChanged)
{
    SpotifyAccount& a = signedIn("refresh-1");
    // Removing the item behind the account's back makes a later write visible: saved() stays empty
    // until the account writes again. The account still holds refresh-1 in memory.
    secrets->remove(TokenStore::service, SpotifyAccount::itemName);
    // A lifetime of 60 seconds less the minute's margin is 0, so every validToken() call in this
    // test goes to the token endpoint.
    server.route("POST", "/api/token", json(200, tokenReply("access-1", "refresh-1", "60")));
    run(a.validToken());
    EXPECT_FALSE(saved()) << "the same refresh token is not written again";
    // A reply may leave out the refresh token; the account then goes on using the one it has.
    server.route("POST", "/api/token", json(200, tokenReply("access-2", std::nullopt, "60")));
    EXPECT_EQ(run(a.validToken()), "access-2") << "a 60 s token is refreshed at once";
    EXPECT_FALSE(saved());
    server.route("POST", "/api/token", json(200, tokenReply("access-3", "refresh-3", "60")));
    run(a.validToken());
    EXPECT_EQ(saved(), R"({"name":"Ana","refresh":"refresh-3"})");
    // The last request still carries refresh-1, since refresh-3 only arrived in the reply to it.
    EXPECT_EQ(server.requestsTo("/api/token").back().body.find("refresh_token=refresh-1") != std::string::npos, true);
}

TEST_F(SpotifyAccountTest, TokenEndpointFailuresBecomeSentences)
{
    struct Case {
        HttpResponse reply;
        std::string error;
    };
    // A refused grant and a 200 without an access token both read as not signed in. Other failures
    // show the description followed by the code in brackets, and an empty body leaves "unknown
    // error" with empty brackets.
    const Case cases[] = {
        {json(400, R"({"error":"invalid_grant"})"), "That calendar account isn't signed in."},
        {json(400, R"({"error":"invalid_client","error_description":"Invalid client"})"),
         "Spotify sign-in failed: Invalid client (invalid_client)"},
        {LoopbackHttpServer::text(500, ""), "Spotify sign-in failed: unknown error ()"},
        {json(200, R"({"token_type":"Bearer"})"), "That calendar account isn't signed in."},
    };
    for (const Case& c : cases) {
        server.route("POST", "/api/token", c.reply);
        // A new account for each row keeps an earlier reply from influencing the next.
        SpotifyAccount& a = signedIn();
        EXPECT_EQ(errorOf(a.validToken()), c.error);
        EXPECT_TRUE(a.signedIn()) << "the token itself signs nobody out";
    }
    // The account of the last row is still held by the fixture, although the loop's reference to
    // it is gone.
    account->signOut();
    EXPECT_EQ(errorOf(account->validToken()), "That calendar account isn't signed in.");
}

TEST_F(SpotifyAccountTest, WebAPIRequestsRetryOnceAfterA401AndNameTheirStatusOtherwise)
{
    // The first token and the refreshed one have the same text, so the header alone can't prove a
    // refresh. The count of token requests below does that.
    server.route("POST", "/api/token", json(200, tokenReply("access-new")));
    SpotifyAccount& a = signedIn();
    // The replies are served in order: the first read gets the 401 and its repeat gets the name.
    server.routeInTurn("GET", "/v1/me", {json(401, R"({"error":{"status":401}})"), json(200, R"({"display_name":"Ana B"})")});
    EXPECT_EQ(run(a.profileName()), "Ana B");
    auto me = server.requestsTo("/v1/me");
    ASSERT_EQ(me.size(), 2u);
    EXPECT_EQ(me[1].header("Authorization"), "Bearer access-new");
    EXPECT_EQ(server.requestsTo("/api/token").size(), 2u) << "the 401 forces a refresh";

    struct Case {
        std::vector<HttpResponse> replies;
        std::string error;
    };
    // A second 401 ends the attempt and is reported instead of starting another round. A 200 whose
    // body is an array also fails, because the reply has to be a JSON object, and the message then
    // carries the status 200.
    const Case cases[] = {
        {{json(401, "{}"), json(401, "{}")}, "Spotify request failed (401)."},
        {{json(500, "{}")}, "Spotify request failed (500)."},
        {{json(200, "[1,2]")}, "Spotify request failed (200)."},
    };
    for (const Case& c : cases) {
        server.routeInTurn("GET", "/v1/me", c.replies);
        // The Web API base ends in a slash, so the path is appended without one.
        EXPECT_EQ(errorOf(a.get(endpoints.webAPI + "v1/me")), c.error);
    }
    server.route("GET", "/v1/me", json(200, R"({"display_name":null})"));
    // A null display name is an account without a name, not an error.
    EXPECT_EQ(run(a.profileName()), std::nullopt);
}

TEST_F(SpotifyAccountTest, ATokenNeverFollowsARedirectToAnotherOrigin)
{
    // A second server listens on another port, which makes it another origin. It would answer with
    // a valid profile, so following the redirect would show up both as a successful read and as a
    // request counted there.
    LoopbackHttpServer elsewhere;
    elsewhere.route("GET", "/v1/me", json(200, R"({"display_name":"Mallory"})"));
    HttpResponse moved;
    moved.status = 302;
    moved.headers = {{"Location", elsewhere.url("/v1/me")}};
    server.route("GET", "/v1/me", moved);
    server.route("POST", "/api/token", json(200, tokenReply("secret-access")));
    SpotifyAccount& a = signedIn();
    // errorOf() returns "(no error)" only when the task succeeds, so this requires a failure
    // without fixing its wording.
    EXPECT_NE(errorOf(a.profileName()), "(no error)");
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// The items cover each choice in the mapping. The image is the narrowest one at least 60 wide: the
// first item takes 60, while the second skips 59 and takes 300. If all are narrower the widest is
// used, and an unknown width still counts when there is nothing else. The subtitle is the song
// count from "tracks" or "items", then the owner, then "Playlist". The last three items are
// dropped for a URI with four parts, an unknown kind and a name that isn't text.
const char* const playlistsReply = R"({
  "href": "https://api.spotify.com/v1/me/playlists?offset=0&limit=50", "limit": 50, "total": 7,
  "next": "https://api.spotify.com/v1/me/playlists?offset=50&limit=50",
  "items": [
    {"uri": "spotify:playlist:aaa", "name": "Morning", "tracks": {"total": 1},
     "images": [{"url": "https://i.scdn.co/640", "width": 640}, {"url": "https://i.scdn.co/300", "width": 300},
                {"url": "https://i.scdn.co/60", "width": 60}], "owner": {"display_name": "Ana"}},
    {"uri": "spotify:playlist:bbb", "name": "Evening", "items": {"total": 12},
     "images": [{"url": "https://i.scdn.co/640", "width": 640}, {"url": "https://i.scdn.co/300", "width": 300},
                {"url": "https://i.scdn.co/59", "width": 59}]},
    {"uri": "spotify:playlist:ccc", "name": "Tiny", "owner": {"display_name": "Bo"},
     "images": [{"url": "https://i.scdn.co/50", "width": 50}, {"url": "https://i.scdn.co/40", "width": 40}]},
    {"uri": "spotify:playlist:ddd", "name": "Unknown width", "images": [{"url": "https://i.scdn.co/x", "width": null}]},
    {"uri": "spotify:playlist:eee:extra", "name": "Four parts"},
    {"uri": "spotify:podcast:fff", "name": "Unknown kind"},
    {"uri": "spotify:playlist:ggg", "name": 7}
  ]
})";

TEST_F(SpotifyAccountTest, PlaylistsAreMappedInReplyOrderDroppingTheItemsThatFail)
{
    server.route("POST", "/api/token", json(200, tokenReply("access-1")));
    server.route("GET", "/v1/me/playlists", json(200, playlistsReply));
    SpotifyAccount& a = signedIn();
    a.refreshPlaylists(false);
    // The load is marked as running before refreshPlaylists() returns, so a caller can show
    // progress at once.
    EXPECT_TRUE(a.loading());
    settleLoad();
    // The reply names a next page, but only the first page of 50 is requested.
    ASSERT_EQ(server.requestsTo("/v1/me/playlists").size(), 1u);
    EXPECT_EQ(server.requestsTo("/v1/me/playlists")[0].queryValue("limit"), "50");
    const std::vector<SpotifyPick> expected = {
        {"playlist", "spotify:playlist:aaa", "Morning", "1 songs", "https://i.scdn.co/60"},
        {"playlist", "spotify:playlist:bbb", "Evening", "12 songs", "https://i.scdn.co/300"},
        {"playlist", "spotify:playlist:ccc", "Tiny", "Bo", "https://i.scdn.co/50"},
        {"playlist", "spotify:playlist:ddd", "Unknown width", "Playlist", "https://i.scdn.co/x"},
    };
    EXPECT_EQ(a.playlists(), expected);
    EXPECT_FALSE(a.error());
    EXPECT_TRUE(a.loadedAt());
}

TEST_F(SpotifyAccountTest, AnUnforcedRefreshWaitsFiveMinutesAfterALoad)
{
    server.route("POST", "/api/token", json(200, tokenReply("access-1")));
    server.route("GET", "/v1/me/playlists", json(200, playlistsReply));
    SpotifyAccount& a = signedIn();
    a.refreshPlaylists(false);
    settleLoad();
    // At 299 seconds after the load an unforced refresh is still skipped; one second later, at
    // exactly 300, it runs.
    loop.advance(299s);
    a.refreshPlaylists(false);
    EXPECT_FALSE(a.loading());
    EXPECT_EQ(server.requestsTo("/v1/me/playlists").size(), 1u);
    loop.advance(1s);
    a.refreshPlaylists(false);
    settleLoad();
    EXPECT_EQ(server.requestsTo("/v1/me/playlists").size(), 2u);
    // Forcing skips the five-minute wait but not the check for a load already running, so these
    // two calls add one request.
    a.refreshPlaylists(true);
    a.refreshPlaylists(true);  // not while one runs
    settleLoad();
    EXPECT_EQ(server.requestsTo("/v1/me/playlists").size(), 3u);
    EXPECT_EQ(server.requestsTo("/api/token").size(), 1u) << "the token holds for an hour";
    a.signOut();
    // Forcing doesn't get past being signed out either: no load starts.
    a.refreshPlaylists(true);
    EXPECT_FALSE(a.loading());
}

TEST_F(SpotifyAccountTest, AFailedLoadKeepsThePlaylistsAndARefusedRefreshSignsOut)
{
    // A token that expires on arrival makes every load ask the token endpoint first. That is how
    // the refusal set up further down reaches the account.
    server.route("POST", "/api/token", json(200, tokenReply("access-1", std::nullopt, "60")));
    server.route("GET", "/v1/me/playlists", json(200, playlistsReply));
    SpotifyAccount& a = signedIn();
    a.refreshPlaylists(true);
    settleLoad();
    auto loadedAt = a.loadedAt();
    server.route("GET", "/v1/me/playlists", json(503, "{}"));
    a.refreshPlaylists(true);
    settleLoad();
    EXPECT_EQ(a.error(), "Couldn't load your playlists.");
    EXPECT_EQ(a.playlists().size(), 4u);
    // The load time stays that of the last success, so a failure doesn't make the kept playlists
    // look newer than they are.
    EXPECT_EQ(a.loadedAt(), loadedAt);

    // A refused refresh during a playlist load signs the account out, removes the saved item and
    // empties the list, whereas the same refusal from validToken() alone only raises an error.
    server.route("POST", "/api/token", json(400, R"({"error":"invalid_grant","error_description":"Refresh token revoked"})"));
    a.refreshPlaylists(true);
    settleLoad();
    EXPECT_EQ(a.error(), "Spotify signed you out. Connect again to see your playlists.");
    EXPECT_FALSE(a.signedIn());
    EXPECT_TRUE(a.playlists().empty());
    EXPECT_FALSE(saved());
}

TEST_F(SpotifyAccountTest, WithoutAKeyringASignInHoldsForTheRunAndSaysSo)
{
    server.route("POST", "/api/token", json(200, tokenReply("access-1", "refresh-2")));
    SpotifyAccount& a = signedIn("refresh-1");
    // The keyring goes away only after signedIn() has saved and restored the sign-in. The refresh
    // then brings refresh-2, which can't be written.
    secrets->setAvailable(false);
    run(a.validToken());
    EXPECT_TRUE(a.signedIn());
    EXPECT_EQ(a.error(), SpotifyAccount::keyringMessage);
    // The keyring has to be back before it can be read. It still holds refresh-1, so the failed
    // write left the old item whole.
    secrets->setAvailable(true);
    EXPECT_EQ(saved(), R"({"name":"Ana","refresh":"refresh-1"})") << "nothing half-written";
}

} // namespace
