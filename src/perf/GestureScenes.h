#pragma once

#include "menu/MenuPager.h"
#include "menu/MenuTab.h"
#include "perf/PerfScene.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class MenuNavigation;
class Scheduler;
class ScrollController;
class ViewHost;
struct SwipeInPreset;

namespace PerfSuite {

// The menu of a scene's theme on a page, with the navigation given (a fresh one when none is).
using MenuBuilder = std::function<View(MenuPage page, std::shared_ptr<MenuNavigation> nav)>;

// One call the gesture scenes make on a pager.
struct PagerMove {
    enum class Kind { Grab, Drag, Release };
    Kind kind;
    double value = 0;  // the drag's offset since the grab, the release's velocity
    bool operator==(const PagerMove&) const = default;
};
using PagerMoves = std::function<void(PagerMove)>;
// Hands the moves to a pager, on the axis a grab names.
void apply(MenuPager& pager, MenuPager::Axis axis, PagerMove move);

// Three swipes of 0.35 s and 0.6 of the travel: open from 1.0 s, shut from 2.4 s, open from 3.4 s.
// A swipe starts on the first refresh inside its 0.35 s; one whose window no refresh falls in is
// passed over.
struct AxisSwipe {
    double start = 0;
    bool idle = true;
    void drive(double t, const PagerMoves& moves);
};

// The appearance page swiped shut from 1.0 s, then the calendar swiped open from 1.9 s.
struct AppearanceToCalendar {
    int step = 0;
    // The axis the next grab takes.
    MenuPager::Axis axis() const { return step < 2 ? MenuPager::Axis::Appearance : MenuPager::Axis::Calendar; }
    void drive(double t, const PagerMoves& moves);
};

// The day strip flung at 2400 points a second after 0.6 s, found on the first refresh after it and
// searched for again only once the one found is gone.
struct StripFling {
    std::optional<double> lastT;
    std::weak_ptr<ScrollController> strip;
    int searches = 0;
    void drive(double t, double direction, const std::function<std::shared_ptr<ScrollController>()>& find);
};

// The first scroll view, depth first through hosted trees, whose content is more than 50 points
// wider than its viewport; none without a host or such a view.
std::shared_ptr<ScrollController> horizontalScrollView(const ViewHost* host);

// The finger's progress of the swipe-in scenes: a triangle wave, 1 at 0.4 s, 0 again at 0.8 s.
double swipeProgress(double t);
// Which of `count` picks shows at t when one follows another every `every` seconds from `from`;
// none before `from` and past the last.
std::optional<int> pickAt(double t, double from, double every, int count);

// "open appearance", "swipe calendar", …: the menu swiped along one axis three times (4.6 s).
// Cold starts the thumbnails cold first; the settings and customize axes start on the appearance page.
PerfScene swipeScene(const std::string& label, MenuPager::Axis axis, const OverlayTheme& theme, MenuBuilder menu,
                     bool cold = false);
// The calendar page's day strip flung one way (4 s).
PerfScene stripFling(const std::string& label, double direction, const OverlayTheme& theme, MenuBuilder menu,
                     std::function<void()> setUp);
// "appearance to calendar · <id>", 3.6 s.
PerfScene appearanceToCalendarScene(const OverlayTheme& theme, MenuBuilder menu);
// "pick themes · <id>", 4.2 s: aurora, molten, paper and synthwave picked in turn; "theme" is put
// back afterwards.
PerfScene pickThemesScene(const OverlayTheme& theme, MenuBuilder menu);
// "swipe <preset> · <id>", 3 s: the menu revealed and hidden with a swipe-in style, over and over.
PerfScene swipeScene(const OverlayTheme& theme, const SwipeInPreset& preset, std::shared_ptr<Scheduler> scheduler);

// The sample week followed by five meetings a day from 180 days back to 185 ahead (1,830 more).
std::vector<Meeting> stressMeetings();

} // namespace PerfSuite

} // namespace ovra
