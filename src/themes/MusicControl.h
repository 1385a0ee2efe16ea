#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovra::MusicControl {

// The web domain whose links name Spotify items.
inline constexpr std::string_view spotifyDomain = "spotify.com";

// "spotify:<type>:<id>" from such a URI or from a web link to a track, album, playlist, artist,
// episode or show; nothing for anything else.
std::optional<std::string> spotifyURI(std::string_view text);

} // namespace ovra::MusicControl
