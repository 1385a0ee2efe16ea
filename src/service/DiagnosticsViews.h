#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>

namespace ovra {

class Diagnostics;

// Closes the menu overlay (if it shows) and opens the diagnostics page in the default browser.
void openDiagnosticsPage();

// The consent answer from the question or the Privacy switch: stored under "shareDiagnostics",
// published, and in a started process it switches the service at once. Without a service (a tool
// run) it is only stored.
void applyDiagnosticsConsent(bool share);

// "Help make Ovra smoother": large as the onboarding step, small as the settings sidebar's card.
struct DiagnosticsQuestion {
    OverlayTheme theme;
    bool large = false;
    // Called after the answer was stored, true for "Share".
    std::function<void(bool)> onAnswer;

    View body() const;
};

// The settings page's "Privacy" section: the consent switch, what's collected, the transparency
// panel and "Delete my data".
struct DiagnosticsSection {
    OverlayTheme theme;
    Diagnostics* diagnostics = nullptr;  // nothing: the shared service

    View body() const;
};

} // namespace ovra
