#pragma once

#include "menu/MenuPager.h"
#include "menu/MenuTab.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "ui/views/State.h"
#include "widgets/WidgetScreen.h"
#include "widgets/WidgetsLayer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

class AppearanceUI;
class MenuFlag;
class OverlayLiveness;
struct OverlayTheme;
class WidgetEditSession;
class WidgetEditState;

// Which page of the overlay menu is open: one flag per pager axis, kept consistent with each other
// and with the axes, and the liveness of the pages the moves reveal. Setting a flag glides its axis;
// a finished swipe sets the flag back through the pager's settle callback. Every setter runs its
// after-set handler, also when the value does not change. Main thread.
class MenuNavigation : public Observable {
public:
    // When the last swipe between the menu's pages began.
    static constexpr const char* lastSwipeKey = "menuLastSwipe";
    MenuNavigation(bool showingAppearance, bool showingSettings, bool showingCustomize);
    ~MenuNavigation() override;

    MenuPager& pager() { return *pager_; }
    // Shared with the page containers, which may outlive a rebuild of the menu view.
    const std::shared_ptr<MenuPager>& sharedPager() const { return pager_; }
    const std::shared_ptr<OverlayLiveness>& homeLive() const { return homeLive_; }
    const std::shared_ptr<OverlayLiveness>& appearanceLive() const { return appearanceLive_; }
    const std::shared_ptr<MenuFlag>& homeShown() const { return homeShown_; }
    const std::shared_ptr<AppearanceUI>& appearanceUI() const { return appearanceUI_; }
    // Where the widget editor and the live widget pages meet; one for the menu's life.
    const std::shared_ptr<WidgetEditState>& widgetEditState() const { return widgetEditState_; }
    // The open widget-editing session; none when not editing.
    const std::shared_ptr<WidgetEditSession>& widgetEdit() const { return widgetEdit_; }
    // How long the editor takes to fade out before its session is saved and dropped.
    static constexpr double editorCloseSeconds = 0.28;

    // Opens the widget editor over a page (none: the page the menu shows), unless it is open.
    void editWidgets(const OverlayTheme& theme, std::optional<WidgetScreen> screen = std::nullopt);
    // Closes the widget editor, saving its work (after its fade when animated).
    void endWidgetEditing(bool animated);
    // A press on a widget of a live page: its start opens the editor; its moves and end go to it.
    void widgetPress(const WidgetsLayer::Press& press, WidgetScreen screen, const OverlayTheme& theme);
    // Removes one widget: in the open session on that page, else stored at once.
    void removeWidget(int index, WidgetScreen screen, const OverlayTheme& theme);

    bool showingAppearance() const { return showingAppearance_; }
    bool showingSettings() const { return showingSettings_; }
    bool showingCalendar() const { return showingCalendar_; }
    bool showingWidgets() const { return showingWidgets_; }
    bool customizing() const;
    void setShowingAppearance(bool on);
    void setShowingSettings(bool on);
    void setShowingCalendar(bool on);
    void setShowingWidgets(bool on);
    void setCustomizing(bool on);

    // The tab the swipe in progress leads to; none at rest.
    std::optional<MenuTab> pulling() const { return pulling_; }
    // The calendar page shows its week view, whose day strip scrolls sideways.
    bool calendarScrolls = false;
    // Set by the owner: the running frame-rate session's kind changed ("appearance" or "menu").
    std::function<void(const std::string& kind)> meterNote;

    // Back to home, ending widget editing at once.
    void reset();
    // Opens or closes the calendar page at once, without a glide.
    void jump(bool toCalendar);
    // The page step of "ovraMenuPage": -1 steps back, any other integer forward.
    void step(int by);
    // The tab the menu shows.
    MenuTab current() const;

    // Answers for the application shell: a close swipe steps back; two-finger scrolls go to the
    // calendar's content.
    bool canStepBack() const { return showingAppearance_ || showingWidgets_; }
    bool sidewaysScrollsContent() const { return showingCalendar_ && calendarScrolls && !showingAppearance_; }
    // Escape: walks back one level; false when there is nothing to step back from.
    bool escape();

private:
    void follow(MenuPager::Axis axis, bool open);
    MenuTab destination(MenuPager::Axis axis) const;
    void wake(MenuPager::Axis axis);
    void grabbed(MenuPager::Axis axis);
    void settled(MenuPager::Axis axis, double value);
    void setHomeLive(bool live);
    void followHome();
    void setAppearanceLive(bool live);
    void setPulling(std::optional<MenuTab> tab);
    void storeSwipe();

    std::shared_ptr<MenuPager> pager_;
    bool showingAppearance_ = false;
    bool showingSettings_ = false;
    bool showingCalendar_ = false;
    bool showingWidgets_ = false;
    std::shared_ptr<OverlayLiveness> homeLive_;
    std::shared_ptr<OverlayLiveness> appearanceLive_;
    std::shared_ptr<MenuFlag> homeShown_;
    std::shared_ptr<AppearanceUI> appearanceUI_;
    std::shared_ptr<WidgetEditState> widgetEditState_;
    std::shared_ptr<WidgetEditSession> widgetEdit_;
    Timer editorClose_;
    Lifetime life_;
    std::optional<MenuTab> pulling_;
    // When the swipe in progress began; stored as "menuLastSwipe" when it ends.
    std::optional<SystemTime> swipedAt_;
};

} // namespace ovra
