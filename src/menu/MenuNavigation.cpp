/*
 * Keeps the menu's page flags and the pager's axes in step, in both directions. A setter changes
 * its flag, closes the pages that cannot stay open with it, and calls follow, which glides the
 * axis; a swipe goes the other way, through grabbed and then settled, which calls the same
 * setters. The circle ends because follow does nothing when the axis is already on the flag's
 * side. Settings and customizing lie within the appearance page, while widgets and calendar
 * exclude each other. The customizing flag lives in the shared appearance state and comes back
 * through its onChange callback. Widget editing runs as a session on top of this, opened, fed and
 * saved here.
 */
#include "menu/MenuNavigation.h"

#include "calendar-views/NavTrace.h"
#include "menu/AppearanceUI.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "platform/ToolRun.h"
#include "ui/views/OverlayLiveness.h"
#include "ui/views/ViewAnimation.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MenuFlag.h"
#include "widgets/WidgetEditState.h"

#include <string>
#include <utility>

namespace ovra {

using PagerAxis = MenuPager::Axis;

// The compass uses these strings as animation values, so two tabs with the same name would switch
// without their fade.
const char* name(MenuTab tab)
{
    switch (tab) {
    case MenuTab::Settings: return "settings";
    case MenuTab::Appearance: return "appearance";
    case MenuTab::Customize: return "customize";
    case MenuTab::Widgets: return "widgets";
    case MenuTab::Home: return "home";
    case MenuTab::Calendar: return "calendar";
    }
    return "";
}

// Settings and customizing both imply appearance, and settings wins if both are asked for. With
// only showingSettings true, the appearance and settings axes start at 1 and customize at 0.
MenuNavigation::MenuNavigation(bool showingAppearance, bool showingSettings, bool showingCustomize)
    : pager_(std::make_shared<MenuPager>()), appearanceUI_(std::make_shared<AppearanceUI>()),
      widgetEditState_(std::make_shared<WidgetEditState>())
{
    bool any = showingAppearance || showingSettings || showingCustomize;
    showingAppearance_ = any;
    showingSettings_ = showingSettings;
    homeLive_ = std::make_shared<OverlayLiveness>(!any);
    appearanceLive_ = std::make_shared<OverlayLiveness>(any);
    // A page that starts out hidden has its clock stopped from the outset.
    for (auto& liveness : {homeLive_, appearanceLive_})
        if (!liveness->live.get())
            liveness->clock.stop(systemNow());
    homeShown_ = std::make_shared<MenuFlag>(!any);
    bool customizing = showingCustomize && !showingSettings;
    // Set before onChange is assigned, so the starting state does not run the handler; the axes
    // are placed directly below.
    appearanceUI_->setCustomizing(customizing);
    pager_->set(PagerAxis::Appearance, any ? 1 : 0);
    pager_->set(PagerAxis::Settings, showingSettings ? 1 : 0);
    pager_->set(PagerAxis::Customize, customizing ? 1 : 0);
    // The destructor takes these back (containers may keep the pager a little longer).
    appearanceUI_->onChange = [this](bool on) {
        // Customizing and settings exclude each other, and both need the appearance page open
        // beneath them.
        if (on) {
            if (showingSettings_)
                setShowingSettings(false);
            if (!showingAppearance_)
                setShowingAppearance(true);
        }
        follow(PagerAxis::Customize, on);
        publishChange();
    };
    pager_->onGrab = [this](PagerAxis axis) { grabbed(axis); };
    pager_->onSettled = [this](PagerAxis axis, double value) { settled(axis, value); };
}

MenuNavigation::~MenuNavigation()
{
    // Ends the guard around the delayed editor close first, so that timer can no longer call into
    // this object. A swipe still in progress has its start time stored.
    life_.end();
    storeSwipe();
    appearanceUI_->onChange = nullptr;
    pager_->onGrab = nullptr;
    pager_->onSettled = nullptr;
}

bool MenuNavigation::customizing() const { return appearanceUI_->customizing(); }

void MenuNavigation::setShowingAppearance(bool on)
{
    // The flag changes before the pages within appearance are closed. Closing appearance takes
    // settings and customizing with it, so neither stays set for the next opening.
    showingAppearance_ = on;
    if (!on) {
        if (showingSettings_)
            setShowingSettings(false);
        if (appearanceUI_->customizing())
            appearanceUI_->setCustomizing(false);
    }
    follow(PagerAxis::Appearance, on);
    followHome();
    if (meterNote)
        meterNote(on ? "appearance" : "menu");
    publishChange();
}

void MenuNavigation::setShowingSettings(bool on)
{
    showingSettings_ = on;
    if (on) {
        if (appearanceUI_->customizing())
            appearanceUI_->setCustomizing(false);
        if (!showingAppearance_)
            setShowingAppearance(true);
    }
    follow(PagerAxis::Settings, on);
    publishChange();
}

// Opening the calendar closes the widgets page and the reverse. The nested call passes false,
// which skips the closing branch there, so the two setters do not call each other endlessly.
void MenuNavigation::setShowingCalendar(bool on)
{
    showingCalendar_ = on;
    if (on && showingWidgets_)
        setShowingWidgets(false);
    follow(PagerAxis::Calendar, on);
    publishChange();
}

void MenuNavigation::setShowingWidgets(bool on)
{
    showingWidgets_ = on;
    if (on && showingCalendar_)
        setShowingCalendar(false);
    follow(PagerAxis::Widgets, on);
    followHome();
    // An open editing session moves along to the page now shown.
    if (widgetEdit_)
        widgetEdit_->setScreen(on ? WidgetScreen::Widgets : WidgetScreen::Home);
    publishChange();
}

void MenuNavigation::followHome()
{
    // Home shows unless the appearance or the widgets page lies over it.
    bool home = !showingAppearance_ && !showingWidgets_;
    // The calendar does not count here: with only the calendar open, this flag stays true.
    if (homeShown_->on.get() != home)
        homeShown_->on.set(home);
}

void MenuNavigation::setCustomizing(bool on) { appearanceUI_->setCustomizing(on); }

// Makes the pages a move can reveal live before it starts, so they are not frozen while they slide
// in. The settings and customize axes move within the appearance page and need no change.
void MenuNavigation::wake(PagerAxis axis)
{
    switch (axis) {
    case PagerAxis::Appearance:
        setHomeLive(true);
        setAppearanceLive(true);
        break;
    case PagerAxis::Widgets:
    case PagerAxis::Calendar: setHomeLive(true); break;
    case PagerAxis::Settings:
    case PagerAxis::Customize: break;
    }
}

void MenuNavigation::follow(PagerAxis axis, bool open)
{
    // An axis at 1 with open true is left alone, which is what stops a settled swipe from starting
    // another glide. At 0.3 with open true the sides differ, so the pages wake and the axis glides
    // to 1.
    if ((pager_->value(axis) >= 0.5) == open)
        return;
    wake(axis);
    pager_->go(axis, open ? 1 : 0);
}

// Names the tab reached by flipping this axis. The flags change only when the swipe settles, so
// during the swipe they still describe the page it started from.
MenuTab MenuNavigation::destination(PagerAxis axis) const
{
    switch (axis) {
    case PagerAxis::Appearance:
        if (!showingAppearance_)
            return MenuTab::Appearance;
        // Closing appearance uncovers whichever page was open beneath it.
        return showingCalendar_ ? MenuTab::Calendar : showingWidgets_ ? MenuTab::Widgets : MenuTab::Home;
    case PagerAxis::Settings: return showingSettings_ ? MenuTab::Appearance : MenuTab::Settings;
    case PagerAxis::Customize: return appearanceUI_->customizing() ? MenuTab::Appearance : MenuTab::Customize;
    case PagerAxis::Widgets: return showingWidgets_ ? MenuTab::Home : MenuTab::Widgets;
    case PagerAxis::Calendar: return showingCalendar_ ? MenuTab::Home : MenuTab::Calendar;
    }
    return MenuTab::Home;
}

void MenuNavigation::grabbed(PagerAxis axis)
{
    NavTrace::log(std::string("grab ") + name(axis));
    wake(axis);
    setPulling(destination(axis));
    // Stored once the swipe is over: the settings file is written under its lock, which has no
    // place in the frames that follow the fingers.
    if (!isToolRun())
        swipedAt_ = systemNow();
}

void MenuNavigation::storeSwipe()
{
    // The exchange empties the field, so a second call writes nothing. Tool runs leave it empty in
    // grabbed.
    if (auto at = std::exchange(swipedAt_, std::nullopt))
        Settings::standard().setDate(lastSwipeKey, *at);
}

void MenuNavigation::settled(PagerAxis axis, double value)
{
    // The same threshold as in follow, so the setters called below agree with the axis.
    bool open = value >= 0.5;
    NavTrace::log(std::string("settled ") + name(axis) + " " + std::to_string(value));
    setPulling(std::nullopt);
    storeSwipe();
    switch (axis) {
    case PagerAxis::Appearance:
        // Home stays live only if nothing covers it. When appearance closes over an open calendar,
        // open is false but showingCalendar_ is true, so home goes back to sleep.
        setHomeLive(!open && !showingCalendar_ && !showingWidgets_);
        setAppearanceLive(open);
        if (!open) {
            // These axes are put at 0 before the setter closes their pages; follow then finds them
            // shut and starts no glide out of sight.
            pager_->set(PagerAxis::Settings, 0);
            pager_->set(PagerAxis::Customize, 0);
        }
        setShowingAppearance(open);
        break;
    case PagerAxis::Settings: setShowingSettings(open); break;
    case PagerAxis::Customize: setCustomizing(open); break;
    case PagerAxis::Widgets:
        setHomeLive(!open && !showingAppearance_ && !showingCalendar_);
        setShowingWidgets(open);
        break;
    case PagerAxis::Calendar:
        setHomeLive(!open && !showingAppearance_ && !showingWidgets_);
        setShowingCalendar(open);
        break;
    }
}

void MenuNavigation::setHomeLive(bool live) { homeLive_->set(live); }

void MenuNavigation::setAppearanceLive(bool live) { appearanceLive_->set(live); }

void MenuNavigation::setPulling(std::optional<MenuTab> tab)
{
    if (pulling_ == tab)
        return;
    pulling_ = tab;
    publishChange();
}

void MenuNavigation::reset()
{
    // Editing ends first, which saves the session before the pages change.
    endWidgetEditing(false);
    // With the axes already at 0, the setters below find nothing to glide, yet still run their
    // handlers and publish.
    for (PagerAxis axis : MenuPager::allAxes())
        pager_->set(axis, 0);
    setHomeLive(true);
    if (appearanceLive_->live.get())
        setAppearanceLive(false);
    setShowingAppearance(false);
    setShowingSettings(false);
    setCustomizing(false);
    setShowingCalendar(false);
    setShowingWidgets(false);
    setPulling(std::nullopt);
    storeSwipe();
}

void MenuNavigation::jump(bool toCalendar)
{
    // Placing the axis before setting the flag is what avoids the glide.
    pager_->set(PagerAxis::Calendar, toCalendar ? 1 : 0);
    if (toCalendar) {
        setHomeLive(false);
        pager_->set(PagerAxis::Widgets, 0);
        setShowingWidgets(false);
    } else {
        setHomeLive(!showingAppearance_);
    }
    setShowingCalendar(toCalendar);
}

// Treats the pages as two rows: widgets, home, calendar, and above them settings, appearance,
// customize. Steps past the end of a row do nothing.
void MenuNavigation::step(int by)
{
    bool back = by == -1;
    if (widgetEdit_) {
        // While editing, only home and widgets can be reached: -1 leads to widgets and any other
        // value to home.
        if (back != showingWidgets_)
            setShowingWidgets(back);
        return;
    }
    if (showingAppearance_) {
        if (showingSettings_) {
            if (!back)
                setShowingSettings(false);
        } else if (customizing()) {
            if (back)
                setCustomizing(false);
        } else if (back) {
            setShowingSettings(true);
        } else {
            setCustomizing(true);
        }
        return;
    }
    if (showingWidgets_) {
        if (!back)
            setShowingWidgets(false);
        return;
    }
    if (back) {
        if (showingCalendar_)
            setShowingCalendar(false);
        else
            setShowingWidgets(true);
    } else if (by == 1) {
        setShowingCalendar(true);
    } else {
        // Values other than -1 and 1, such as 0, toggle the calendar.
        setShowingCalendar(!showingCalendar_);
    }
}

MenuTab MenuNavigation::current() const
{
    // Appearance is asked first because the widgets or calendar flag can stay set beneath it.
    if (showingAppearance_)
        return showingSettings_ ? MenuTab::Settings : customizing() ? MenuTab::Customize : MenuTab::Appearance;
    return showingWidgets_ ? MenuTab::Widgets : showingCalendar_ ? MenuTab::Calendar : MenuTab::Home;
}

// Undoes one layer per call, from the top down: the widget selection, the editor, customizing or
// settings, appearance, then the page beneath. A second Escape during the editor's fade ends the
// editing at once.
bool MenuNavigation::escape()
{
    if (widgetEdit_) {
        if (widgetEdit_->selected.get())
            widgetEdit_->selected.set(std::nullopt);
        else
            endWidgetEditing(true);
        return true;
    }
    if (customizing())
        setCustomizing(false);
    else if (showingSettings_)
        setShowingSettings(false);
    else if (showingAppearance_)
        setShowingAppearance(false);
    else if (showingWidgets_)
        setShowingWidgets(false);
    else if (showingCalendar_)
        setShowingCalendar(false);
    else
        return false;
    return true;
}

void MenuNavigation::editWidgets(const OverlayTheme& theme, std::optional<WidgetScreen> screen)
{
    if (widgetEdit_)
        return;
    if (showingAppearance_)
        setShowingAppearance(false);
    if (showingCalendar_)
        setShowingCalendar(false);
    // Read after appearance and calendar have closed; the widgets flag still tells which page is
    // in view.
    WidgetScreen on = screen.value_or(showingWidgets_ ? WidgetScreen::Widgets : WidgetScreen::Home);
    bool widgets = on == WidgetScreen::Widgets;
    // The page is switched before the session exists, so the session starts on the right screen
    // and needs no setScreen call.
    if (showingWidgets_ != widgets)
        setShowingWidgets(widgets);
    widgetEdit_ = std::make_shared<WidgetEditSession>(theme, widgetEditState_, on);
    pager_->setEditing(true);
    publishChange();
}

// Does nothing without a session. A call during the fade, animated or not, finishes straight away
// instead of starting a second timer.
void MenuNavigation::endWidgetEditing(bool animated)
{
    if (!widgetEdit_)
        return;
    widgetEdit_->selected.set(std::nullopt);
    widgetEditState_->lifted.set(std::nullopt);
    pager_->setEditing(false);
    auto finish = [this] {
        // Cancels a pending close and takes the session out of the field before saving, so it is
        // saved once and observers told afterwards see no open editor.
        editorClose_.cancel();
        auto session = std::exchange(widgetEdit_, nullptr);
        session->save();
        widgetEditState_->end();
        publishChange();
    };
    if (!animated || widgetEdit_->closing.get()) {
        finish();
        return;
    }
    widgetEdit_->closing.set(true);
    // The timer holds the session weakly and compares it with the current one, so it cannot close
    // a session opened after its own has ended.
    std::weak_ptr<WidgetEditSession> closing = widgetEdit_;
    editorClose_ = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(editorCloseSeconds)),
                                          life_.guard([this, closing, finish] {
                                              auto session = closing.lock();
                                              if (session && session == widgetEdit_)
                                                  finish();
                                          }));
}

