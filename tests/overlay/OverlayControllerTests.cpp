/*
 * Drives an OverlayController on fake screens and a virtual loop and checks what its windows do. A
 * test shows a meeting, a menu or the welcome card, moves time on with loop.advance, then reads
 * the windows, the hooks that ran or the notifications posted. Delayed work belongs to the showing
 * that started it, so several tests replace a showing and then pass its old deadline. A menu can
 * also be prepared off screen, then shown, then committed or cancelled with finishReveal, in that
 * order. Between table rows hide(false) clears the windows at once.
 */
#include "OverlayTesting.h"

#include "overlay/OverlayNotifications.h"
#include "overlay/OverlayView.h"
#include "overlay/RevealDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/Task.h"
#include "ui/views/Button.h"
#include "ui/views/Leaves.h"
#include "ui/views/Liveness.h"
#include "ui/views/Stacks.h"
#include "ui/views/TextInput.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

using namespace ovra;
using namespace ovra::testing;

namespace {

// The values of Qt::Key, with Qt's modifier bits below. The keypad's Enter has a code of its own
// beside Return, so a handler has to know both.
constexpr int keyEscape = 0x01000000, keyTab = 0x01000001, keyReturn = 0x01000004, keyEnter = 0x01000005,
              keyLeft = 0x01000012, keyRight = 0x01000014;
constexpr unsigned shift = 0x02000000, control = 0x04000000;

// The code names the key and the text is what it types: Q has the code 'Q' and the text "q". Keys
// that type nothing leave the text empty.
WindowEvent key(int code, std::string text = {}, unsigned modifiers = 0)
{
    WindowEvent e{WindowEvent::Type::KeyDown, {}, {}, 0, code, std::move(text), modifiers};
    return e;
}

void click(ViewHost& host, Point p)
{
    // Lays the views out first, as the press has to find the view at that point.
    host.update();
    host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
    // Released where it was pressed, so that the two events make one click.
    host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
}

} // namespace

