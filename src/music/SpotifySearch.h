#pragma once

#include "platform/HttpRequestHandle.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "widgets/SpotifyPick.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class HttpClient;
class Settings;
class Workspace;

// The address of the product's web service the search asks: the "cloudBase" setting when it is an
// https URL (or http on the loopback address), else the same rule for OVRA_CLOUD_BASE; nothing when
// neither gives one.
std::optional<std::string> spotifySearchBase(Settings& settings);

// The search behind one Spotify widget's search bar: after a 0.3 s pause in typing it asks the web
// service ("api/spotify/search", no sign-in needed) for tracks and playlists matching the trimmed
// text. A newer text cancels the older wait or request, and only the newest search writes; results
// stay until a search succeeds or the text gets shorter than 2 characters. Main loop.
class SpotifySearch {
public:
    static constexpr Duration pause = std::chrono::milliseconds(300);
    static constexpr std::size_t shortest = 2;  // user-perceived characters
    static constexpr std::size_t replyMaxBytes = std::size_t(2) << 20;
    static constexpr Duration requestTimeout = std::chrono::seconds(30);

    struct Services {
        HttpClient* http = nullptr;            // the process's own when null
        Workspace* workspace = nullptr;        // the standard one when null
        Settings* settings = nullptr;          // the standard one when null
        // The region sent as "market"; the default locale's when unset.
        std::function<std::optional<std::string>()> region;
    };

    SpotifySearch();
    explicit SpotifySearch(Services services);
    ~SpotifySearch();
    SpotifySearch(const SpotifySearch&) = delete;
    SpotifySearch& operator=(const SpotifySearch&) = delete;

    const std::string& query() const { return query_; }
    // A different text schedules a search (or clears the results when it is too short).
    void setQuery(std::string text);

    const std::vector<SpotifyPick>& tracks() const { return tracks_; }
    const std::vector<SpotifyPick>& playlists() const { return playlists_; }
    bool searching() const { return searching_; }
    // The last search that ended failed; only a successful one clears it.
    bool unavailable() const { return unavailable_; }
    bool hasResults() const { return !tracks_.empty() || !playlists_.empty(); }
    Subscription observe(std::function<void()> observer);

    // Hands the text to the Spotify application's own search ("spotify:search:…").
    void openInSpotify();

    // Trimmed of space separators and tabs (line breaks stay).
    static std::string trimmed(std::string_view text);
    // The default locale's region ("US"), when it has one.
    static std::optional<std::string> localeRegion();

private:
    void schedule();
    void run(std::string text, std::uint64_t generation);
    void land(const std::string& body, int status);
    void changed() { changed_.send(); }

    Services services_;
    std::string query_;
    std::vector<SpotifyPick> tracks_;
    std::vector<SpotifyPick> playlists_;
    bool searching_ = false;
    bool unavailable_ = false;
    // Which search may still write: each schedule() starts a new one.
    std::uint64_t generation_ = 0;
    Timer wait_;
    HttpRequestHandle request_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
