#pragma once

#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <optional>
#include <string>

namespace ovra {

class RemindersSource;
struct OverlayTheme;

// The inspector rows of a reminders widget: whether the reminders folder may be read (and the way
// to allow it), the list the widget shows, and a privacy note. The rows never change `list` on
// their own.
struct RemindersRows {
    Binding<std::optional<std::string>> list;  // none: due today, every list
    RemindersSource* source = nullptr;

    static constexpr const char* noteText =
        "Tick one to mark it done. Your reminders stay on this computer; shared themes never see them.";

    // The rows for the inspector's grid (its body observes the source). Their appearance asks for
    // access (which does nothing once decided, or in a tool run) and loads the list names.
    Views rows(const OverlayTheme& theme) const;
    // The rows in a grid of their own, following the source.
    View body() const;

    // The folder "Show Folder…" opens: the root, or its nearest folder that exists.
    static std::string shownFolder(const std::string& root);
};

} // namespace ovra
