/*
 * Checks two text recognisers by table: which sound names the overlay can play, and which Spotify
 * links or URIs are accepted and in what form they come out.
 */
#include "themes/OverlaySounds.h"
#include "themes/services/MusicControl.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(OverlaySounds, KnowsChimesSystemSoundsAndAssetReferences)
{
    struct Case { const char* name; bool known; };
    // Names match in case, so "glass" fails where "Glass" passes. Asset names may hold hyphens and
    // accented letters in UTF-8, but no slashes, and they have a shortest and a longest length.
    const Case cases[] = {
        {"Chime", true}, {"Singing bowl", true}, {"Beacon", true}, {"Glass", true}, {"Tink", true},
        {"asset:abcd", true}, {"asset:my-sound-2", true}, {"asset:\xC3\xA9t\xC3\xA9s", true},
        {"asset:ab", false}, {"asset:aaaaaaaaaaaaaaaaaaaaaaaaa", false}, {"asset:../../x", false}, {"asset:a/b/c", false},
        {"None", false}, {"theme", false}, {"spotify", false}, {"custom", false}, {"nope", false}, {"glass", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OverlaySounds::isKnown(c.name), c.known) << c.name;
    EXPECT_EQ(OverlaySounds::chimes().size(), 14u);
    EXPECT_EQ(OverlaySounds::system().size(), 9u);
}

TEST(MusicControl, SpotifyLinksAndURIs)
{
    struct Case { const char* text; std::optional<std::string> uri; };
    // Surrounding space is trimmed, the query is dropped and a language part such as "intl-de" is
    // skipped. A URI needs exactly three filled parts with a known kind, and the host must really
    // be Spotify's, not just end in the same letters.
    const Case cases[] = {
        {" spotify:track:abc \n", "spotify:track:abc"},
        {"spotify:track:", std::nullopt},
        {"spotify:song:abc", std::nullopt},
        {"spotify:track:a:b", std::nullopt},
        {"https://open.spotify.com/playlist/37i9?si=x", "spotify:playlist:37i9"},
        {"https://open.spotify.com/intl-de/track/4uLU6", "spotify:track:4uLU6"},
        {"https://spotify.com/album/1", "spotify:album:1"},
        {"https://notspotify.com/track/1", std::nullopt},
        {"https://open.spotify.com/track", std::nullopt},
        {"https://open.spotify.com/user/x", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MusicControl::spotifyURI(c.text), c.uri) << c.text;
}

} // namespace
} // namespace ovra
