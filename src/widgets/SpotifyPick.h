#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Settings;

// One playable Spotify item: a playlist of the user, a search result or a recent pick. Two picks
// with the same `uri` are the same item (`id`), even when their other fields differ.
struct SpotifyPick {
    std::string kind;  // "track", "playlist", …: as the producer gives it
    std::string uri;   // as received, e.g. "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M"
    std::string name;
    std::string subtitle;
    std::optional<std::string> image;  // an absolute URL

    static constexpr const char* recentKey = "spotifyRecent";
    static constexpr std::size_t recentLimit = 6;

    const std::string& id() const { return uri; }
    bool operator==(const SpotifyPick&) const = default;

    // {"kind","uri","name","subtitle"[,"image"]}; the image only when there is one.
    nlohmann::json json() const;
    // Nothing when a required member is missing or not a text, or "image" is neither null nor a URL.
    static std::optional<SpotifyPick> decode(const nlohmann::json& value);

    // The recent picks, newest first, read from the settings on every call. An element that doesn't
    // decode is left out alone; anything but an array of picks reads as none.
    static std::vector<SpotifyPick> recent(Settings& settings);
    static std::vector<SpotifyPick> recent();
    // Puts the pick first, replacing an older one of the same `uri`, and keeps `recentLimit`.
    static void remember(const SpotifyPick& pick, Settings& settings);
    static void remember(const SpotifyPick& pick);
};

} // namespace ovra
