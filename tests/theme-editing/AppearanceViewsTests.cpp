// The page's views off screen: the dock, the tiles, the Customize panel and the rules section in a
// light and a dark page theme, and what clicks, arrows and key changes do to them.
#include "AppearancePageTesting.h"
#include "support/AccessibilityTree.h"

#include "menu/AppearanceUI.h"
#include "menu/MenuNavigation.h"
#include "overlay/OverlayNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/ThemeRulesSection.h"
#include "theme-editing/ThemeTile.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "overlay/OverlayProviders.h"
#include "themes/ThemeLibrary.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;
namespace thumbs = ThemeThumbnails;
using testing::has;
using testing::Look;
using testing::looks;

// The result is a plain pointer, so the tests keep the tree they search in a named vector for as
// long as they use the element.
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& label)
{
    return ovra::testing::findLabelled(elements, label);
}

// Builds on the page fixture, whose host, page, settle and labels the tests use to lay a view out
// off screen and read it back. The chosen theme and the rules are shared stored settings, not part
// of a view, so a test that loops over looks must set or remove them itself on each turn.
class AppearanceViewsTest : public testing::AppearancePageTest {
protected:
    // Presses and releases button 1 at one point, then settles the host so that whatever the click
    // changed is built before the caller looks. Frames read before a click may be out of date
    // after it, so read the accessibility tree again before aiming the next one.
    void click(ViewHost& h, Point at)
    {
        h.handle({.type = WindowEvent::Type::PointerDown, .position = at, .button = 1});
        h.handle({.type = WindowEvent::Type::PointerUp, .position = at, .button = 1});
        settle(h);
    }
};

// Walks the dock through its tiers in each look, reading the labels for the checks and writing a
// picture of each state.
TEST_F(AppearanceViewsTest, TheDockInEachTierOpenAndFolded)
{
    for (const Look& look : looks) {
        std::string name = look.name;
        // The theme ID is shared by all views, so this choice holds until the next setThemeID,
        // across the hosts made in between.
        AppearanceView::setThemeID("random");
        auto designed = host(page(look, ThemeTier::Designed).dock(1800), {1800, 300}, look.scheme);
        auto shown = labels(*designed);
        EXPECT_TRUE(has(shown, "Surprise me")) << name;
        EXPECT_TRUE(has(shown, "Designed")) << name;
        EXPECT_TRUE(designed->writePng(testing::appearanceRender("dock-designed-surprise-" + name), 1));

        // Ink stays chosen for the rest of this turn: it is the name the folded pill is expected
        // to show further down.
        AppearanceView::setThemeID("ink");
        auto minimal = host(page(look, ThemeTier::Minimal).dock(1800), {1800, 300}, look.scheme);
        EXPECT_TRUE(has(labels(*minimal), "Choose image…")) << "the picture theme without a picture, " << name;
        EXPECT_TRUE(minimal->writePng(testing::appearanceRender("dock-minimal-" + name), 1));

        // No theme has been added to the library in this test, so the Custom tier has only its
        // hint to show.
        auto mine = host(page(look, ThemeTier::Custom).dock(1800), {1800, 300}, look.scheme);
        EXPECT_TRUE(has(labels(*mine), "Nothing yet: pick any theme")) << name;
        EXPECT_TRUE(mine->writePng(testing::appearanceRender("dock-mine-empty-" + name), 1));

        AppearanceView folded = page(look, ThemeTier::Minimal);
        // Folding is driven by the view's state: with awake false, the same dock(1800) call gives
        // the small pill, which names the chosen theme and its tier.
        folded.state->awake.set(false);
        auto pill = host(folded.dock(1800), {900, 200}, look.scheme);
        auto pillLabels = labels(*pill);
        EXPECT_TRUE(has(pillLabels, "Ink")) << name;
        EXPECT_TRUE(has(pillLabels, "Minimal")) << name;
        EXPECT_TRUE(pill->writePng(testing::appearanceRender("dock-folded-" + name), 1));
    }
    // The loop ended with ink chosen, so the choice has to go back to random before the last
    // check.
    AppearanceView::setThemeID("random");
    AppearanceView folded = page(looks[0], ThemeTier::Minimal);
    folded.state->awake.set(false);
    // The page is on the Minimal tier while random is chosen, and the pill is expected to name the
    // choice. Here foldedDock() is hosted directly, without going through dock().
    auto pill = host(folded.foldedDock(), {600, 120}, ColorScheme::Light);
    EXPECT_TRUE(has(labels(*pill), "Surprise me")) << "whichever tier the dock lists";
}

