#pragma once

#include "platform/Color.h"
#include "ui/views/Forward.h"

namespace ovra {

struct OverlayTheme;

// The look of one state of the Spotify widget's buttons, every highlight in the theme's text
// colour: a control (a circle behind it with `ring`, else brightened on hover) and a row.
struct SpotifyButtonLook {
    double fill = 0;        // opacity of the text colour behind the label
    double brightness = 0;  // added to the label
    double scale = 1;
    bool operator==(const SpotifyButtonLook&) const = default;
};

// Pressed wins over hovering; a control without `ring` draws nothing behind its label.
SpotifyButtonLook spotifyControlLook(bool ring, bool pressed, bool hovering);
SpotifyButtonLook spotifyRowLook(bool pressed, bool hovering);

// The widget's controls and tiles: press and hover feedback around the caller's label.
ButtonStyle SpotifyControlStyle(const OverlayTheme& theme, bool ring);
// The rows of the result and browse lists: a rounded highlight behind the whole row.
ButtonStyle SpotifyRowStyle(const OverlayTheme& theme);

} // namespace ovra
