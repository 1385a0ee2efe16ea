#pragma once

#include "platform/Task.h"
#include "themes/WidgetSpot.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"
#include "widgets/WidgetScreen.h"

#include <functional>
#include <string>

namespace ovra {

struct FileRequest;

// The popover beside the selected widget: its kind, the kind's options, size, card, highlight
// colour and Remove. It keeps no state: every control reads the widget through `spot` when it is
// built and again when it writes, and writes the whole widget back at once.
struct WidgetDetails {
    Binding<WidgetSpot> spot;
    WidgetScreen screen = WidgetScreen::Widgets;
    std::function<void()> onRemove;

    static constexpr double width = 320;
    static constexpr double wideWidth = 360;

    // Kinds whose rows need the wider popover.
    static bool wide(const WidgetSpot& spot);

    View body() const;

    // What the photo panel asks for: one picture file of the types the picture decoder reads.
    static FileRequest photoPanel();
    // Asks for a picture above the menu and stores it as the widget's photo (two writes through
    // `spot`: the photo, then no image); a cancelled panel or an unusable file changes nothing.
    static Task<void> pickPhoto(Binding<WidgetSpot> spot);
};

} // namespace ovra