TEST_F(AppearanceViewsTest, TilesSelectedHoveredAndWaitingForAPicture)
{
    for (const Look& look : looks) {
        AppearanceView view = page(look, ThemeTier::Minimal);
        AppearanceView::setThemeID("dusk");
        // The three tiles cover three states: dusk is the chosen theme, ink gets the pointer, and
        // custom has no picture yet.
        Views row{view.tile(OverlayTheme::named("dusk")), view.tile(OverlayTheme::named("ink")),
                  view.tile(OverlayTheme::named("custom"))};
        // The padding and spacing here fix where the pointer must go: 20 of padding, a tile of
        // 112, a gap of 12 and 50 more give x = 194, inside the second tile. Change either number
        // and the move below has to change with it.
        auto h = host(HStack(Spacing(12), std::move(row)).padding(20), {460, 140}, look.scheme);
        // The pointer over the second tile.
        h->handle({.type = WindowEvent::Type::PointerMove, .position = {20 + 112 + 12 + 50, 50}});
        // The hover reaches the picture only after the host has settled.
        settle(*h);
        EXPECT_TRUE(h->writePng(testing::appearanceRender(std::string("tiles-") + look.name), 2));
    }
}

TEST_F(AppearanceViewsTest, ThePanelForEachKindOfTheme)
{
    // The library hands out the new theme's ID, so the theme has to be added before the table that
    // lists it.
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    // The id is what gets chosen; name only labels failures and picture files. The two flags say
    // whether each note must be there, and false means it must be absent.
    struct Row {
        std::string id;
        std::string name;
        bool surpriseNote, designedNote;
    };
    const Row rows[] = {
        {"random", "surprise", true, false},
        {"synthwave", "designed", false, true},
        {"ink", "minimal", false, false},
        {mine, "user", false, false},
    };
    for (const Look& look : looks)
        for (const Row& row : rows) {
            AppearanceView::setThemeID(row.id);
            // The page is on the Designed tier for all four rows, yet ink and the user's theme
            // must not show the designed note. The panel therefore has to follow the chosen theme,
            // not the tier the dock lists.
            auto h = host(page(look, ThemeTier::Designed).customizePanel(), {360, 900}, look.scheme);
            auto shown = labels(*h);
            EXPECT_TRUE(has(shown, "Countdown") && has(shown, "Number of people")) << row.name;
            // Comparing with the flag checks both directions: for ink a surprise note that appears
            // fails just as a missing one does for random.
            EXPECT_EQ(has(shown, "Surprise me puts on"), row.surpriseNote) << row.name;
            EXPECT_EQ(has(shown, "Designed themes come as a set"), row.designedNote) << row.name;
            EXPECT_TRUE(h->writePng(testing::appearanceRender("panel-" + row.name + "-" + look.name), 1));
        }
    AppearanceView withError = page(looks[1], ThemeTier::Minimal);
    // The message goes into the view's state before the panel is hosted, and the check below looks
    // for its opening words.
    withError.state->error.set("Couldn't use that image: it isn't a picture.");
    auto h = host(withError.customizePanel(), {360, 900}, ColorScheme::Dark);
    EXPECT_TRUE(has(labels(*h), "Couldn't use that image"));
    EXPECT_TRUE(h->writePng(testing::appearanceRender("panel-error-dark"), 1));
}

