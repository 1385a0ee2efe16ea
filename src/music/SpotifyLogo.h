#pragma once

#include "platform/Color.h"
#include "ui/views/Forward.h"

namespace ovra {

class Path;
struct Rect;

// Spotify's logo glyph in a 24 × 24 box: a disc with three curved bars cut out (they wind the other
// way, so the non-zero rule leaves them open). Parsed once; each drawing only scales it.
struct SpotifyLogoShape {
    static const char* const glyph;  // SVG path data, generated from the installed icon
    static constexpr double box = 24;

    // The glyph scaled by the rectangle's shorter side over 24, at its top-left corner.
    static Path in(const Rect& rect);
    static const Path& unit();
};

// Spotify green, #1ED760.
inline const Color spotifyGreen = Color::hex(0x1ED760);

// The logo filled in Spotify green, in a `size` × `size` frame.
View SpotifyLogo(double size);

} // namespace ovra
