/*
 * Builds scripted performance scenes in which a gesture is replayed as a function of the scene's
 * time. In the gesture scenes, the view function makes or resets the state it shares with the
 * drive function through a shared_ptr, and drive then turns each refresh's time into pager moves,
 * scroll offsets, theme picks or reveal progress. The swipe scripts know nothing of the pager:
 * they emit grab, drag and release moves, and a callback hands them on. Scripts keep their place
 * between calls, so they expect time to run forward and to be reset before a new run. A generator
 * of many meetings for a heavily filled calendar stands apart from the scenes.
 */
#include "perf/GestureScenes.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "menu/MenuNavigation.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayWindow.h"
#include "overlay/RevealDriver.h"
#include "perf/MenuScenes.h"
#include "platform/OvraClock.h"
#include "platform/Printf.h"
#include "platform/Settings.h"
#include "sample-data/SampleData.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/SwipeIn.h"
#include "ui/Window.h"
#include "ui/views/ScrollView.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ovra::PerfSuite {

namespace {

constexpr const char* dot = " \u00b7 ";
// Serves both as the length of a drag and as the window in which a swipe may still begin.
constexpr double swipeSeconds = 0.35;
constexpr double swipeTravel = 0.6;
// Released with the sign of the drag before it, so the pager gets a velocity in the direction of
// travel.
constexpr double settleVelocity = 2;
constexpr double stripWiderBy = 50;
constexpr double flingSpeed = 2400;  // points a second
constexpr double flingFrom = 0.6;
constexpr const char* themeKey = "theme";

std::string named(const std::string& label, const OverlayTheme& theme)
{
    return label + dot + theme.id;
}

void renderMissingThumbnails()
{
    ThemeThumbnails::renderMissing(ThemeRenderer::standard());
}

// A setting's text before a scene, put back (or removed) after it.
struct SavedText {
    // Empty when the key was absent, which restore must tell from a stored empty text: the first
    // removes the key, the second writes it back.
    std::optional<std::string> text;
    void save(const char* key)
    {
        Settings& s = Settings::standard();
        text = s.contains(key) ? std::optional(s.string(key)) : std::nullopt;
    }
    void restore(const char* key) const
    {
        Settings& s = Settings::standard();
        if (text)
            s.set(key, *text);
        else
            s.remove(key);
    }
};

} // namespace

// The axis matters for a grab only; drag and release pass just their value. The scripts here send
// a grab before either of them.
void apply(MenuPager& pager, MenuPager::Axis axis, PagerMove move)
{
    switch (move.kind) {
    case PagerMove::Kind::Grab: pager.grab(axis); break;
    case PagerMove::Kind::Drag: pager.drag(move.value); break;
    case PagerMove::Kind::Release: pager.release(move.value, false); break;
    }
}

// Works in two states. Idle, it looks for a swipe window holding t and grabs; the same call goes
// on to send the first drag. Otherwise it drags until 0.35 s after the scheduled start, then
// releases once. The offset follows from the time and not from the number of refreshes: at t =
// 1.175 it is 0.175 / 0.35 * 0.6 = 0.3, whatever the frame rate.
void AxisSwipe::drive(double t, const PagerMoves& moves)
{
    if (idle) {
        bool began = false;
        for (double s : {1.0, 2.4, 3.4})
            if (t >= s && t < s + swipeSeconds) {
                start = s;
                began = true;
                break;
            }
        if (!began)
            return;
        idle = false;
        moves({PagerMove::Kind::Grab});
    }
    // An exact comparison of doubles holds here because start was copied from the same literal 2.4
    // in the list above.
    bool shuts = start == 2.4;
    double sign = shuts ? -1 : 1;
    if (t < start + swipeSeconds) {
        moves({PagerMove::Kind::Drag, sign * (t - start) / swipeSeconds * swipeTravel});
        return;
    }
    // Reached on the first refresh at or past the swipe's end. By then t lies outside that swipe's
    // window, so going idle can't start the same swipe again.
    moves({PagerMove::Kind::Release, sign * settleVelocity});
    start = 0;
    idle = true;
}