// Clicks through one live panel from top to bottom of the test: a switch, a countdown style, the
// empty background and the close button. Each step relies on the panel still being open after the
// one before.
TEST_F(AppearanceViewsTest, ThePanelsControlsWriteAtOnceAndItsBackgroundSwallowsClicks)
{
    AppearanceView::setThemeID("ink");
    // Customizing must be on from the start, or the last check would hold without the close button
    // doing anything.
    nav->appearanceUI()->setCustomizing(true);
    AppearanceView view = page(looks[0], ThemeTier::Minimal);
    auto h = host(view.customizePanel(), {360, 900}, ColorScheme::Light);
    auto tree = h->accessibilityTree();

    const AccessibilityElement* calendarName = find(tree, "Calendar name");
    ASSERT_TRUE(calendarName);
    // Four points in from the left edge and halfway down lands on the words of the row, not on the
    // switch itself.
    click(*h, {calendarName->frame.x + 4, calendarName->frame.y + calendarName->frame.height / 2});
    // The fallback passed here is true, so false can only come from a stored value, which shows
    // that the click wrote the setting.
    EXPECT_FALSE(Settings::standard().boolean("showCalendar", true)) << "a click on the words flips the switch";

    // The click may have rebuilt the panel, so the next target is looked up in a fresh tree.
    const std::vector<AccessibilityElement> afterSwitch = h->accessibilityTree();
    const AccessibilityElement* ring = find(afterSwitch, "Big ring");
    ASSERT_TRUE(ring);
    click(*h, {ring->frame.x + ring->frame.width / 2, ring->frame.y + ring->frame.height / 2});
    EXPECT_EQ(Settings::standard().string("countdownStyle"), "ring");

    // The panel is 360 by 900, so this point is in the middle of its width and 40 above its bottom
    // edge, away from the controls. If the background let the click through, it could close the
    // panel.
    click(*h, {180, 860});
    EXPECT_TRUE(nav->appearanceUI()->customizing()) << "the empty panel keeps the click";

    const std::vector<AccessibilityElement> treeAfter = h->accessibilityTree();
    const AccessibilityElement* close = find(treeAfter, "Close (Esc)");
    ASSERT_TRUE(close);
    // Customizing was still true a moment ago, so a false after this click is the close button's
    // work.
    click(*h, {close->frame.x + close->frame.width / 2, close->frame.y + close->frame.height / 2});
    EXPECT_FALSE(nav->appearanceUI()->customizing());
}

// Shows the rules section first without calendars and then with two, one of which has a rule.
TEST_F(AppearanceViewsTest, TheShuffleLabelAndTheRules)
{
    for (const Look& look : looks) {
        std::string name = look.name;
        auto label = host(page(look, ThemeTier::Designed).shuffleLabel().padding(20), {360, 80}, look.scheme);
        EXPECT_TRUE(label->writePng(testing::appearanceRender("shuffle-label-" + name), 2));

        OverlayTheme pageTheme = OverlayTheme::named(look.pageTheme);
        // With no calendars given, the section must leave out both the calendar heading and the
        // note on which rule wins.
        ThemeRulesSection bare{.theme = pageTheme};
        auto without = host(bare.body().padding(20).frame(440, std::nullopt), {440, 400}, look.scheme);
        auto shown = labels(*without);
        EXPECT_FALSE(has(shown, "By calendar"));
        EXPECT_TRUE(has(shown, "Morning is before noon, evening from 5 pm."));
        EXPECT_FALSE(has(shown, "A calendar's theme wins"));
        EXPECT_TRUE(without->writePng(testing::appearanceRender("rules-no-calendars-" + name), 1));

        // The change goes to the stored settings, which the section hosted next reads. The
        // assertion stops the test if the change reports anything.
        ASSERT_FALSE(ThemeRulesSection::change([](ThemeRules& r) {
            r.byTime = true;
            // The key is the account ID, a bar and the calendar's Google ID, so "acct|work"
            // matches the first calendar below and leaves the second without a rule.
            r.byCalendar["acct|work"] = "ink";
        }));
        CalendarInfo work{.googleID = "work", .accountID = "acct", .name = "Work", .color = "#34A853"};
        // A colour that can't be parsed must not keep the calendar's row from being built.
        CalendarInfo home{.googleID = "home", .accountID = "acct", .name = "Home", .color = "not a colour"};
        ThemeRulesSection withCalendars{.theme = pageTheme, .calendars = {work, home}};
        auto with = host(withCalendars.body().padding(20).frame(440, std::nullopt), {440, 520}, look.scheme);
        shown = labels(*with);
        EXPECT_TRUE(has(shown, "By calendar"));
        EXPECT_TRUE(has(shown, "Morning") && has(shown, "Evening"));
        EXPECT_TRUE(has(shown, "My theme")) << "the calendar without a rule";
        EXPECT_TRUE(has(shown, "A calendar's theme wins over the time of day."));
        EXPECT_TRUE(with->writePng(testing::appearanceRender("rules-calendars-" + name), 1));
        // The rules outlive the views. Without this the next look would begin with the time and
        // calendar rules already stored, and its section without calendars would not start from
        // the same state.
        Settings::standard().remove(ThemeRules::settingsKey);
    }
}

