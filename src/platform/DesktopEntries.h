#pragma once

#include <string>

namespace ovra {

// The application's desktop entry (ovra:// links and theme files open with it) and the theme files'
// MIME package, as resources/desktop holds them, rendered to start a given executable: for
// scripts/install-desktop's copy and for the launch-at-login entry in the autostart folder.
class DesktopEntries {
public:
    static constexpr const char* entryFileName = "com.quillmore.ovra.desktop";
    static constexpr const char* mimePackageFileName = "com.quillmore.ovra.xml";
    static constexpr const char* schemeType = "x-scheme-handler/ovra";
    static constexpr const char* themeType = "application/x-ovratheme";

    enum class Purpose { Application, Autostart };

    // The entry whose Exec line starts `executable` (with the links and files as its arguments for
    // the application, none at login). Throws std::invalid_argument for a path that isn't absolute
    // or holds a control character or a % (which launchers can't start).
    static std::string entry(const std::string& executable, Purpose purpose = Purpose::Application);
    static std::string mimePackage();
    // The program as an Exec line writes it: quoted when it must be, escaped for both levels.
    static std::string execProgram(const std::string& executable);

    // $XDG_CONFIG_HOME/autostart/com.quillmore.ovra.desktop
    static std::string autostartPath();
    // An entry is there and not hidden.
    static bool isAutostartInstalled();
    // Writes the login entry atomically; throws what execProgram or the write throw.
    static void installAutostart(const std::string& executable);
    static void removeAutostart();
};

} // namespace ovra
