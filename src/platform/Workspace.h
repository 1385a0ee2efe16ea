#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// A page of the desktop's own settings.
enum class SettingsPage { bluetooth };

// Opens links with the user's applications. Only web links (http, https), mail links, the Zoom
// desktop link (zoommtg) and Spotify links of letters, digits, ":" and "%" are opened; anything else
// is refused.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Hands the link to the desktop. False when it was refused or couldn't be started.
    virtual bool open(const std::string& url) = 0;
    // Whether some application is registered for the link's scheme.
    virtual bool hasApplicationFor(const std::string& url) = 0;
    // Shows a folder in the file manager: an absolute path to an existing directory only.
    virtual bool openFolder(const std::string& path) = 0;
    // Opens the desktop's settings at the page: the first of the settings programs found in PATH,
    // with a fixed argument vector. False when there is none or it couldn't start.
    virtual bool openSettings(SettingsPage page) = 0;
    // Whether some settings program for the page is there.
    virtual bool canOpenSettings(SettingsPage page) = 0;
    // Opens a file with its default application: an absolute path to an existing regular file only.
    virtual bool openFile(const std::string& path) = 0;

    static Workspace& standard();
    static void setStandard(std::shared_ptr<Workspace> workspace);

    // The check every open() makes first: an allowed scheme, no white space or control characters,
    // nothing that could read as an option.
    static bool isOpenable(const std::string& url);
    // The check openFolder() makes first: absolute, no control characters, an existing directory.
    static bool isOpenableFolder(const std::string& path);
    // The check openFile() makes first: absolute, no control characters, an existing regular file.
    static bool isOpenableFile(const std::string& path);
};

// The program and arguments that open the settings page: the first of GNOME's and KDE's settings
// programs found in PATH; none when neither is there.
std::optional<std::vector<std::string>> settingsCommand(SettingsPage page);

// xdg-open, started with an argument vector (never through a shell). The programs can be replaced
// (tests).
std::shared_ptr<Workspace> makeDesktopWorkspace(std::string opener = "/usr/bin/xdg-open",
                                                std::string mimeQuery = "/usr/bin/xdg-mime");

// Records what would be opened, for tests.
class RecordingWorkspace final : public Workspace {
public:
    bool open(const std::string& url) override;
    bool hasApplicationFor(const std::string& url) override;
    bool openFolder(const std::string& path) override;
    bool openSettings(SettingsPage page) override;
    bool canOpenSettings(SettingsPage page) override;
    bool openFile(const std::string& path) override;

    std::vector<std::string> opened;
    std::vector<SettingsPage> openedSettings;
    bool hasSettings = true;
    std::vector<std::string> openedFolders;
    std::vector<std::string> openedFiles;
    std::vector<std::string> registeredSchemes;
};

} // namespace ovra
