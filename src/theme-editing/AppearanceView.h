#pragma once

#include "calendar/Meeting.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "ui/views/State.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class AppearanceUI;
struct FileRequest;
struct OvraMenuItem;
struct OverlayProviders;
class MenuNavigation;
class OverlayLiveness;
template <class T>
class [[nodiscard]] Task;

// The menu's Appearance page: a live preview of the chosen theme around the sample meeting, with the
// theme dock and the Customize panel over it. Every choice and edit is written to the settings at
// once. A value rebuilt freely; what it remembers lives in the settings and in its `PageState`.
// Main thread.
struct AppearanceView {
    // The page's view state, kept by the page's node and shared by its layers.
    class PageState : public Observable {
    public:
        explicit PageState(ThemeTier tier) : tier(this, tier) {}
        Published<ThemeTier> tier;
        Published<bool> awake{this, true};
        Published<bool> overDock{this, false};
        Published<std::optional<std::string>> error{this, std::nullopt};
        // The pending fold; dropping it cancels.
        Timer sleepTask;
        SystemTime lastWake = SystemTime::min();
        Subscription arrows;
        // The Customize panel is built the first time it opens, and kept for the page's life.
        bool panelMade = false;
    };

    OverlayTheme theme;                  // the menu's theme: the page's own chrome draws with it
    std::function<void()> onPreview;     // Play: the try-on as a real overlay
    std::shared_ptr<MenuNavigation> nav;
    std::shared_ptr<PageState> state;    // none: made by the page's node
    // What draws the preview's background and scene; none: the app's own.
    const OverlayProviders* providers = nullptr;

    // The page, hosted by the menu: nothing until the menu first pulls or opens it.
    View body() const;
    // The page itself.
    View page() const;

    // The chosen theme's id ("random" for Surprise me) and the user's picture.
    static std::string themeID();
    static void setThemeID(const std::string& id);
    static std::string customImagePath();

    // What the preview, the tiles and the warm-up draw with.
    static OverlayOptions options();
    // The theme to preview: "aurora" for Surprise me, else the stored id's theme.
    static OverlayTheme selectedTheme();
    // A two-way binding to the chosen theme's style, for the id chosen now; a failed write lands in
    // the page's error.
    Binding<ThemeStyle> style() const;
    // The same for any id, reading and writing the settings at each access.
    static Binding<ThemeStyle> style(const std::string& id);
    // A user theme's style goes to the library, any other id's into the minimal presets' edits
    // (one locked write of "themeStyles"). Returns the failure sentence when nothing was stored.
    static std::optional<std::string> writeStyle(const std::string& id, const ThemeStyle& style);
    static bool editable();
    // Whether the minimal presets' edits hold an entry for the chosen id.
    static bool isEdited();
    // Removes that entry.
    void resetStyle() const;
    static std::vector<OverlayTheme> themesInTier(ThemeTier tier);
    // A user-picture background without a picture of its own while no user picture is set.
    static bool needsImage(const OverlayTheme& theme);
    // The tier a theme id is listed in (Surprise me with the designed themes).
    static ThemeTier tierOf(const std::string& id);
    // A theme's key: its style key, else its id.
    static std::string themeKey(const OverlayTheme& theme);
    // The preview's hosted overlay is replaced exactly when this changes.
    static std::string previewKey();
    // The meeting the preview shows: "Weekly design review", starting 52 s from now.
    static Meeting sample();

    // Moves the choice through the dock's tier (no wrap, Surprise me last on the designed tier).
    void step(int delta) const;
    // The candidate an id moves to; none when the tier has nothing to step to.
    static std::optional<std::string> stepped(const std::vector<std::string>& candidates, const std::string& current,
                                              int delta);
    // Opens the dock and restarts its 3 s fold timer, at most once per 0.5 s while open.
    void wake() const;
    // Cancels a pending fold (the front layer leaving the screen).
    void cancelFold() const;
    bool dockOpen() const;

    // The page's picture chooser: a picture for every theme that uses the user's picture, or (for
    // a user theme's own picture, `select` false) for that theme alone; with `select`, `id` becomes
    // the chosen theme once the picture is in. Failures land in the page's error.
    Task<void> pickImage(bool select, std::string id) const;
    // What the picture chooser asks.
    static FileRequest picturePanel();

    // The layers of the page.
    View tryOn() const;
    View front(Size page) const;
    // The label over the preview while Surprise me is chosen.
    View shuffleLabel() const;

    // The dock (ThemeDock.cpp).
    View dock(double maxWidth) const;
    View dockBody(double maxWidth) const;
    View openDock(double maxWidth) const;
    View foldedDock() const;
    View themeRow(double maxWidth) const;
    View actions() const;
    // While a deleted user theme can still come back: its name and Undo (Ctrl+Z). Else no view.
    View undoLine() const;
    static double dockWidth(double maxWidth, ThemeTier tier, std::size_t themes);
    double dockWidth(double maxWidth) const;

    // A tile and its picture (ThemeTiles.cpp).
    View tile(const OverlayTheme& t) const;
    // A user theme's right-click menu: copy, export, link, delete.
    static std::vector<OvraMenuItem> tileMenu(const OverlayTheme& t, std::shared_ptr<PageState> page);
    View thumbnail(const OverlayTheme& t) const;

    // The side panel (CustomizePanel.cpp).
    View customizePanel() const;
    View toggleRow(std::string label, Binding<bool> isOn) const;

    static constexpr double foldSeconds = 3;
    static constexpr double wakeThrottleSeconds = 0.5;
    static constexpr double panelWidth = 360;
};

} // namespace ovra