// Each stage changes the options, rebuilds the root and moves the virtual clock; asked then lists
// the options of the requests that went out.
TEST_F(AppearanceViewsTest, ThumbnailsAskOnlyForTheLastOfQuickKeyChanges)
{
    OverlayTheme dusk = OverlayTheme::named("dusk");
    // The options sit behind a shared pointer so that the root builder sees later edits. Each
    // build copies their current values into the thumbnail.
    auto options = std::make_shared<OverlayOptions>(OverlayOptions::current());
    auto thumbnail = [dusk, options] { return CachedThumbnail{.theme = dusk, .options = *options}.body().frame(112, 70); };
    ViewHost h(thumbnail, Size{112, 70});
    settle(h);
    // Requests wait a little before they go out. A full second is ample for that, and the settle
    // after it lets the view take in the result.
    loop.advance(1s);
    settle(h);
    ASSERT_EQ(asked.size(), 1u) << "the first showing asks once";
    // A second request would need time to go out too, so the clock moves on before the count is
    // read again.
    loop.advance(1s);
    settle(h);
    EXPECT_EQ(asked.size(), 1u) << "a cached picture shows without asking again";

    // With a picture on show, two key changes 0.1 s apart reach the service as the last one only.
    asked.clear();
    options->snoozeMinutes = 5;
    // An edit to the options alone tells the host nothing; setting the root again is what makes it
    // build with the new values.
    h.setRoot(thumbnail);
    settle(h);
    // After 0.1 s the request for 5 minutes is still waiting, so the change to 6 replaces it. A
    // longer pause here could let both go out, and the count of one would fail.
    loop.advance(100ms);
    options->snoozeMinutes = 6;
    h.setRoot(thumbnail);
    settle(h);
    loop.advance(1s);
    settle(h);
    // This has to be an assertion that stops the test, because asked[0] is read next.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].snoozeMinutes, 6);

    // Only the lead time changed: the key stays, nothing is asked.
    asked.clear();
    options->leadMinutes = 9;
    h.setRoot(thumbnail);
    settle(h);
    // The wait is as long as in the stages that do ask, so a late request would be caught.
    loop.advance(1s);
    settle(h);
    EXPECT_TRUE(asked.empty());
}

