// The Spotify widget's playlists: the grid their tiles are laid out in.
#include "music/SpotifyWidgetView.h"

#include <algorithm>
#include <cmath>

namespace ovra {

SpotifyWidgetView::PlaylistGrid SpotifyWidgetView::playlistGrid(double width, std::size_t playlists)
{
    constexpr double gap = 8, step = 82, oneRow = 98, twoRows = 196;
    PlaylistGrid grid;
    grid.columns = std::max(2, int(std::floor((width + gap) / step)));
    grid.tile = std::floor((width - (grid.columns - 1) * gap) / grid.columns);
    grid.visibleHeight = playlists > std::size_t(grid.columns) ? twoRows : oneRow;
    return grid;
}

} // namespace ovra
