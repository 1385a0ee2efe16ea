#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>
#include <string_view>

namespace ovra {

class CloudLibrary;

// The settings page's section that connects the assistant three ways, one row each: its desktop app
// (opens the extension bundle), its command-line tool (copies the setup command) and its web app
// (opens the add-connector page; the web sign-in is then approved here by the code the sign-in page
// shows), with the online library's status, "Sync now" and "Disconnect". Main thread.
struct ConnectorSection {
    // Where the web sign-in's approval stands.
    enum class PairStep { Idle, Entering, Checking, Confirm, Done };
    struct Pairing {
        PairStep step = PairStep::Idle;
        std::string client, host;  // Confirm: who asks
        std::string message;       // Done: what was decided
        bool operator==(const Pairing&) const = default;
    };

    OverlayTheme theme;
    CloudLibrary* cloud = nullptr;
    // The desktop app's extension bundle; none: its "Add" is disabled.
    std::optional<std::string> desktopBundle = installedBundle();

    View body() const;

    // The least letters and digits a code needs before it is looked up.
    static constexpr size_t codeLength = 8;
    // Letters and digits of any script in the text; dashes, spaces and marks don't count.
    static size_t codeCharacters(std::string_view text);
    // The assistant's add-connector page with Ovra's connector address filled in.
    static std::string connectorPage(const std::string& connectorURL);
    // Hides the menu and opens the bundle with its application; nothing without one.
    static void installDesktop(const std::optional<std::string>& bundle);
    // The bundle an installed build ships beside its data (none does yet on Linux).
    static std::optional<std::string> installedBundle();
};

} // namespace ovra