// Goes the whole way with a real child process: request, drawing, cache and tile. The work
// therefore runs on real time while the page's loop runs on virtual time, and the wait has to move
// both.
TEST_F(AppearanceViewsTest, ATileShowsThePictureTheRealDrawingChildMade)
{
    // The fixture's saved runner goes back first. Assigning it after the executable was set would
    // overwrite that setting.
    thumbs::runner() = saved;
    thumbs::runner().executable = [] { return std::optional<std::string>(OVRA_EXECUTABLE); };
    OverlayTheme day = OverlayTheme::named("daylight");
    std::string key = thumbs::key(day, OverlayOptions::current(), "");
    // If a picture were cached already, the test would pass without the child drawing anything.
    ASSERT_FALSE(thumbs::cached(key));
    ViewHost h([day] { return CachedThumbnail{.theme = day, .options = OverlayOptions::current()}.body().frame(112, 70); },
               Size{112, 70});
    settle(h);
    // The deadline uses the real clock, since the virtual one advances as fast as the loop below
    // turns. It is an upper bound: the loop leaves as soon as the key is cached.
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!thumbs::cached(key) && std::chrono::steady_clock::now() < until) {
        loop.advance(50ms);  // the requests' batching window
        // Real time has to pass for the child to draw; advancing the virtual loop alone would spin
        // without giving it any.
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(thumbs::cached(key)) << "the child drew the thumbnail";
    settle(h);
    // Daylight is a light theme: its picture is far brighter than the 30 % black the tile starts with.
    // Drawn after the picture's fade-in has ended.
    loop.advance(1s);
    settle(h);
    // The picture is rendered for a media time one second ahead, so that a fade running on that
    // clock is over as well.
    std::vector<std::uint8_t> pixels = h.renderImage(1, mediaTime() + 1).premultipliedRGBA();
    ASSERT_FALSE(pixels.empty());
    double sum = 0;
    // Four bytes make a pixel; red, green and blue are added up and the alpha byte is skipped.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    // Dividing by the pixel count times three gives the mean channel value from 0 to 255. At 112
    // by 70 and scale 1 that is 7,840 pixels and 23,520 samples.
    EXPECT_GT(sum / double(pixels.size() / 4 * 3), 60) << "the drawn picture shows";
}

// Posts the arrow notification in four situations: before the page was first shown, while it
// shows, after it is hidden and after it is shown again. The chosen theme tells whether it was
// heard.
TEST_F(AppearanceViewsTest, ArrowKeysStepOnlyWhileThePageShows)
{
    AppearanceView::setThemeID("midnight");
    AppearanceView view;
    view.theme = OverlayTheme::named("midnight");
    // The view gets a navigation object of its own, through which the test shows and hides the
    // page.
    view.nav = std::make_shared<MenuNavigation>(false, false, false);
    view.providers = &OverlayProviders::stills();
    auto h = host(view.body(), {1440, 900}, ColorScheme::Dark);
    NotificationCenter::shared().post(ovraMenuArrow, "1");
    // The loop is run until idle after each post, so that a step still queued is taken before the
    // theme ID is read.
    loop.runUntilIdle();
    EXPECT_EQ(AppearanceView::themeID(), "midnight") << "the page is built once the menu first opens it";
    view.nav->setShowingAppearance(true);
    // The page is built while the host settles, so the arrows can be expected to work only after
    // this call.
    settle(*h);

    NotificationCenter::shared().post(ovraMenuArrow, "1");
    loop.runUntilIdle();
    EXPECT_EQ(AppearanceView::themeID(), "daylight") << "the page opened on Midnight's tier, Minimal";
    NotificationCenter::shared().post(ovraMenuArrow, "one");
    loop.runUntilIdle();
    EXPECT_EQ(AppearanceView::themeID(), "daylight") << "not an integer";

    view.nav->setShowingAppearance(false);
    settle(*h);
    // A page still listening would step back from Daylight to Midnight here.
    NotificationCenter::shared().post(ovraMenuArrow, "-1");
    loop.runUntilIdle();
    EXPECT_EQ(AppearanceView::themeID(), "daylight") << "the page isn't showing";

    // Once built, the page stays: shown again, it steps at once.
    view.nav->setShowingAppearance(true);
    settle(*h);
    NotificationCenter::shared().post(ovraMenuArrow, "1");
    loop.runUntilIdle();
    // One step from Daylight is Ink. A page that had started to listen a second time would take
    // two steps and end up past it.
    EXPECT_EQ(AppearanceView::themeID(), "ink");
}

} // namespace
} // namespace ovra
