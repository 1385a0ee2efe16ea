#pragma once

#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

namespace ovra {

// A fixed sheet of the themed controls and popup lists in chosen states, for reviewing their look side
// by side: form rows with two pickers and a switch, a slider, a date field, the font list and a
// popup list laid out open (its third row highlighted), and a month grid. Light colour scheme for themes with dark text.
struct PopupSheet {
    explicit PopupSheet(OverlayTheme theme);

    OverlayTheme theme;
    FontChoice font = FontChoice::Serif;
    int lead = 5;      // minutes, the "Remind me" picker's first value
    SystemTime date;   // when the sheet was made
    bool on = true;

    View body() const;
    // The content on the sheet's popup card: the theme's popup surface, its corners, a drop shadow.
    View card(View content) const;
};

} // namespace ovra
