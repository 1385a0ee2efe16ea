#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovra {

// A question the application asks in a window of its own, application-modal, above every window
// (the overlays too): a title, a detail and buttons, the first the default (Return). Escape presses
// "Cancel" when there is one. Blocks in a nested event loop until answered. Main thread only.
struct ModalAlert {
    enum class Style { Informational, Warning };
    Style style = Style::Informational;
    std::string title;
    std::string detail;
    std::vector<std::string> buttons;  // none: one "OK"

    // The index of the button pressed.
    int run() const;

    // What shows alerts: the platform's message box, replaced by scripted answers in tests.
    using Presenter = std::function<int(const ModalAlert&)>;
    static Presenter& presenter();
};

} // namespace ovra
