#pragma once

#include "perf/GestureScenes.h"

#include <optional>
#include <vector>

namespace ovra {

struct OverlayContent;
class RevealDriver;
struct PopupRow;

namespace PerfSuite {

// The overlay menu as the application shows it, over the sample scheduler (which must outlive it);
// a fresh navigation with every page closed when none is given.
View menuView(const OverlayTheme& theme, Scheduler* scheduler, MenuPage page, std::shared_ptr<MenuNavigation> nav);
// The root overlay of a covering window, live and always animating, around some content.
View overlayRoot(const OverlayTheme& theme, OverlayContent content, std::shared_ptr<RevealDriver> reveal = {});
// `menuView` in its overlay root, for one theme and scheduler: the menu every menu scene shows.
MenuBuilder menuBuilder(const OverlayTheme& theme, std::shared_ptr<Scheduler> scheduler);

// The theme with glass menu surfaces, its style key marked "·glass".
OverlayTheme glassCopy(const OverlayTheme& theme);

// The sixteen menu scenes of a theme, in play order: pages at rest, swipes, flings, picks, popups.
std::vector<PerfScene> menuScenes(const OverlayTheme& theme, std::shared_ptr<Scheduler> scheduler);

// What the popups scene does in a slot of 0.08 s of its two-second cycle.
enum class PopupAction { Nothing, OpenFonts, Down, TypeS, Up, Close, OpenMenu };
PopupAction popupAction(double cycleSeconds);
// The action for t, once per slot: none when `step` already names t's slot (`step` then moves on).
std::optional<PopupAction> popupStep(double t, int& step);
// The 13 font choices twice, System Mono of the first copy checked; the menu's four rows.
std::vector<PopupRow> fontRows();
std::vector<PopupRow> menuRows();

// "menu popups · <id>" (and " glass" for glass menus), 4 s: the font list opened, arrowed,
// filtered and closed, then the menu list, twice, through the popup manager.
PerfScene popupsScene(const OverlayTheme& theme, MenuBuilder menu);

} // namespace PerfSuite

} // namespace ovra
