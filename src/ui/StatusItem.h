#pragma once

#include "ui/Image.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

// The application's item in the desktop's tray (a StatusNotifierItem where the desktop has a watcher,
// else an XEmbed tray icon). Qt settles which of the two it uses the first time an icon is made, so
// the icon is made once the watcher has an owner on the session bus, or after the wait at the latest.
// The title a menu bar would show beside the icon becomes a badge on it and part of the tooltip.
// Needs a QApplication; main thread only.
class StatusItem {
public:
    static constexpr std::chrono::milliseconds watcherWait{5000};
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";

    explicit StatusItem(std::chrono::milliseconds wait = watcherWait);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    // The panel behind the icon: the icon is drawn in the panel's text colour over a rim of the other.
    enum class Panel { Light, Dark };

    // The icon's coverage (black on transparent, as MenuBarIcon draws it); the description names it
    // for assistive technology.
    void setImage(const Image& coverage, const std::string& description);
    // " 5m", " now" or nothing; applied only when it changed.
    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    // What comes next ("Standup in 5 min"): the tooltip's second line and the menu's first entry.
    void setDetail(const std::string& detail);
    // "Ovra 5m", with the detail on a line of its own.
    std::string toolTip() const;
    // The menu's entries in order, an empty text for a separator.
    std::vector<std::string> menuEntries() const;
    // Runs the menu entry with that text, as choosing it does; false when there is none.
    bool choose(const std::string& entry);

    // The tray icon exists: the desktop's way of showing it was chosen.
    bool isInstalled() const;
    // A click (or the tray's Activate), and the menu entry "Open Ovra" for hosts that only show menus.
    std::function<void()> onActivate;
    // The menu entry "Quit Ovra".
    std::function<void()> onQuit;

    // What the tray shows, at the pixel size: the coverage in the panel's text colour over a solid rim
    // of the other tone (so it reads on a panel of either), with the title as a badge in the lower
    // right corner.
    static Image compose(const Image& coverage, const std::string& title, int pixels, Panel panel);
    // The desktop's tone, from its palette.
    static Panel desktopPanel();

private:
    struct Tray;
    void install();
    void refresh();
    void rebuildMenu();

    Image coverage_;
    std::string description_ = "Ovra";
    std::string title_;
    std::string detail_;
    std::unique_ptr<Tray> tray_;
};

} // namespace ovra