void MenuNavigation::widgetPress(const WidgetsLayer::Press& press, WidgetScreen screen, const OverlayTheme& theme)
{
    using Phase = WidgetsLayer::Press::Phase;
    // A press that begins while the editor is open is ignored here; otherwise it opens the editor
    // and becomes the session's first press.
    if (press.phase == Phase::Began) {
        if (widgetEdit_)
            return;
        editWidgets(theme, screen);
        if (widgetEdit_)
            widgetEdit_->press.set(WidgetEditSession::Press{press.position, {}, std::nullopt, false});
        return;
    }
    if (!widgetEdit_)
        return;
    const auto& current = widgetEdit_->press.get();
    // Later events must belong to the press the session holds: after a start at position 2, a move
    // from position 3 is dropped.
    if (!current || current->index != press.position)
        return;
    // A move that arrives after the end would mark the press as running again.
    if (press.phase == Phase::Moved && current->ended)
        return;
    widgetEdit_->press.set(
        WidgetEditSession::Press{press.position, press.translation, press.at, press.phase == Phase::Ended});
}

void MenuNavigation::removeWidget(int index, WidgetScreen screen, const OverlayTheme& theme)
{
    // In the open session the removal is animated and saved when the session ends.
    if (widgetEdit_ && widgetEdit_->screen() == screen) {
        withAnimation(ViewAnimation::springy(Spring::withResponse(0.35, 0.82)), [&] { widgetEdit_->remove(index); });
        return;
    }
    // The short-lived session gets an edit state of its own, so the one shared with the live pages
    // is left untouched.
    WidgetEditSession passing(theme, std::make_shared<WidgetEditState>(), screen);
    passing.remove(index);
    passing.save();
}

} // namespace ovra
