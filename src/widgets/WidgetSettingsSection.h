#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/ViewValue.h"

namespace ovra {

class WidgetData;
struct SpotifyConnection;

// The settings page's "Widgets" section: the Spotify account the Spotify widget shows playlists of
// (connect, disconnect and its last error), the city whose weather the weather widget shows (the
// "weatherCity" setting, stored at every keystroke; Return fetches the weather again at once) and a
// note on what widgets show and where their data comes from. Main thread.
struct WidgetSettingsSection {
    OverlayTheme theme;
    // Whose weather Return refreshes; the shared widget data when null.
    WidgetData* data = nullptr;
    // The account of the Spotify row; the installed one when null.
    const SpotifyConnection* spotify = nullptr;

    View body() const;
};

} // namespace ovra
