#pragma once

#include "ui/Image.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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

    // The icon's coverage (black on transparent, as MenuBarIcon draws it), shown white with a dark
    // halo so it reads on light and dark panels; the description names it for assistive technology.
    void setImage(const Image& coverage, const std::string& description);
    // " 5m", " now" or nothing; applied only when it changed.
    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    // "Ovra 5m": the description and the title.
    std::string toolTip() const;

    // The tray icon exists: the desktop's way of showing it was chosen.
    bool isInstalled() const;
    // A click (or the tray's Activate), and the one menu entry "Open Ovra" for hosts that only
    // show menus.
    std::function<void()> onActivate;

    // What the tray shows, at the pixel size: the coverage in white over its dark halo, with the
    // title as a badge in the lower right corner.
    static Image compose(const Image& coverage, const std::string& title, int pixels);

private:
    struct Tray;
    void install();
    void refresh();

    Image coverage_;
    std::string description_ = "Ovra";
    std::string title_;
    std::unique_ptr<Tray> tray_;
};

} // namespace ovra
