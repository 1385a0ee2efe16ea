#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/ViewValue.h"

namespace ovra {

class WidgetData;

// The settings page's "Widgets" section: the city whose weather the weather widget shows (the
// "weatherCity" setting, stored at every keystroke; Return fetches the weather again at once) and a
// note on what widgets show and where their data comes from. Main thread.
struct WidgetSettingsSection {
    OverlayTheme theme;
    // Whose weather Return refreshes; the shared widget data when null.
    WidgetData* data = nullptr;

    View body() const;
};

} // namespace ovra