// A fixture that forgets its hooks or providers hears so at once, in a sentence naming what is missing.
TEST_F(ControllerTest, AControllerOrViewWithoutItsServicesSaysWhatItLacks)
{
    // Gives the text of what make throws, or an empty string when it throws nothing, and an empty
    // string fails the searches below.
    auto message = [](const std::function<void()>& make) -> std::string {
        try {
            make();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    // Present but with no hook set. It gets the second row past the check for hooks and on to the
    // one for providers.
    OverlayHooks noHooks;
    struct Case {
        const char* what;
        OverlayHooks* hooks;
        const OverlayProviders* providers;
        const char* names;
    };
    const Case cases[] = {
        {"no hooks", nullptr, &OverlayProviders::stills(), "needs its hooks"},
        {"no providers", &noHooks, nullptr, "needs its providers"},
    };
    for (const Case& c : cases) {
        OverlayController::Services services;
        services.backend = &backend;
        services.hooks = c.hooks;
        services.providers = c.providers;
        std::string said = message([&] { OverlayController made(services); });
        EXPECT_NE(said.find(c.names), std::string::npos) << c.what << ": " << said;
    }
    OverlayView view;
    view.content = OverlayContent::meeting(meetingAt(loop.now() + 2min));
    // The view can be made and filled without providers; the complaint comes when its body is
    // built.
    std::string said = message([&] { (void)view.body(); });
    EXPECT_EQ(said.rfind("The overlay view was built without its providers", 0), 0u) << said;
}

TEST_F(ControllerTest, AMeetingCoversEveryScreenAtItsFrameAndFadesIn)
{
    int meters = 0;
    SessionMeterContext context;
    // Set before the show, which is when it is called. The context is copied out, as the reference
    // is good for the call alone.
    hooks.meterBegin = [&](const SessionMeterContext& c, OverlayWindow*) { ++meters, context = c; };
    showMeeting();
    ASSERT_EQ(controller->windows().size(), 2u);
    EXPECT_EQ(controller->windows()[0]->frame(), (Rect{0, 0, 320, 180}));
    EXPECT_EQ(controller->windows()[1]->frame(), (Rect{320, 0, 144, 256})) << "portrait keeps its own size";
    EXPECT_EQ(controller->windows()[1]->displayID, "DUMMY1");
    for (auto& w : controller->windows()) {
        EXPECT_EQ(w->level(), WindowLevel::ScreenSaver);
        EXPECT_TRUE(w->isVisible());
        // No virtual time has passed since the show, so the fade has not moved yet.
        EXPECT_EQ(w->alpha(), 0) << "made transparent, then faded in";
    }
    EXPECT_TRUE(controller->windows()[0]->isKey()) << "the main screen's window takes the keyboard";
    loop.advance(400ms);
    for (auto& w : controller->windows())
        EXPECT_DOUBLE_EQ(w->alpha(), 1);
    EXPECT_EQ(meters, 1);
    // One call for the whole showing, not one per window; the 2 matches the windows on the two
    // screens.
    EXPECT_EQ(context, (SessionMeterContext{"meeting", "midnight", 2}));
}

TEST_F(ControllerTest, PrimaryCoversOnlyTheFirstScreenAndNoScreenMeansNoShow)
{
    // The primary output is the first screen even when the system lists it second.
    backend.setScreens({screen("DUMMY1", {320, 0, 144, 256}), screen("DUMMY0", {0, 0, 320, 180}, true)});
    Settings::standard().set("displays", "primary");
    showMeeting();
    ASSERT_EQ(controller->windows().size(), 1u);
    EXPECT_EQ(controller->windows()[0]->displayID, "DUMMY0");

    controller->hide(false);
    backend.setScreens({});
    // Read after the hide, so that whatever the hide does to the number is not blamed on the show.
    auto generation = controller->generation();
    showMeeting();
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_EQ(controller->generation(), generation) << "a show without screens changes nothing";
}

TEST_F(ControllerTest, ASecondShowReplacesTheFirstAtOnceAndOnlyItsLivenessGoesLive)
{
    int hidden = 0;
    showMeeting();
    // Set after the first show, so it belongs to that showing and must go with it.
    controller->onHidden = [&] { ++hidden; };
    auto first = controller->windows();
    auto firstLiveness = controller->showing()->liveness;
    loop.advance(500ms);
    showMeeting();
    for (auto& w : first)
        EXPECT_FALSE(w->isVisible()) << "the first overlay vanishes without a fade";
    EXPECT_EQ(hidden, 0) << "its onHidden is dropped, not run";
    auto second = controller->showing()->liveness;
    // Now 1.1 s after the first show and 0.6 s after the second. The first one's timer, due at 1.0
    // s, has had its chance, and the second goes live at 1.5 s.
    loop.advance(600ms);
    EXPECT_FALSE(firstLiveness->live.get()) << "the first showing's live timer belongs to an old generation";
    EXPECT_FALSE(second->live.get());
    loop.advance(500ms);
    EXPECT_TRUE(second->live.get()) << "live 1.0 s after its own show";
}

TEST_F(ControllerTest, KeysOnAMeeting)
{
    // swallowed is what handleKey returns: true when the overlay used up the key, false when the
    // content gets it. A key can be swallowed and still do nothing, like Return without a link.
    struct Case {
        const char* name;
        std::optional<std::string> link;
        WindowEvent event;
        bool swallowed;
        bool closes;
        std::vector<std::string> opened;
        std::optional<std::string> sceneKey;
    };
    const std::string meet = "https://meet.google.com/abc-defg-hij";
    std::vector<Case> cases = {
        {"Return joins and closes", meet, key(keyReturn), true, true, {meet}, {}},
        {"keypad Enter joins", meet, key(keyEnter), true, true, {meet}, {}},
        {"Return without a link stays", std::nullopt, key(keyReturn), true, false, {}, {}},
        {"Return on a link of another scheme stays", "file:///etc/passwd", key(keyReturn), true, false, {}, {}},
        {"Escape closes", meet, key(keyEscape), true, true, {}, {}},
        {"a letter goes to the scene", meet, key('Q', "q"), true, false, {}, "q"},
        {"Control+letter is let through", meet, key('Q', "q", control), false, false, {}, {}},
        {"Tab goes to the content", meet, key(keyTab), false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.opened.clear();
        // Declared before the observer and so destroyed after it; no notification can reach it
        // once the round is over.
        std::optional<std::string> posted;
        auto observer = NotificationCenter::shared().observe(ovraSceneKey, [&](const Notification& n) { posted = n.object; });
        showMeeting(c.link);
        loop.advance(400ms);
        // Shares ownership, so the window can still be asked whether it is visible after the
        // controller has let it go.
        auto window = controller->windows().front();
        EXPECT_EQ(controller->handleKey(window.get(), c.event), c.swallowed);
        EXPECT_EQ(workspace.opened, c.opened);
        EXPECT_EQ(posted, c.sceneKey);
        // Lets the closing fade end, as the windows leave the list when it is over.
        loop.advance(300ms);
        EXPECT_EQ(controller->windows().empty(), c.closes);
        EXPECT_EQ(window->isVisible(), !c.closes);
        // Rows whose key does not close the overlay would otherwise hand it on to the next.
        controller->hide(false);
    }
}

// Escape is offered in turn to the note editor's hook, to onEscape, and last to the overlay
// itself, which closes. The first to take it ends the chain.
TEST_F(ControllerTest, EscapeGoesToTheNoteEditorFirstThenToOnEscape)
{
    showMeeting();
    int board = 0;
    hooks.boardEscapeClose = [&] { ++board; };
    auto window = controller->windows().front().get();
    EXPECT_TRUE(controller->handleKey(window, key(keyEscape)));
    EXPECT_EQ(board, 1);
    EXPECT_FALSE(controller->windows().empty());
    // While this hook is set it takes the Escape, so it has to go before onEscape gets a turn.
    hooks.boardEscapeClose = nullptr;
    // True means that the Escape has been dealt with; false would let the overlay close.
    controller->onEscape = [] { return true; };
    EXPECT_TRUE(controller->handleKey(window, key(keyEscape)));
    EXPECT_FALSE(controller->windows().empty()) << "onEscape took it";
}

TEST_F(ControllerTest, MenuKeysPostPagingAndWelcomeReturnCloses)
{
    std::vector<std::string> pages;
    auto observer = NotificationCenter::shared().observe(ovraMenuPage, [&](const Notification& n) { pages.push_back(*n.object); });
    controller->show(OverlayContent::menu(Text("Menu")), theme());
    ASSERT_EQ(controller->windows().size(), 1u) << "a menu uses one screen";
    EXPECT_EQ(controller->windows()[0]->level(), WindowLevel::AboveAll);
    auto window = controller->windows().front().get();
    EXPECT_TRUE(controller->handleKey(window, key(keyTab)));
    EXPECT_TRUE(controller->handleKey(window, key(keyTab, {}, shift)));
    EXPECT_FALSE(controller->handleKey(window, key(keyReturn))) << "Return belongs to the menu";
    // Tab posts "0" and Shift+Tab "-1", so the object tells the direction.
    EXPECT_EQ(pages, (std::vector<std::string>{"0", "-1"}));

    controller->show(OverlayContent::welcome("ada@example.com", 2, std::nullopt), theme());
    // The welcome card replaced the menu's window, so the pointer from before must not be used
    // again.
    window = controller->windows().front().get();
    EXPECT_TRUE(controller->handleKey(window, key(keyReturn)));
    loop.advance(300ms);
    EXPECT_TRUE(controller->windows().empty());
}

// A click focuses the button under it, and the menu's Tab and arrows still page and step; only a
// focused text field keeps them for itself.
TEST_F(ControllerTest, MenuKeysPassOnlyToAFocusedTextField)
{
    std::vector<std::string> posted;
    auto& center = NotificationCenter::shared();
    auto pages = center.observe(ovraMenuPage, [&](const Notification& n) { posted.push_back("page " + *n.object); });
    auto arrows = center.observe(ovraMenuArrow, [&](const Notification& n) { posted.push_back("arrow " + *n.object); });
    std::string text;
    // Reads and writes the local text, which is declared before it and outlives the window's use
    // of it here.
    Binding<std::string> field([&] { return text; }, [&](std::string t) { text = std::move(t); });
    // A button of 120 × 40 at the top left corner, a field of 200 × 24 below it.
    View content = VStack(Spacing(0), HAlign::Leading,
                          {Button("Go", [] {}).frame(120, 40), TextField("Name", field).frame(200, 24)})
                       .frame(Frame::fill().align(Alignment::topLeading()));
    controller->show(OverlayContent::menu(content), theme());
    auto window = controller->windows().front().get();
    ViewHost& host = window->host();
    // The calls inside the braces run from left to right, so the notes arrive in the order Tab,
    // Left, Right.
    auto menuKeys = [&] {
        posted.clear();
        return std::vector<bool>{controller->handleKey(window, key(keyTab)), controller->handleKey(window, key(keyLeft)),
                                 controller->handleKey(window, key(keyRight))};
    };

    // The middle of the button, which is 120 × 40.
    click(host, {60, 20});
    ASSERT_NE(host.focused(), nullptr) << "the click focused the button";
    EXPECT_EQ(menuKeys(), (std::vector<bool>{true, true, true})) << "a focused button leaves the keys to the menu";
    EXPECT_EQ(posted, (std::vector<std::string>{"page 0", "arrow -1", "arrow 1"}));

    // The field begins under the button at y = 40 and is 24 high, so 52 is its middle; 100 is half
    // of its width.
    click(host, {100, 52});
    ASSERT_TRUE(host.focusTakesText()) << "the click focused the field";
    EXPECT_EQ(menuKeys(), (std::vector<bool>{false, false, false})) << "a focused field keeps its keys";
    EXPECT_TRUE(posted.empty());
}

// snooze() hands over the meeting's id through onSnooze and closes the overlay. A welcome card has
// no meeting to hand over but closes all the same.
TEST_F(ControllerTest, SnoozeReportsTheMeetingOnlyForMeetings)
{
    std::vector<std::string> snoozed;
    controller->onSnooze = [&](const Meeting& m) { snoozed.push_back(m.id); };
    showMeeting();
    controller->snooze();
    EXPECT_EQ(snoozed, std::vector<std::string>{"m1"});
    loop.advance(300ms);
    EXPECT_TRUE(controller->windows().empty());
    controller->show(OverlayContent::welcome(std::nullopt, 1, std::nullopt), theme());
    controller->snooze();
    EXPECT_EQ(snoozed.size(), 1u) << "the welcome card snoozes nothing, and closes";
    loop.advance(300ms);
    EXPECT_TRUE(controller->windows().empty());
}

TEST_F(ControllerTest, JoinThatTheDesktopCannotOpenLeavesTheOverlayUp)
{
    // Zoom's own scheme counts as a meeting link next to https.
    showMeeting("zoommtg://zoom.us/join?confno=1");
    controller->join();
    loop.advance(300ms);
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"zoommtg://zoom.us/join?confno=1"});
    EXPECT_TRUE(controller->windows().empty()) << "an openable Zoom link joins";

    showMeeting("smb://files/meeting");
    controller->join();
    // As long as the wait that emptied the windows above, so a close would have shown by now.
    loop.advance(300ms);
    EXPECT_EQ(controller->windows().size(), 2u) << "a refused link keeps the overlay";
}

TEST_F(ControllerTest, HideRunsOnHiddenOnceAndTellsTheUpdaterEvenWhenNothingShows)
{
    int hidden = 0, closed = 0;
    hooks.overlayClosed = [&] { ++closed; };
    controller->onHidden = [&] { ++hidden; };
    // Nothing is showing, yet onHidden runs. It is dropped once it has run, so the second hide
    // finds none, while overlayClosed is a lasting hook and runs both times.
    controller->hide();
    controller->hide();
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(closed, 2);
}

TEST_F(ControllerTest, DelayedActionsBelongToTheirShowing)
{
    struct Case {
        const char* name;
        double ahead;
        bool reactive;
        std::optional<double> chimeAfter;
    };
    // The chime is set for the start of the meeting, so the delay equals the time ahead. A start
    // that is too near, past or too far away sets none; the exact limits are not tested here.
    std::vector<Case> cases = {
        {"10 s ahead chimes at the start", 10, true, 10},
        {"0.3 s ahead is too close", 0.3, true, {}},
        {"already started", -5, true, {}},
        {"an hour ahead is too far", 3600, true, {}},
        {"a theme that doesn't react", 10, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> chimes;
        // Taken from the virtual clock just before the show, so the hook can measure its delay
        // from there.
        SystemTime shown = loop.now();
        hooks.playStart = [&](const std::string&) { chimes.push_back(Seconds(loop.now() - shown).count()); };
        OverlayTheme t = theme();
        t.reactive = c.reactive;
        // The seconds become whole milliseconds: 0.3 gives 300.
        controller->show(OverlayContent::meeting(meetingAt(loop.now() + std::chrono::milliseconds(long(c.ahead * 1000)))), t);
        // Well past the start at 10 s. For the row an hour ahead it shows that no chime comes
        // early, as the hour itself is not waited out.
        loop.advance(20s);
        if (c.chimeAfter) {
            ASSERT_EQ(chimes.size(), 1u);
            EXPECT_NEAR(chimes[0], *c.chimeAfter, 0.01);
        } else {
            EXPECT_TRUE(chimes.empty());
        }
        controller->hide(false);
    }
    // Replaced before the start: no chime.
    int chimes = 0;
    hooks.playStart = [&](const std::string&) { ++chimes; };
    showMeeting({}, 10);
    loop.advance(5s);
    controller->show(OverlayContent::welcome(std::nullopt, 1, std::nullopt), theme());
    // 25 s after the meeting was shown, with its start at 10 s and its replacement at 5 s.
    loop.advance(20s);
    EXPECT_EQ(chimes, 0);
}

TEST_F(ControllerTest, TheWelcomeCardClosesAfterEightSecondsUnlessSomethingReplacedIt)
{
    controller->show(OverlayContent::welcome(std::nullopt, 1, std::nullopt), theme());
    loop.advance(7900ms);
    EXPECT_FALSE(controller->windows().empty());
    // 8.4 s in all: the eight seconds and some time for the card to fade.
    loop.advance(500ms);
    EXPECT_TRUE(controller->windows().empty());

    controller->show(OverlayContent::welcome(std::nullopt, 1, std::nullopt), theme());
    loop.advance(3s);
    controller->show(OverlayContent::menu(Text("Menu")), theme());
    // 13 s after the card was shown, so its deadline at 8 s has passed with the menu in its place.
    loop.advance(10s);
    EXPECT_TRUE(controller->isShowingMenu()) << "the welcome card's timer does not close the menu";
}

TEST_F(ControllerTest, EffectCachesGoAfterAQuietMinute)
{
    int released = 0;
    hooks.releaseEffectCaches = [&] { ++released; };
    showMeeting();
    controller->hide();
    loop.advance(59s);
    EXPECT_EQ(released, 0);
    // 61 s after the hide; the check before it stood at 59 s.
    loop.advance(2s);
    EXPECT_EQ(released, 1);
    showMeeting();
    controller->hide();
    loop.advance(30s);
    showMeeting();
    // 70 s after the second hide, so a release left pending would have run at 60 s.
    loop.advance(40s);
    EXPECT_EQ(released, 1) << "shown again within the minute keeps them";
}

TEST_F(ControllerTest, ScreensThatComeAndGoAreFollowed)
{
    showMeeting();
    loop.advance(1s);
    // Kept here so that later checks can tell the same window from a new one in its place.
    auto main = controller->windows()[0], portrait = controller->windows()[1];

    backend.setScreens({screen("DUMMY0", {0, 0, 320, 180}, true)});
    loop.advance(250ms);
    EXPECT_TRUE(portrait->isVisible()) << "changes wait 0.3 s after the last notification";
    // 350 ms after the change, just past the wait.
    loop.advance(100ms);
    EXPECT_FALSE(portrait->isVisible()) << "unplugged: ordered out";
    ASSERT_EQ(controller->windows().size(), 1u);
    EXPECT_EQ(controller->windows()[0], main) << "the other window stays as it was";

    backend.setScreens({screen("DUMMY0", {0, 0, 320, 180}, true), screen("DUMMY1", {320, 0, 144, 256})});
    loop.advance(100ms);
    // The same screens are reported again 100 ms later, inside the wait, and the screen that came
    // back must still get one window, not two.
    backend.setScreens({screen("DUMMY0", {0, 0, 320, 180}, true), screen("DUMMY1", {320, 0, 144, 256})});
    loop.advance(350ms);
    ASSERT_EQ(controller->windows().size(), 2u);
    auto replugged = controller->windows()[1];
    // portrait still holds the old window, so the new one cannot have the same address by chance.
    EXPECT_NE(replugged, portrait);
    EXPECT_DOUBLE_EQ(replugged->alpha(), 1) << "a new window shows at full alpha at once";
    EXPECT_EQ(replugged->frame(), (Rect{320, 0, 144, 256}));

    backend.setScreens({screen("DUMMY0", {0, 0, 640, 360}, true), screen("DUMMY1", {640, 0, 144, 256})});
    loop.advance(350ms);
    ASSERT_EQ(controller->windows().size(), 2u);
    EXPECT_EQ(controller->windows()[0], main) << "a mode change resizes the same window";
    EXPECT_EQ(main->frame(), (Rect{0, 0, 640, 360}));
    // The views have to be laid out for the new size too, not just the window.
    EXPECT_EQ(main->host().size(), (Size{640, 360}));
}

TEST_F(ControllerTest, LockStateFollowsTheSession)
{
    EXPECT_FALSE(controller->isScreenLocked());
    lock.set(true);
    EXPECT_TRUE(controller->isScreenLocked());
    showMeeting();
    // A copy of the list, so the comparison below is about the same window objects and not just
    // their number.
    auto windows = controller->windows();
    lock.set(false);
    EXPECT_FALSE(controller->isScreenLocked());
    // Longer than the 0.3 s that screen changes wait, so a re-check has run by now.
    loop.advance(3s);
    EXPECT_EQ(controller->windows(), windows) << "unlocking only re-checks the screens";
}

TEST_F(ControllerTest, CloseSwipe)
{
    // Negative values mean upward, for progress and for velocity alike. stepBack is the answer of
    // canStepBack: the menu has a page to go back to.
    struct Case {
        const char* name;
        double progress, velocity;
        bool stepBack;
        bool closes;
    };
    std::vector<Case> cases = {
        {"released at −0.2 without speed closes", -0.2, 0, false, true},
        {"released at −0.08 springs back", -0.08, 0, false, false},
        {"a fast flick up closes from little travel", -0.05, -2, false, true},
        {"a fast flick down springs back from far", -0.3, 2, false, false},
        {"past a full close always closes", -0.5, 0, false, true},
        {"downward never closes", 0.1, 0, false, false},
        {"while the menu can step back it springs back", -0.2, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showMeeting();
        loop.advance(400ms);
        int escapes = 0;
        // Counts the call and returns false, which leaves the Escape unhandled.
        controller->onEscape = [&] { return ++escapes, false; };
        controller->canStepBack = [&] { return c.stepBack; };
        controller->followCloseSwipe(c.progress);
        // The windows are clear at a progress of −0.33. At −0.2 the alpha is 1 − 0.2/0.33, about
        // 0.39, and at −0.5 the quotient is capped at 1, giving 0. A swipe down, or a menu that
        // can step back, keeps it at 1.
        double expected = c.progress < 0 && !c.stepBack ? 1 - std::min(c.progress / -0.33, 1.0) : 1;
        EXPECT_NEAR(controller->windows().front()->alpha(), expected, 1e-9) << "the windows follow the fingers";
        controller->endCloseSwipe(c.progress, c.velocity, false);
        // Covers the fade of a close as well as the spring back to full alpha.
        loop.advance(500ms);
        EXPECT_EQ(controller->windows().empty(), c.closes);
        if (!c.closes)
            EXPECT_DOUBLE_EQ(controller->windows().front()->alpha(), 1);
        // Just the last row expects a call: it can step back and its −0.2 is past −0.1. A swipe
        // that closes does not ask onEscape.
        EXPECT_EQ(escapes, c.stepBack && c.progress < -0.1 ? 1 : 0);
        // The lambda refers to this row, so it is not left in place for the next show.
        controller->canStepBack = nullptr;
        controller->hide(false);
    }
}

TEST_F(ControllerTest, WithoutACompositorFadesAreInstant)
{
    backend.setCompositing(false);
    showMeeting();
    for (auto& w : controller->windows())
        EXPECT_DOUBLE_EQ(w->alpha(), 1) << "no compositor: shown at once";
    // A copy, as the controller's own list empties when it hides.
    auto windows = controller->windows();
    controller->hide();
    // Runs what is ready without moving time on, so a fade of any length would leave the windows
    // visible.
    loop.runUntilIdle();
    for (auto& w : windows)
        EXPECT_FALSE(w->isVisible());
}

TEST_F(ControllerTest, MeterContexts)
{
    auto meeting = meetingAt(loop.now());
    auto test = meeting;
    // The id alone marks a test meeting; the rest is equal to the real one.
    test.id = "test";
    OverlayTheme mine = theme();
    mine.id = "my-sunset";
    EXPECT_EQ(OverlayController::meterContext(OverlayContent::meeting(meeting), theme(), 2).kind, "meeting");
    EXPECT_EQ(OverlayController::meterContext(OverlayContent::meeting(test), theme(), 2).kind, "test");
    EXPECT_EQ(OverlayController::meterContext(OverlayContent::menu(Text("m")), theme(), 1).kind, "menu");
    EXPECT_EQ(OverlayController::meterContext(OverlayContent::welcome({}, 1, {}), theme(), 1).kind, "onboarding");
    // A theme of the user's own is reported as "custom" in place of its id.
    EXPECT_EQ(OverlayController::meterContext(OverlayContent::meeting(meeting), mine, 1).theme, "custom");
}

TEST_F(ControllerTest, APreparedMenuIsCurrentForItsThemeSettingAndDay)
{
    // Stands for whatever keeps the menu's state alive. The controller hands it back as it got it,
    // so the checks compare the pointer and not the 7.
    auto owner = std::make_shared<int>(7);
    // Set before the menu is prepared, as the menu counts as current for the setting it was made
    // under.
    Settings::standard().set("theme", "midnight");
    controller->prepareMenu(OverlayContent::menu(Text("Menu")), theme(), owner);
    ASSERT_TRUE(controller->prepared());
    EXPECT_FALSE(controller->prepared()->window->isVisible()) << "drawn unmapped";
    EXPECT_TRUE(controller->hasCurrentPreparedMenu());
    // The style key comes first, and the id serves for a theme that has none.
    EXPECT_EQ(controller->preparedMenuThemeKey(), theme().styleKey.empty() ? theme().id : theme().styleKey);

    Settings::standard().set("theme", "aurora");
    EXPECT_FALSE(controller->hasCurrentPreparedMenu()) << "another theme setting";
    Settings::standard().set("theme", "midnight");
    EXPECT_TRUE(controller->hasCurrentPreparedMenu()) << "back on the same day";

    // The same time on the next day, so the day is the one thing that differs.
    loop.advance(24h);
    EXPECT_FALSE(controller->hasCurrentPreparedMenu()) << "made yesterday";
    // A menu that is out of date is not shown: the call returns null and also throws the prepared
    // menu away, so a new one has to be made.
    EXPECT_EQ(controller->showPreparedMenu(), nullptr);
    EXPECT_FALSE(controller->prepared());

    controller->prepareMenu(OverlayContent::menu(Text("Menu")), theme(), owner);
    auto shown = controller->showPreparedMenu();
    EXPECT_EQ(shown, owner);
    EXPECT_TRUE(controller->isRevealing());
    ASSERT_EQ(controller->windows().size(), 1u);
    EXPECT_TRUE(controller->windows()[0]->isVisible());
    std::shared_ptr<void> kept;
    controller->onMenuKept = [&](std::shared_ptr<void> o) { kept = o; };
    // False cancels the reveal: the window fades for 0.3 s, then the menu goes back to being the
    // prepared one and onMenuKept gets its owner.
    controller->finishReveal(false, 0.3);
    loop.advance(500ms);
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_EQ(kept, owner) << "a cancelled reveal keeps the menu for the next swipe";
    EXPECT_TRUE(controller->prepared());
    controller->finishReveal(true, 0.3);
    EXPECT_TRUE(controller->windows().empty()) << "a second finish does nothing";
}

// A menu's periodic views are still while it waits off screen and tick once it shows and goes live.
TEST_F(ControllerTest, APreparedMenuStaysStillUntilItShows)
{
    auto draws = std::make_shared<int>(0);
    View ticking = LivePeriodic(systemNow(), 1, [draws](const LiveTick&) {
        ++*draws;
        return Text("tick");
    });
    controller->prepareMenu(OverlayContent::menu(ticking), theme(), std::make_shared<int>(1));
    ASSERT_TRUE(controller->prepared());
    // Refers to the prepared window's host, so it is used just until the menu is shown.
    auto& waiting = controller->prepared()->window->host();
    int drawn = *draws;
    // Preparing draws the menu, so the count does not start at 0.
    EXPECT_GE(drawn, 1);
    for (int i = 0; i < 6; ++i) {
        loop.advance(1s);
        // Updated by hand each second, since a tick shows in the count when the host draws again.
        waiting.update();
    }
    EXPECT_EQ(*draws, drawn) << "off screen, nothing ticks";
    controller->showPreparedMenu();
    controller->finishReveal(true, 0.3);
    // A committed reveal of 0.3 s goes live after max(0.3 + 0.05, 1.0) = 1.0 s, so this is just
    // past it.
    loop.advance(1100ms);
    // Read again so that drawings made by the reveal itself do not count as ticks.
    drawn = *draws;
    for (int i = 0; i < 4; ++i) {
        loop.advance(1s);
        controller->windows()[0]->host().update();
    }
    // Four seconds pass and three ticks are enough, which leaves room for where in its second the
    // view went live.
    EXPECT_GE(*draws, drawn + 3) << "shown and live, it ticks every second";
}

TEST_F(ControllerTest, ACommittedRevealActivatesAndGoesLiveAfterItsFade)
{
    int shownNotes = 0;
    auto observer = NotificationCenter::shared().observe(ovraMenuShown, [&](const Notification&) { ++shownNotes; });
    controller->prepareMenu(OverlayContent::menu(Text("Menu")), theme(), std::make_shared<int>(1));
    // Taken while the menu is still the prepared one; the same object goes on to serve the
    // showing.
    auto liveness = controller->prepared()->liveness;
    controller->showPreparedMenu();
    controller->finishReveal(true, 1.2);
    // Posted when the reveal is committed, before its fade has run.
    EXPECT_EQ(shownNotes, 1);
    // With d = 1.2 the live time is 1.25 s: not reached here, and passed 100 ms later.
    loop.advance(1200ms);
    EXPECT_FALSE(liveness->live.get());
    loop.advance(100ms);
    EXPECT_TRUE(liveness->live.get()) << "live at max(d + 0.05, 1.0) s";
}

TEST_F(ControllerTest, ABlurThemeShowsEachScreenAsItWasBeforeItsWindowMapped)
{
    // Each fake screen's picture: red on the first, green on the second.
    auto solid = [](int w, int h, Color c) {
        Image image = Image::blank(w, h);
        std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < px.size(); i += 4)
            px[i] = std::uint8_t(c.red * 255), px[i + 1] = std::uint8_t(c.green * 255), px[i + 2] = std::uint8_t(c.blue * 255), px[i + 3] = 255;
        return *Image::fromPremultipliedRGBA(w, h, px);
    };
    backend.setScreenPicture("DUMMY0", solid(320, 180, Color::rgb(1, 0, 0)));
    backend.setScreenPicture("DUMMY1", solid(144, 256, Color::rgb(0, 1, 0)));
    OverlayTheme blur = theme();
    // The test relies on the fixture's theme having a blur background, so it says so before
    // counting pictures.
    ASSERT_TRUE(std::holds_alternative<ThemeBackground::Blur>(blur.background.kind));
    // Without a vignette and a tint, the colour near a corner comes from the screen's picture.
    blur.vignette = 0;
    blur.tint = Color::clear();

    int grabs = backend.grabs();
    controller->show(OverlayContent::meeting(meetingAt(loop.now() + 2min)), blur);
    EXPECT_EQ(backend.grabs(), grabs + 2) << "one picture per screen";
    ASSERT_EQ(controller->windows().size(), 2u);
    // A point near the top left corner, away from the card's text.
    Color first = controller->windows()[0]->host().renderImage(1).pixel(4, 4);
    Color second = controller->windows()[1]->host().renderImage(1).pixel(4, 4);
    // Blur and dimming change the exact values, so the test asks which channel leads, by a margin
    // of 0.2.
    EXPECT_GT(first.red, first.green + 0.2) << "the red screen, blurred and dimmed";
    EXPECT_GT(second.green, second.red + 0.2) << "the green screen";

    // A solid theme needs no picture of what is behind.
    controller->hide(false);
    grabs = backend.grabs();
    OverlayTheme solidTheme = theme();
    solidTheme.background.kind = ThemeBackground::Solid{Color::hex(0x204060), 0};
    controller->show(OverlayContent::meeting(meetingAt(loop.now() + 2min)), solidTheme);
    EXPECT_EQ(backend.grabs(), grabs);
}

TEST_F(ControllerTest, APreparedMenuTakesWhatIsBehindAgainWhenItShows)
{
    backend.setScreenPicture("DUMMY0", Image::blank(320, 180));
    OverlayTheme blur = theme();
    blur.vignette = 0;
    blur.tint = Color::clear();
    auto owner = std::make_shared<int>(1);
    controller->prepareMenu(OverlayContent::menu(Text("Menu")), blur, owner);
    // Read after preparing, so a picture taken then is not counted as the one for showing.
    int grabs = backend.grabs();
    ASSERT_TRUE(controller->showPreparedMenu());
    EXPECT_EQ(backend.grabs(), grabs + 1) << "the desktop of now, not of when the menu was drawn";
}

TEST_F(ControllerTest, PointerOriginIsThePointerOnTheNearestScreenFromItsTopLeft)
{
    struct Case {
        Point pointer;
        UnitPoint origin;
    };
    // The origin is the pointer's place as a share of its screen, held to 0 to 1. (160, 45) on 320
    // × 180 gives 0.5 and 0.25. The portrait screen starts at x = 320 and is 144 × 256, so 392 is
    // 72 in, or 0.5, and 256 is its full height.
    const Case cases[] = {
        {{0, 0}, {0, 0}},
        {{160, 45}, {0.5, 0.25}},
        {{320 + 72, 256}, {0.5, 1}},   // the portrait screen's bottom edge
        {{-50, 90}, {0, 0.5}},         // left of everything: the first screen, clamped
        {{900, 128}, {1, 0.5}},        // right of the portrait screen: it is nearest
    };
    for (const Case& c : cases) {
        backend.setPointer(c.pointer);
        auto origin = OverlayController::pointerOrigin(backend);
        ASSERT_TRUE(origin) << c.pointer.x << "," << c.pointer.y;
        EXPECT_DOUBLE_EQ(origin->x, c.origin.x) << c.pointer.x << "," << c.pointer.y;
        EXPECT_DOUBLE_EQ(origin->y, c.origin.y) << c.pointer.x << "," << c.pointer.y;
    }
    // With no screen there is nothing to measure against, so the result is empty rather than a
    // default point.
    backend.setScreens({});
    EXPECT_FALSE(OverlayController::pointerOrigin(backend));
}

// The portrait screen ends at 320 + 144 = 464, so a pointer at x = 700 is on no screen and the
// distance decides.
TEST_F(ControllerTest, TheMenuGoesToTheScreenNearestThePointer)
{
    backend.setPointer({700, 100}); // beyond the portrait screen's right edge
    controller->show(OverlayContent::menu(Text("Menu")), theme());
    ASSERT_EQ(controller->windows().size(), 1u);
    EXPECT_EQ(controller->windows()[0]->displayID, "DUMMY1");
}

TEST_F(ControllerTest, APanelRunsWithTheOverlayAtTheNormalLevelAndTheLevelsComeBack)
{
    showMeeting();
    loop.advance(1s);
    ASSERT_EQ(controller->windows().size(), 2u);
    std::vector<WindowLevel> during;
    bool ended = false;
    spawn([&]() -> Task<void> {
        // The levels are lowered before the inner task starts and put back when it has ended, so
        // they have to be read inside it.
        co_await controller->runAboveMenu([&]() -> Task<void> {
            for (auto& w : controller->windows())
                during.push_back(w->level());
            // Makes the lambda a coroutine; with no co_return or co_await in it, it would have no
            // task to return.
            co_return;
        });
        ended = true;
    });
    loop.runUntilIdle();
    ASSERT_TRUE(ended);
    EXPECT_EQ(during, (std::vector<WindowLevel>{WindowLevel::Normal, WindowLevel::Normal}));
    for (auto& w : controller->windows())
        EXPECT_EQ(w->level(), WindowLevel::ScreenSaver);
}
