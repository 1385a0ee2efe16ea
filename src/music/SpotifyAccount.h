#pragma once

#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/Task.h"
#include "widgets/SpotifyPick.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class HttpClient;
class LoopbackServer;
class Settings;
class TokenStore;
class Workspace;

// Where Spotify's accounts service and Web API live; tests point them at servers on 127.0.0.1.
struct SpotifyEndpoints {
    std::string authorize = "https://accounts.spotify.com/authorize";
    std::string token = "https://accounts.spotify.com/api/token";
    std::string webAPI = "https://api.spotify.com/";  // "v1/me" and the like follow
};

// The application's one Spotify account: the refresh token and profile name kept across launches
// in the keyring item "spotify.json", access tokens refreshed on demand (one refresh at a time, its
// waiters sharing its outcome), the user's first 50 playlists and the PKCE sign-in in the browser.
// Playback doesn't go through it. Main loop only; the waits suspend tasks, never the loop.
class SpotifyAccount {
public:
    struct AccessToken {
        std::string token;
        SystemTime expires;  // counts as expired from here on
    };
    // Runs the browser wait of a sign-in while the sign-in window shows (set by the application).
    using SignInHost = std::function<Task<void>(std::function<Task<void>()>)>;

    static constexpr const char* itemName = "spotify.json";
    static constexpr const char* clientIDKey = "SpotifyClientID";
    static constexpr const char* scopes = "playlist-read-private playlist-read-collaborative";
    static constexpr std::uint16_t redirectPort = 43017;
    static constexpr Duration tokenMargin = std::chrono::seconds(60);
    static constexpr Duration lifetimeWithoutExpiry = std::chrono::seconds(3540);
    // A reported lifetime is read within 0…1 day, so no reply can overflow the time point.
    static constexpr double longestLifetimeSeconds = 86400;
    static constexpr Duration playlistFreshness = std::chrono::seconds(300);
    static constexpr Duration requestTimeout = std::chrono::seconds(60);
    static constexpr std::size_t replyMaxBytes = std::size_t(2) << 20;
    static constexpr int playlistLimit = 50;
    static constexpr const char* keyringMessage =
        "No keyring answers, so the Spotify sign-in is kept only until Ovra quits.";
    static constexpr const char* noClientMessage =
        "This build has no Spotify client ID; the README says how to add one.";

    SpotifyAccount(HttpClient& http, Workspace& workspace, TokenStore& tokens, Settings& settings,
                   SpotifyEndpoints endpoints = {}, std::uint16_t port = redirectPort);
    ~SpotifyAccount();
    SpotifyAccount(const SpotifyAccount&) = delete;
    SpotifyAccount& operator=(const SpotifyAccount&) = delete;

    // Over the process's HTTP client, workspace, keyring and settings; made on first use.
    static SpotifyAccount& shared();
    // The shared account when something made it already, else null.
    static SpotifyAccount* sharedIfMade();

    // Published: observers hear after any of these changed.
    const std::optional<std::string>& name() const { return name_; }
    const std::vector<SpotifyPick>& playlists() const { return playlists_; }
    bool loading() const { return loading_; }
    bool signingIn() const { return signingIn_; }
    const std::optional<std::string>& error() const { return error_; }
    bool signedIn() const { return refreshToken_.has_value(); }
    Subscription observe(std::function<void()> observer);

    // Forgets the sign-in, the token, the name and the playlists; deletes the saved item. A sign-in
    // waiting for its redirect goes on.
    void signOut();
    // An access token that counts as valid, refreshed when needed. Throws AuthError (notSignedIn
    // when there is no sign-in or Spotify refused it) or the request's HttpError.
    Task<std::string> validToken();

    // The Web API reply's object for a full URL, with one retry after a 401. Throws AuthError or
    // HttpError.
    Task<nlohmann::json> get(std::string url);
    // The profile's display name, when it has one.
    Task<std::optional<std::string>> profileName();
    // Loads the playlists; failures go to `error`. Never throws.
    Task<void> loadPlaylists();
    // Starts a load unless signed out, loading, or (unforced) loaded less than 300 s ago.
    void refreshPlaylists(bool force);

    // Starts the browser sign-in unless one runs.
    void signIn();
    Task<void> runSignIn();
    // The sign-in window's Cancel: ends the waiting sign-in without a message.
    void cancelSignIn();
    SignInHost signInHost;

    // The item "spotify.json" text for a refresh token and name: compact JSON.
    static std::string savedText(const std::string& refresh, const std::optional<std::string>& name);
    // When a token reply's access token stops counting as valid.
    static SystemTime expiry(const nlohmann::json& reply, SystemTime now);

    const std::optional<AccessToken>& accessToken() const { return accessToken_; }
    const std::optional<SystemTime>& loadedAt() const { return loadedAt_; }
    std::uint16_t port() const { return port_; }
    // The authorize URL for a challenge and state (with the client id and redirect of this account).
    std::string authorizeURL(const std::string& clientID, const std::string& challenge,
                             const std::string& state) const;
    std::string redirectURI() const;

private:
    struct Refresh;
    void restore();
    void save();
    Task<nlohmann::json> tokenRequest(std::map<std::string, std::string> fields);
    Task<void> runRefresh(std::shared_ptr<Refresh> refresh, std::string refreshToken);
    Task<void> signInSteps();
    std::string clientID() const;
    void setError(std::optional<std::string> error);
    void failSignIn(std::optional<std::string> error);
    void changed() { changed_.send(); }

    HttpClient& http_;
    Workspace& workspace_;
    TokenStore& tokens_;
    Settings& settings_;
    SpotifyEndpoints endpoints_;
    std::uint16_t port_;

    std::optional<std::string> name_;
    std::vector<SpotifyPick> playlists_;
    bool loading_ = false;
    bool signingIn_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> refreshToken_;
    std::optional<AccessToken> accessToken_;
    std::optional<SystemTime> loadedAt_;
    std::shared_ptr<LoopbackServer> server_;
    std::shared_ptr<Refresh> refresh_;
    // The keyring refused the sign-in: it is kept for this run only, and the user is told.
    bool keptForTheRun_ = false;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
