#pragma once
// The state one Spotify widget on screen keeps, shared by the files of its members.
#include "music/SpotifySearch.h"
#include "music/SpotifyWidgetView.h"
#include "ui/views/State.h"

#include <memory>
#include <optional>

namespace ovra {

struct SpotifyWidgetView::Fields {
    std::shared_ptr<SpotifySearch> search;
    State<bool> expanded;
    State<bool> showPlaylists;
    State<bool> rowSearch;
    State<std::optional<double>> scrub;
    // The level the volume slider is dragged to, held until release: a reading of the player
    // meanwhile must not move the thumb back.
    State<std::optional<double>> heldVolume;
    State<bool> focused;
};

} // namespace ovra
