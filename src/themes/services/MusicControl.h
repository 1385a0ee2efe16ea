#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Signal.h"

namespace ovra {
class MediaPlayers;
}

namespace ovra::MusicControl {

// The web domain whose links name Spotify items.
inline constexpr std::string_view spotifyDomain = "spotify.com";

// "spotify:<type>:<id>" from such a URI or from a web link to a track, album, playlist, artist,
// episode or show; nothing for anything else.
std::optional<std::string> spotifyURI(std::string_view text);

// The web player's page of a Spotify URI ("https://open.spotify.com/<type>/<id>"), when it is one.
std::optional<std::string> webLink(std::string_view uri);

// The music players, over the session's media-player interface. Every call returns at once; the
// work runs on the serial queue "ovra.music", one call after the other, and never launches a player
// to pause it.

// Pauses every player that plays: Spotify (unless skipped), then the others ("Music").
void pauseAll(bool skipSpotify);
void pauseSpotify();
// Plays the URI in Spotify, starting it in the background first when it doesn't run; opens the web
// player instead when Spotify isn't installed (`then` is not called then). `then` runs on the main
// loop once the play command went out.
void playSpotify(const std::string& uri, std::function<void()> then);
// Whether the desktop knows Spotify (its desktop entry is in the XDG data folders).
bool spotifyInstalled();

// Whether the session refused the last call to a player (its bus policy denies us); the next call
// a player takes clears it. Every call through the players counts, the widgets' too.
bool blocked();
// Called on the main loop each time `blocked()` changes.
Subscription observeBlocked(std::function<void(bool blocked)> observer);
// The desktop has no privacy settings for this to open: it says so in the log.
void openAutomationSettings();

// What tests replace: the players, Spotify's bus name, how long to wait for it to answer, and the
// sleeps.
struct Environment {
    MediaPlayers* players = nullptr; // the session's when none
    std::string spotifyBus = "org.mpris.MediaPlayer2.spotify";
    std::chrono::milliseconds answerLimit{15000};
    std::chrono::milliseconds poll{500};
    std::chrono::milliseconds settle{1000};
    // Starts Spotify in the background; `gio launch` of its desktop entry unless replaced.
    std::function<void(const std::string& desktopEntry)> launch;
};
void setEnvironment(Environment environment);

} // namespace ovra::MusicControl