// A step machine that sends at most one move a call. Late refreshes delay a step but don't skip
// it: if the call after the grab already has t past 1.3, the release goes out without a drag, and
// the next grab still waits for its own call.
void AppearanceToCalendar::drive(double t, const PagerMoves& moves)
{
    switch (step) {
    case 0:
        if (t >= 1.0) {
            moves({PagerMove::Kind::Grab});
            step = 1;
        }
        break;
    case 1:
        if (t < 1.3) {
            // Runs from 0 towards -0.5 over 0.3 s: at t = 1.15 it is -0.15 / 0.3 * 0.5 = -0.25.
            moves({PagerMove::Kind::Drag, -(t - 1.0) / 0.3 * 0.5});
        } else {
            moves({PagerMove::Kind::Release, -settleVelocity});
            step = 2;
        }
        break;
    case 2:
        if (t >= 1.9) {
            moves({PagerMove::Kind::Grab});
            step = 3;
        }
        break;
    case 3:
        if (t < 2.15) {
            // Multiplying by 4 stretches the 0.25 s drag to 0..1, so it ends near 0.5: at t =
            // 2.025 it is 0.125 * 4 * 0.5 = 0.25.
            moves({PagerMove::Kind::Drag, (t - 1.9) * 4 * 0.5});
        } else {
            moves({PagerMove::Kind::Release, settleVelocity});
            step = 4;
        }
        break;
    default: break;
    }
}

// Moves the strip by the time passed since the last call, so the speed doesn't depend on the
// refresh rate: a gap of 1/60 s moves it 40 points. The sign of direction picks the way.
void StripFling::drive(double t, double direction, const std::function<std::shared_ptr<ScrollController>()>& find)
{
    if (t <= flingFrom)
        return;
    // Held weakly so that the script doesn't keep a scroll view alive after its view is gone.
    auto sv = strip.lock();
    if (!sv) {
        ++searches;
        sv = find();
        strip = sv;
        if (!sv)
            return;
    }
    // The first call that finds a strip only notes the time; without an earlier time there is no
    // distance to move.
    if (lastT) {
        // Kept at 0 or more because std::clamp needs its upper bound not to be below its lower
        // one, as it would be when the content is narrower than the viewport.
        double most = std::max(0.0, sv->contentSize().width - sv->viewportSize().width);
        double x = std::clamp(sv->offset().x + direction * (t - *lastT) * flingSpeed, 0.0, most);
        sv->scrollTo(Point{x, sv->offset().y});
    }
    lastT = t;
}

std::shared_ptr<ScrollController> horizontalScrollView(const ViewHost* host)
{
    if (!host)
        return nullptr;
    std::shared_ptr<ScrollController> found;
    // The callback has no way to end the walk, so testing found first is what keeps the earliest
    // match from being replaced by later ones.
    host->walk(
        [&](const ViewHost::NodeInfo& n) {
            if (!found && n.scroll && n.contentSize.width - n.frame.width > stripWiderBy)
                found = n.scroll;
        },
        ViewHost::Walk::IntoHostedTrees);
    return found;
}

// The fmod term runs from 0 to 2 every 0.8 s and the distance from 1 folds it into a triangle. At
// t = 0.2 it is 0.5, giving 1 - 0.5 = 0.5; at t = 0.6 it is 1.5, giving 0.5 again on the way down.
double swipeProgress(double t)
{
    // fmod keeps the sign of its left side; t is never negative here.
    return 1 - std::abs(std::fmod(2.5 * t, 2.0) - 1);
}

std::optional<int> pickAt(double t, double from, double every, int count)
{
    // Needed because the int conversion below truncates towards zero: with from 0.6 and every 0.8,
    // t = 0.2 gives -0.5, which would become pick 0. With the same figures and four picks, t = 1.5
    // gives 1.125, so pick 1, and t = 3.9 gives 4.125, so none.
    if (t < from)
        return std::nullopt;
    int i = int((t - from) / every);
    if (i >= count)
        return std::nullopt;
    return i;
}

PerfScene swipeScene(const std::string& label, MenuPager::Axis axis, const OverlayTheme& theme, MenuBuilder menu, bool cold)
{
    bool over = axis == MenuPager::Axis::Settings || axis == MenuPager::Axis::Customize;
    PerfScene s;
    s.name = named(label, theme);
    // The last swipe ends at 3.75 s, which leaves about 0.85 s for the pager to settle while still
    // being measured.
    s.seconds = 4.6;
    s.animated = over || animatedByTheme(theme);
    // A cold scene must not render the missing thumbnails first, so this case comes before the
    // other. The variable counts as set even when its value is empty.
    if (cold)
        s.setUp = [] { ThemeThumbnails::startCold(!std::getenv("OVRA_PERF_NOBUNDLED")); };
    else if (axis == MenuPager::Axis::Appearance || over)
        s.setUp = renderMissingThumbnails;
    // A pointer to a pointer: view puts a new navigation in the shared slot, and drive, which
    // captured the slot, sees the replacement.
    auto nav = std::make_shared<std::shared_ptr<MenuNavigation>>();
    auto swipe = std::make_shared<AxisSwipe>();
    s.view = [nav, swipe, menu, over] {
        *nav = std::make_shared<MenuNavigation>(over, false, false);
        *swipe = {};
        return menu(MenuPage::Home, *nav);
    };
    s.drive = [nav, swipe, axis](double t, OverlayWindow&) {
        // Stays empty until view has run, so an early refresh does nothing.
        if (!*nav)
            return;
        MenuPager& pager = (*nav)->pager();
        swipe->drive(t, [&](PagerMove m) { apply(pager, axis, m); });
    };
    return s;
}

PerfScene stripFling(const std::string& label, double direction, const OverlayTheme& theme, MenuBuilder menu,
                     std::function<void()> setUp)
{
    PerfScene s;
    s.name = named(label, theme);
    s.seconds = 4;
    s.animated = true;
    auto fling = std::make_shared<StripFling>();
    // Clearing the script also clears its last time; otherwise the first step of a second run
    // would be measured from the end of the one before. The caller's own set-up follows.
    s.setUp = [fling, setUp] {
        *fling = {};
        if (setUp)
            setUp();
    };
    s.view = [menu] { return menu(MenuPage::Calendar, nullptr); };
    s.drive = [fling, direction](double t, OverlayWindow& window) {
        // Called only while the script has no living strip, so the tree isn't walked on every
        // refresh.
        fling->drive(t, direction, [&] { return horizontalScrollView(&window.host()); });
    };
    return s;
}

PerfScene appearanceToCalendarScene(const OverlayTheme& theme, MenuBuilder menu)
{
    PerfScene s;
    s.name = named("appearance to calendar", theme);
    s.seconds = 3.6;
    s.animated = animatedByTheme(theme);
    s.setUp = renderMissingThumbnails;
    struct State {
        std::shared_ptr<MenuNavigation> nav;
        AppearanceToCalendar steps;
        int logged = -1;
    };
    auto state = std::make_shared<State>();
    s.view = [state, menu] {
        state->nav = std::make_shared<MenuNavigation>(true, false, false);
        state->steps = {};
        state->logged = -1;
        return menu(MenuPage::Home, state->nav);
    };
    s.drive = [state](double t, OverlayWindow&) {
        if (!state->nav)
            return;
        // Checked before the script moves on, so a new step is printed on the refresh after the
        // one that entered it. Starting logged at -1 makes step 0 print too.
        if (std::getenv("OVRA_PERF_DEBUG") && state->steps.step != state->logged) {
            state->logged = state->steps.step;
            std::printf("  debug: step %d at %s\n", state->logged, formatted("%g", mediaTime()).c_str());
            std::fflush(stdout);
        }
        MenuPager& pager = state->nav->pager();
        // Read before drive changes the step. The grabs come at steps 0 and 2, which give the
        // appearance and the calendar axis.
        MenuPager::Axis axis = state->steps.axis();
        state->steps.drive(t, [&](PagerMove m) { apply(pager, axis, m); });
    };
    return s;
}

PerfScene pickThemesScene(const OverlayTheme& theme, MenuBuilder menu)
{
    static const std::array<const char*, 4> picks{"aurora", "molten", "paper", "synthwave"};
    PerfScene s;
    s.name = named("pick themes", theme);
    s.seconds = 4.2;
    s.animated = true;
    struct State {
        SavedText saved;
        int last = -1;
    };
    auto state = std::make_shared<State>();
    std::string id = theme.id;
    s.setUp = [state, id] {
        // Must come before the theme is overwritten two lines down, or tearDown would put back the
        // scene's theme instead of the user's.
        state->saved.save(themeKey);
        state->last = -1;
        Settings::standard().set(themeKey, id);
        renderMissingThumbnails();
    };
    s.view = [menu] { return menu(MenuPage::Home, std::make_shared<MenuNavigation>(true, false, false)); };
    s.drive = [state](double t, OverlayWindow&) {
        // Picks change at 0.6, 1.4, 2.2 and 3.0 s. From 3.8 s on there is no pick and nothing is
        // written, so the last theme stays set until tearDown.
        auto i = pickAt(t, 0.6, 0.8, int(picks.size()));
        // Writes the setting once per pick and not on every refresh, so the cost measured is that
        // of a theme change.
        if (i && *i != state->last) {
            state->last = *i;
            Settings::standard().set(themeKey, std::string(picks[std::size_t(*i)]));
        }
    };
    s.tearDown = [state] { state->saved.restore(themeKey); };
    return s;
}

PerfScene swipeScene(const OverlayTheme& theme, const SwipeInPreset& preset, std::shared_ptr<Scheduler> scheduler)
{
    PerfScene s;
    s.name = "swipe " + preset.id + dot + theme.id;
    s.seconds = 3;
    s.animated = true;
    struct State {
        std::shared_ptr<RevealDriver> driver;
        bool attached = false;
    };
    auto state = std::make_shared<State>();
    // Copied out because preset is only a reference and view runs after this function has
    // returned.
    SwipeIn style = preset.style;
    // Capturing the shared pointer keeps the scheduler alive for as long as the scene's view
    // function, since menuView gets only a raw pointer.
    s.view = [state, theme, style, scheduler] {
        state->driver = std::make_shared<RevealDriver>(true, style);
        state->attached = false;
        auto nav = std::make_shared<MenuNavigation>(false, false, false);
        return overlayRoot(theme, OverlayContent::menu(menuView(theme, scheduler.get(), MenuPage::Home, nav)),
                           state->driver);
    };
    s.drive = [state](double t, OverlayWindow& window) {
        RevealDriver* driver = state->driver.get();
        if (!driver)
            return;
        // Held over both attaching and following, so whoever else takes the driver's lock doesn't
        // see it between the two.
        std::lock_guard hold(driver->lock());
        // Done on the first refresh because view has no window to offer; the root and clock come
        // with drive. view clears the flag, as each new driver needs attaching.
        if (!state->attached) {
            state->attached = true;
            driver->attachFade(window.window().root(), &window.window().clock());
        }
        driver->follow(swipeProgress(t));
    };
    return s;
}

std::vector<Meeting> stressMeetings()
{
    static const std::array<const char*, 8> titles{"Standup", "1:1", "Design crit", "Customer call",
                                                   "Planning", "Interview", "Lunch", "Review"};
    static const std::array<int, 5> minutes{15, 30, 45, 60, 15};
    const auto& calendars = SampleData::calendars();
    SystemTime now = OvraClock::now();
    std::vector<Meeting> out = SampleData::meetings(now);
    // Room for 366 days (180 back, today, 185 ahead) of five meetings, so the loop doesn't
    // reallocate.
    out.reserve(out.size() + 366 * 5);
    SystemTime today = LocalCalendar::startOfDay(now);
    for (int d = -180; d <= 185; ++d) {
        int k = d + 180;
        SystemTime day = LocalCalendar::addDays(today, d);
        for (int i = 0; i < 5; ++i) {
            // C++'s % keeps the dividend's sign: early days start up to 45 minutes before the hour.
            int r = (-1260 + 7 * k + 13 * i) % 4;
            // Tested against 0 because an odd negative sum gives -1, not 1. Even sums take the
            // first calendar and odd ones index i % 3, so the sample data must hold at least three
            // calendars.
            const CalendarInfo& calendar = calendars[(d + i) % 2 != 0 ? std::size_t(i % 3) : 0];
            Meeting m;
            // k runs from 0 to 365 and i from 0 to 4, so the numbers 0 to 1829 come up once each.
            m.id = "stress" + std::to_string(5 * k + i);
            // Adding 8 and taking the remainder again keeps the index in 0..7 for past days: d =
            // -180, i = 0 gives -4, then 4, "Planning".
            m.title = titles[std::size_t(((d + 3 * i) % 8 + 8) % 8)];
            // Slots start two hours apart from 8:00, shifted by r quarter hours. Today's second
            // meeting has r = 13 % 4 = 1 and starts at 10:15; the second one 180 days back has r =
            // -3 and starts at 9:15.
            m.start = day + std::chrono::seconds((8 + 2 * i) * 3600 + r * 900);
            m.end = m.start + std::chrono::minutes(minutes[std::size_t(i)]);
            m.joinURL = SampleData::videoLink;
            m.attendeeCount = i + 2;
            m.calendarName = calendar.name;
            m.calendarID = calendar.id();
            m.calendarColor = calendar.color;
            m.triggersOverlay = true;
            m.isOrganizer = true;
            out.push_back(std::move(m));
        }
    }
    return out;
}

} // namespace ovra::PerfSuite
