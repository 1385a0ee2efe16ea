// The delegate over fake windows, a fake calendar source and the virtual loop.
#include "../calendar/FakeCalendarSource.h"
#include "../calendar/TestSupport.h"

#include "app/AppDelegate.h"
#include "app/DoubleTapHotkey.h"
#include "app/SwipeDownHotkey.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "menu/MenuNavigation.h"
#include "overlay/BehindWindow.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayWindow.h"
#include "overlay/RevealDriver.h"
#include "platform/FakeHttpClient.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/GestureThread.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/SessionLock.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "service/OnboardingFlow.h"
#include "themes/ThemeSharing.h"
#include "themes/services/OvraSignals.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Image.h"
#include "ui/StatusItem.h"
#include "ui/Window.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetData.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <set>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <thread>
#include <sys/stat.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// The visible frame equals the whole frame, as if no panel took any room, and the screen is
// primary. The tests use one screen at most, so the id doubles as its name.
Screen screen(std::string id, Rect frame)
{
    Screen s;
    s.id = id;
    s.name = id;
    s.frame = frame;
    s.visibleFrame = frame;
    s.primary = true;
    return s;
}

// Half an hour long unless told otherwise, a length several tests count on: a meeting started five
// minutes ago is still running. The calendar id is a bare word, so a test that loads its own
// calendar into the scheduler has to set the matching one.
Meeting meeting(std::string id, SystemTime start, Duration length = 30min)
{
    Meeting m;
    m.id = std::move(id);
    m.title = "Meeting " + m.id;
    m.start = start;
    m.end = start + length;
    m.calendarName = "Work";
    m.calendarID = "work";
    m.triggersOverlay = true;
    return m;
}

// Runs the delegate over fakes, one set per test. A test prepares the settings, accounts and
// optional services first, then calls make or launch, which hand them over; from there the loop
// moves the time and the fakes tell what happened. Calling launch again amounts to a restart of
// the application: the delegate is new, while settings, accounts and stores remain.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        static int counter = 0;
        folders::ensure(folders::config());
        // The counter gives each test of the process its own settings domain, and clearing it
        // removes what an earlier run left under the same name. The standard domain is shared, so
        // it is emptied as well.
        settings = std::make_unique<Settings>("app-delegate-test-" + std::to_string(++counter));
        settings->removePersistentDomain();
        Settings::standard().removePersistentDomain();
        tokens = std::make_unique<TokenStore>(secrets, folders::applicationSupport());
        accounts = std::make_unique<CalendarAuth>(*tokens, secrets, *settings);
        backend.setScreens({screen("DUMMY0", {0, 0, 320, 180})});
        source.accounts = false;
    }
    void TearDown() override
    {
        // The order matters: the delegate goes while the loop is still the main one, what its end
        // has queued then runs, and only after that is the loop withdrawn.
        delegate.reset();
        loop.runUntilIdle();
        MainLoop::setMain(nullptr);
    }

    AppDelegate& make()
    {
        AppDelegate::Services services;
        services.settings = settings.get();
        services.accounts = accounts.get();
        services.calendars = &source;
        services.backend = &backend;
        services.workspace = &workspace;
        services.lock = &lock;
        services.local = &local;
        // Asks the fixture at the time of the call, so localCalendar may change after the delegate
        // is made. swipesLive, wake and auth are copied instead, so a test has to set them before
        // make or launch.
        services.hasLocalCalendar = [this] { return localCalendar; };
        services.secrets = &secrets;
        services.swipesLive = swipesLive;
        services.wake = wake;
        services.auth = auth;
        services.overlayProviders = &OverlayProviders::stills();
        // The old delegate goes before the new one is built, so two never share the fakes at once.
        delegate.reset();
        delegate = std::make_unique<AppDelegate>(services);
        // Builds a menu with an empty view and counts it. A random theme is turned into midnight
        // here, which keeps the result the same from run to run.
        delegate->hooks.makeMenu = [this](bool onAppearance) {
            ++menus;
            std::string choice = settings->string("theme", "midnight");
            return AppDelegate::Menu{OverlayContent::menu(EmptyView()),
                                     OverlayTheme::named(choice == "random" ? "midnight" : choice),
                                     std::make_shared<MenuNavigation>(onAppearance, false, false)};
        };
        return *delegate;
    }
    AppDelegate& launch()
    {
        // Work that is ready runs at once, but what the delegate schedules for later still waits
        // for loop.advance.
        make().applicationDidFinishLaunching();
        loop.runUntilIdle();
        return *delegate;
    }
    // Set up, one account, the screen unlocked and a gesture source: a menu can be prepared.
    void everyMenuConditionHolds()
    {
        settings->removePersistentDomain();
        settings->set("onboardingDone", true);
        while (!accounts->accounts().empty())
            accounts->signOut(accounts->accounts().front());
        addAccount("ada@example.com");
        lock.set(false);
        swipesLive = [] { return true; };
    }
    void addAccount(std::string email)
    {
        Account account;
        account.email = std::move(email);
        accounts->store(account, "token", 3600);
    }

    // Members are destroyed from last to first: the loop, declared first, outlives the rest, and
    // the delegate, declared last, goes before the services it points to.
    VirtualLoop loop;
    FakeWindowBackend backend;
    ManualSessionLock lock;
    RecordingWorkspace workspace;
    NotificationCenter local;
    MemorySecretStore secrets;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> accounts;
    test::FakeCalendarSource source;
    bool localCalendar = false;
    // Sign-ins, where a test makes them possible.
    GoogleAuth* auth = nullptr;
    // Whether a touchpad gesture source is live; none: the delegate's own reader (none in tests).
    std::function<bool()> swipesLive;
    // Wake-ups and clock changes, where a test sends them.
    SystemSignal* wake = nullptr;
    // Menus built.
    int menus = 0;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

// Starts the application from several stored states and checks what opens by itself: setup, the
// menu or nothing. With no answer stored, the accounts decide: without one setup opens, with one
// the user counts as set up.
TEST_F(DelegateTest, LaunchOpensSetupTheMenuOrNothing)
{
    struct Case {
        const char* what;
        std::optional<bool> done;
        bool account;
        bool setup;
        int menus;
    } cases[] = {
        {"a first launch", std::nullopt, false, true, 0},
        {"set up, with an account", true, true, false, 0},
        {"set up, every account removed", true, false, false, 1},
        {"an existing user from before setup", std::nullopt, true, false, 0},
    };
    for (auto& c : cases) {
        settings->removePersistentDomain();
        for (auto& a : std::vector<Account>(accounts->accounts()))
            accounts->signOut(a);
        // An absent answer is a case of its own and not the same as false, so nothing is written
        // for it.
        if (c.done)
            settings->set("onboardingDone", *c.done);
        if (c.account)
            addAccount("ada@example.com");
        menus = 0;
        launch();
        EXPECT_EQ(delegate->overlay().isShowingOnboarding(), c.setup) << c.what;
        EXPECT_EQ(menus, c.menus) << c.what;
        // The registered defaults apply without being stored.
        EXPECT_EQ(settings->number("leadMinutes"), 1) << c.what;
        EXPECT_EQ(settings->string("theme"), "midnight") << c.what;
        // The default must not end up in the stored domain, or a later change of the default would
        // not reach this user.
        EXPECT_FALSE(settings->persistentDomain().contains("theme")) << c.what;
    }
}

// A stored false with no sound chosen becomes None. A stored true gives the default, theme; a
// sound already chosen wins over the switch; and a value that isn't a boolean is ignored.
TEST_F(DelegateTest, TheLegacySoundSwitchIsMigratedOnce)
{
    struct Case {
        nlohmann::json playSound;
        std::optional<std::string> sound;
        std::string expected;
    } cases[] = {{false, std::nullopt, "None"}, {true, std::nullopt, "theme"}, {false, "chime", "chime"}, {"no", std::nullopt, "theme"}};
    for (auto& c : cases) {
        settings->removePersistentDomain();
        settings->set("playSound", c.playSound);
        if (c.sound)
            settings->set("sound", *c.sound);
        launch();
        EXPECT_EQ(settings->string("sound"), c.expected) << c.playSound.dump();
    }
}

// The flag localCalendarsOffered is what separates a first launch from one after the user removed
// the account: once it is set, a launch with no accounts leaves the list empty.
TEST_F(DelegateTest, LocalCalendarsAreConnectedByDefaultOnceAndARemovedOneStaysRemoved)
{
    localCalendar = true;
    launch();
    ASSERT_EQ(accounts->accounts().size(), 1u);
    EXPECT_EQ(accounts->accounts()[0].id(), std::string("mac:") + Account::localCalendarsLabel);
    EXPECT_TRUE(settings->boolean("localCalendarsOffered"));

    accounts->signOut(accounts->accounts()[0]);
    launch();
    EXPECT_TRUE(accounts->accounts().empty());

    // Not without a calendar in the folder, and not beside another account.
    settings->removePersistentDomain();
    localCalendar = false;
    launch();
    EXPECT_TRUE(accounts->accounts().empty());
    // With nothing to connect the flag stays unset, so the offer isn't used up by a launch that
    // found no calendar.
    EXPECT_FALSE(settings->contains("localCalendarsOffered"));
    localCalendar = true;
    addAccount("ada@example.com");
    launch();
    EXPECT_EQ(accounts->accounts().size(), 1u);
}

// Saving into a locked keyring would hold the launch on the unlock prompt: the local calendars are
// connected at once with the account list in memory, and it is saved once the user unlocks the
// keyring, beside whatever the keyring turns out to hold.
TEST_F(DelegateTest, ALockedKeyringConnectsTheLocalCalendarsAtOnceAndSavesThemOnTheUnlock)
{
    localCalendar = true;
    secrets.setLocked(true);
    launch();
    ASSERT_EQ(accounts->accounts().size(), 1u) << "connected at once";
    EXPECT_EQ(accounts->accounts()[0].id(), std::string("mac:") + Account::localCalendarsLabel);
    // The flag follows the saving, not the connecting. Set now, it would mark the offer as made
    // although nothing had been stored.
    EXPECT_FALSE(settings->contains("localCalendarsOffered"));
    EXPECT_EQ(secrets.size(), 0u) << "nothing was written while locked";
    EXPECT_TRUE(delegate->overlay().isShowingOnboarding());

    // Three retry periods pass with the keyring locked, to see that the retries themselves write
    // nothing.
    loop.advance(std::chrono::seconds(int(AppDelegate::keyringRetrySeconds) * 3));
    EXPECT_EQ(secrets.size(), 0u);
    // What the keyring holds once open (an account list the launch couldn't read) is kept.
    Account ada;
    ada.email = "ada@example.com";
    ada.refreshToken = "ada-token";
    // An account list and its token are put into the stores behind the running delegate's back, so
    // the save after the unlock has to merge with them instead of overwriting them.
    tokens->set(nlohmann::json::array({ada.toJSON()}).dump(), "accounts.json");
    secrets.write(CalendarAuth::tokenService, ada.id(), "", ada.refreshToken);
    secrets.setLocked(false);
    loop.advance(std::chrono::seconds(int(AppDelegate::keyringRetrySeconds) + 1));
    EXPECT_TRUE(settings->boolean("localCalendarsOffered"));
    ASSERT_EQ(accounts->accounts().size(), 2u);
    // A second CalendarAuth over the same stores sees what was really written, not what the first
    // one holds in memory.
    CalendarAuth reloaded(*tokens, secrets, *settings);
    ASSERT_EQ(reloaded.accounts().size(), 2u) << "saved";
    EXPECT_EQ(reloaded.accounts()[0].id(), std::string("mac:") + Account::localCalendarsLabel);
    EXPECT_EQ(reloaded.accounts()[1].refreshToken, "ada-token");
    size_t timers = loop.pendingTimers();
    loop.advance(std::chrono::seconds(int(AppDelegate::keyringRetrySeconds) + 1));
    EXPECT_LE(loop.pendingTimers(), timers) << "no more looks at the keyring";
}

// With nothing connected, setup's button connects the calendars on this computer without waiting
// on a keyring that would first ask to be unlocked or made.
TEST_F(DelegateTest, WithNothingConnectedSetupConnectsTheLocalCalendarsWithoutTheKeyring)
{
    FakeHttpClient http([](const HttpRequest&) -> HttpResponse { throw std::runtime_error("No network in this test."); });
    GoogleAuth google(*accounts, http, workspace, *settings);
    auth = &google;
    struct Case {
        const char* what;
        bool calendarInFolder;
        bool removedBefore;
    } cases[] = {
        {"no calendar in the folder", false, false},
        {"removed at an earlier launch", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings->removePersistentDomain();
        for (auto& a : std::vector<Account>(accounts->accounts()))
            accounts->signOut(a);
        tokens->remove("accounts.json");
        // With the flag set, the launch leaves the calendar in the folder alone, and the user has
        // to connect it with setup's button.
        if (c.removedBefore)
            settings->set("localCalendarsOffered", true);
        localCalendar = c.calendarInFolder;
        secrets.setLocked(true);
        launch();
        ASSERT_TRUE(delegate->overlay().isShowingOnboarding());
        EXPECT_TRUE(accounts->accounts().empty());
        delegate->onboarding().setStep(OnboardingFlow::Step::signIn);

        delegate->onboarding().onSignIn(CalendarProvider::Apple);
        ASSERT_TRUE(loop.runUntil([&] { return !accounts->accounts().empty(); }));
        EXPECT_EQ(accounts->accounts()[0].id(), std::string("mac:") + Account::localCalendarsLabel);
        EXPECT_EQ(secrets.size(), 0u) << "nothing was written while locked";
        loop.advance(1s);
        EXPECT_EQ(delegate->onboarding().step(), OnboardingFlow::Step::calendars);

        // A launch while the keyring is still locked finds them at once, from a private file.
        std::string plain = folders::applicationSupport() + "/accounts.json";
        ASSERT_TRUE(files::exists(plain));
        // Masked with all permission bits and compared for equality, so any right for group or
        // others fails the test, as would a missing one for the owner.
        EXPECT_EQ(std::filesystem::status(plain).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        {
            CalendarAuth relaunched(*tokens, secrets, *settings);
            ASSERT_EQ(relaunched.accounts().size(), 1u);
            EXPECT_TRUE(relaunched.hasUnsaved());
        }
        EXPECT_EQ(secrets.size(), 0u);

        secrets.setLocked(false);
        loop.advance(std::chrono::seconds(int(AppDelegate::keyringRetrySeconds) + 1));
        CalendarAuth reloaded(*tokens, secrets, *settings);
        EXPECT_EQ(reloaded.accounts().size(), 1u) << "saved once the keyring opened";
        EXPECT_FALSE(files::exists(plain)) << "the file goes once the keyring holds the list";
        // The delegate holds a pointer to google, a local of this test, so it has to go before the
        // test body ends; here it also closes the round.
        delegate.reset();
        secrets.setLocked(false);
    }
}

// The return value of due says whether the meeting was put on screen. One that starts later than
// the one showing is, with the earlier one beside it while that still runs; one with the same
// start is refused.
TEST_F(DelegateTest, ADueMeetingShowsBesideAnEarlierOneStillRunningAndReplacesSetup)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    launch();
    SystemTime ten = loop.now() + 1h;
    loop.advanceTo(ten);
    Meeting first = meeting("ten", ten);
    ASSERT_TRUE(delegate->due(first));
    EXPECT_FALSE(delegate->due(meeting("same-start", ten)));

    // The first meeting ends 30 minutes after ten, so a minute before that it is still running and
    // comes along as the previous one.
    loop.advanceTo(ten + 29min);
    ASSERT_TRUE(delegate->due(meeting("half-past", ten + 30min)));
    auto* shown = std::get_if<OverlayContent::MeetingShown>(&delegate->overlay().showing()->content.value);
    ASSERT_TRUE(shown && shown->previous);
    EXPECT_EQ(shown->meeting.id, "half-past");
    EXPECT_EQ(shown->previous->id, "ten");

    // An earlier meeting that has ended is dropped.
    Meeting ended = meeting("short", ten + 2h, 10min);
    loop.advanceTo(ten + 2h);
    ASSERT_TRUE(delegate->due(ended));
    // The short meeting ended nine minutes ago (2 h 10 min against 2 h 19 min), so it no longer
    // appears as the previous one.
    loop.advanceTo(ten + 2h + 19min);
    ASSERT_TRUE(delegate->due(meeting("later", ten + 2h + 20min)));
    shown = std::get_if<OverlayContent::MeetingShown>(&delegate->overlay().showing()->content.value);
    EXPECT_FALSE(shown->previous);

    backend.setScreens({});
    EXPECT_FALSE(delegate->due(meeting("nowhere", ten + 3h)));
}

// Calendars connected from the menu while a meeting came due: the meeting stays on screen and the
// set-up card follows it, naming the account as shown.
TEST_F(DelegateTest, TheSetUpCardWaitsUntilAShowingMeetingCloses)
{
    settings->set("onboardingDone", true);
    FakeHttpClient http([](const HttpRequest&) -> HttpResponse { throw std::runtime_error("No network in this test."); });
    GoogleAuth google(*accounts, http, workspace, *settings);
    auth = &google;
    launch();
    ASSERT_TRUE(delegate->due(meeting("due", loop.now() + 1min)));
    bool finished = false;
    spawn([&]() -> Task<void> {
        co_await delegate->signIn(CalendarProvider::Apple);
        finished = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return finished; }));
    auto* shown = std::get_if<OverlayContent::MeetingShown>(&delegate->overlay().showing()->content.value);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->meeting.id, "due");

    delegate->overlay().hide(true, 0.2, true);
    loop.advance(1s);
    ASSERT_TRUE(delegate->overlay().showing());
    auto* welcome = std::get_if<OverlayContent::Welcome>(&delegate->overlay().showing()->content.value);
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->email, "Calendars on this computer");
    // google and http are locals and go before TearDown runs, so the delegate that uses them is
    // ended here first.
    delegate.reset();
}

// A sign-in started from Settings that fails brings the menu back on Settings, with the keyboard,
// even when the window manager moves the keyboard after the sign-in window goes.
TEST_F(DelegateTest, AFailedSignInReturnsToSettingsWithTheKeyboard)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    FakeHttpClient http([](const HttpRequest&) -> HttpResponse { throw std::runtime_error("No network in this test."); });
    GoogleAuth google(*accounts, http, workspace, *settings);
    auth = &google;
    make();
    std::shared_ptr<MenuNavigation> nav;
    // The init capture copies the fixture's hook before this one replaces it, so menus are still
    // counted while the navigation of the newest menu is kept for the checks.
    delegate->hooks.makeMenu = [&, make = delegate->hooks.makeMenu](bool onAppearance) {
        AppDelegate::Menu menu = make(onAppearance);
        nav = menu.nav;
        return menu;
    };
    delegate->applicationDidFinishLaunching();
    loop.runUntilIdle();
    delegate->toggleMenu();
    loop.advance(1s);
    ASSERT_TRUE(delegate->overlay().isShowingMenu());
    ASSERT_TRUE(nav);
    nav->setShowingSettings(true);

    bool finished = false;
    spawn([&]() -> Task<void> {
        // With no network the Google sign-in throws. The failure is caught here so that finished
        // is set either way.
        try {
            co_await delegate->signIn(CalendarProvider::Google);
        } catch (...) {
        }
        finished = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return finished; }));
    // The keyboard is moved away only after the sign-in is over, and the second that follows gives
    // the menu time to take it back.
    backend.focusElsewhere();
    loop.advance(1s);
    ASSERT_TRUE(delegate->overlay().isShowingMenu());
    EXPECT_TRUE(nav->showingSettings()) << "back on Settings, not home";
    EXPECT_TRUE(accounts->signInError()) << "the failure is said";
    ASSERT_FALSE(delegate->overlay().windows().empty());
    EXPECT_TRUE(delegate->overlay().windows().front()->window().native().isKey()) << "the menu has the keyboard";
    delegate.reset();
}

// The widgets follow the scheduler's meetings from launch on.
TEST_F(DelegateTest, WidgetsHearTheSchedulersMeetings)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    source.accounts = true;
    source.next.meetings = {meeting("soon", loop.now() + 30min)};
    launch();
    // A fetch being counted doesn't mean its result was handed on, so the loop runs on until idle
    // before the widgets' data is read.
    ASSERT_TRUE(loop.runUntil([&] { return source.fetches > 0; }));
    loop.runUntilIdle();
    // The shared data belongs to the whole process, so exactly one meeting also rules out
    // leftovers from another test.
    const auto& today = WidgetData::shared().today();
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].id, "soon");
}

TEST_F(DelegateTest, SetupComesBackAfterTheMeetingThatInterruptedIt)
{
    launch();
    ASSERT_TRUE(delegate->overlay().isShowingOnboarding());
    ASSERT_TRUE(delegate->due(meeting("m", loop.now() + 1min)));
    EXPECT_FALSE(delegate->overlay().isShowingOnboarding());
    delegate->overlay().hide(true, 0.2, true);
    // Setup has to come back later than 300 ms and no later than 800 ms after the hide.
    loop.advance(300ms);
    EXPECT_FALSE(delegate->overlay().isShowingOnboarding());
    loop.advance(500ms);
    EXPECT_TRUE(delegate->overlay().isShowingOnboarding());
}

TEST_F(DelegateTest, SnoozesLastTheClampedSettingAndTheTestMeetingIsNeverSnoozed)
{
    settings->set("onboardingDone", true);
    source.accounts = true;
    // Two days long, so that the meeting is still running after the longest snooze of 1440 minutes
    // and can come due again.
    SystemTime start = loop.now() + 30s;
    Meeting m = test::meeting("long", start, 48h);
    source.next.calendars = {test::calendar("work", true, true)};
    source.next.meetings = {m};
    launch();
    // The setting is held between 1 and 1440 minutes and cut to whole ones: 0 and -5 give 60 s,
    // 2.5 gives 120 s, 1e12 gives a day, and text counts as one minute.
    struct Case {
        nlohmann::json minutes;
        Duration expected;
    } cases[] = {{10, 600s}, {0, 60s}, {-5, 60s}, {"ten", 60s}, {1e12, 1440min}, {2.5, 120s}};
    for (auto& c : cases) {
        settings->set("snoozeMinutes", c.minutes);
        delegate->snoozed(m);
        auto next = delegate->scheduler().nextDueMoment(loop.now());
        ASSERT_TRUE(next) << c.minutes.dump();
        EXPECT_EQ(*next, loop.now() + c.expected) << c.minutes.dump();
    }
    // Snoozing the test meeting has to leave the schedule as it is: the last snooze above, from
    // 2.5 minutes, still sets the next due moment.
    auto before = delegate->scheduler().nextDueMoment(loop.now());
    delegate->snoozed(AppDelegate::testMeeting(loop.now()));
    EXPECT_EQ(delegate->scheduler().nextDueMoment(loop.now()), before);
}

// The test meeting of a preview gives way to a real meeting that starts later than it, and another
// preview replaces it, but a preview doesn't replace a real meeting.
TEST_F(DelegateTest, ThePreviewNeverCoversARealMeeting)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    launch();
    delegate->previewTheme("dusk");
    ASSERT_TRUE(delegate->overlay().meeting());
    EXPECT_EQ(delegate->overlay().meeting()->id, "test");
    delegate->previewTheme("midnight");  // replaces a test meeting
    EXPECT_EQ(delegate->overlay().showing()->theme.id, "midnight");
    EXPECT_FALSE(delegate->due(meeting("real", loop.now() + 1min)));  // the test meeting starts no later
    ASSERT_TRUE(delegate->due(meeting("real", loop.now() + 2min)));
    delegate->previewTheme("dusk");
    EXPECT_EQ(delegate->overlay().meeting()->id, "real");
    // A close-menu request leaves a meeting on screen.
    local.post(OvraSignals::closeOverlay);
    loop.runUntilIdle();
    EXPECT_FALSE(delegate->overlay().windows().empty());
}

// What the tray shows for a meeting starting `startIn` from now (none without), paused for `pausedFor`.
struct TrayCase {
    const char* what;
    // Both times are offsets, so that the tables can be written without knowing the moment they
    // apply to. A negative one lies in the past: a meeting already started, or a pause that is
    // over.
    std::optional<Duration> startIn;
    std::optional<Duration> pausedFor;
    std::string reads;

    std::pair<std::optional<SystemTime>, std::optional<Meeting>> at(SystemTime now) const
    {
        std::optional<SystemTime> paused;
        if (pausedFor)
            paused = now + *pausedFor;
        std::optional<Meeting> next;
        if (startIn)
            next = meeting("m", now + *startIn);
        return {paused, next};
    }
};

// Minutes are rounded up, so 30 s reads as 1m, and 60 min is the last to show a number: one second
// more gives an empty title. A running meeting reads as now, a pause still on hides the title, and
// one that has ended has no effect.
TEST_F(DelegateTest, TheStatusTitleCountsMinutesUpToAnHour)
{
    SystemTime now = loop.now();
    TrayCase cases[] = {
        {"in 30 s", 30s, {}, " 1m"},
        {"in exactly 60 min", 60min, {}, " 60m"},
        {"in 60 min and 1 s", 60min + 1s, {}, ""},
        {"started 5 min ago", -5min, {}, " now"},
        {"no meeting", {}, {}, ""},
        {"paused", 10min, 1h, ""},
        {"a pause that ended", 10min, -1s, " 10m"},
    };
    for (auto& c : cases) {
        auto [paused, next] = c.at(now);
        EXPECT_EQ(AppDelegate::statusTitle(paused, next, now), c.reads) << c.what;
    }
}

// The tray wakes only when its text can change, and never shows a stale one: from each moment, what
// it reads stays the same until the moment it is told to look again.
TEST_F(DelegateTest, TheTrayLooksAgainExactlyWhenItsTextCanChange)
{
    SystemTime start = loop.now();
    // Starting in 90 minutes and lasting 30, the meeting takes the tray from too far off through
    // the countdown and the running meeting to its end.
    std::optional<Meeting> next = meeting("m", start + 90min);
    // Title and detail are joined, so a change in either counts. A meeting that is over is passed
    // as none, which is the change expected at its end.
    auto reads = [&](SystemTime at) {
        auto shown = next && next->end > at ? next : std::nullopt;
        return AppDelegate::statusTitle({}, shown, at) + "|" + AppDelegate::statusDetail({}, shown, at);
    };
    // Many starting points lead to the same moment, and the set keeps it once. One moment an hour
    // before, 59 steps from 60m down to 1m, the start and the end come to 62.
    std::set<SystemTime> moments;
    // Steps of 37 s don't line up with the minute, so the moments asked from fall on many
    // different seconds.
    for (SystemTime now = start; now < next->end; now += 37s) {
        auto at = AppDelegate::statusChangesAt({}, next, now);
        ASSERT_TRUE(at);
        ASSERT_GT(*at, now);
        moments.insert(*at);
        for (SystemTime t = now; t < *at; t += 10s)
            ASSERT_EQ(reads(t), reads(now)) << "stale at " << (t - start).count();
        EXPECT_NE(reads(*at), reads(now)) << "a needless wake-up";
    }
    // An hour before, each minute of the last hour, and the end: no more.
    EXPECT_LE(moments.size(), 62u);
    EXPECT_FALSE(AppDelegate::statusChangesAt(start + 1h, next, start)) << "paused: the pause's end updates it";
    EXPECT_FALSE(AppDelegate::statusChangesAt({}, std::nullopt, start));
}

// Checks the sentence for each case, then the status item itself: tooltip, entries, and what
// choosing them does. The expected clock times come from DateFormats::time, so they follow its
// format.
TEST_F(DelegateTest, TheTraySaysWhatComesNextAndOffersQuit)
{
    SystemTime now = loop.now();
    TrayCase cases[] = {
        {"in 30 s", 30s, {}, "Meeting m in 1 minute"},
        {"in 5 min", 5min, {}, "Meeting m in 5 minutes"},
        {"started 5 min ago", -5min, {}, "Meeting m is happening now"},
        {"later", 3h, {}, "Meeting m at " + DateFormats::time(now + 3h)},
        {"tomorrow", 26h, {}, "Meeting m, Tomorrow at " + DateFormats::time(now + 26h)},
        {"no meeting", {}, {}, "No meetings coming up"},
        {"paused", 10min, 1h, "Meetings paused until " + DateFormats::time(now + 1h)},
    };
    for (auto& c : cases) {
        auto [paused, next] = c.at(now);
        EXPECT_EQ(AppDelegate::statusDetail(paused, next, now), c.reads) << c.what;
    }

    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    launch();
    ASSERT_TRUE(delegate->statusItem());
    delegate->updateStatusTitle();
    StatusItem& item = *delegate->statusItem();
    EXPECT_EQ(item.toolTip(), "Ovra\nNo meetings coming up");
    EXPECT_EQ(item.menuEntries(), (std::vector<std::string>{"No meetings coming up", "", "Open Ovra", "", "Quit Ovra"}));
    EXPECT_FALSE(item.choose("No meetings coming up")) << "the line about what comes next is no command";
    EXPECT_FALSE(delegate->overlay().isShowingMenu());
    EXPECT_TRUE(item.choose("Open Ovra"));
    loop.runUntilIdle();
    EXPECT_TRUE(delegate->overlay().isShowingMenu()) << "Open Ovra opens the menu";
    bool chosen = false;
    // Quit is tried in a running loop, so a broken one would leave the test waiting for good. The
    // timer ends the loop after an hour of virtual time with status 7, which the check below tells
    // from the 0 of a proper quit.
    Timer giveUp = loop.after(1h, [&] { loop.quit(7); });
    loop.post([&] { chosen = item.choose("Quit Ovra"); });
    EXPECT_EQ(loop.run(), 0) << "Quit ends the loop with status 0";
    EXPECT_TRUE(chosen);
}

TEST_F(DelegateTest, OpenedFilesAndLinksAreReadSafelyAndInOrder)
{
    launch();
    // One list for all three hooks, so the order across offers, failures and pairings is checked
    // as well as their content.
    std::vector<std::string> events;
    delegate->hooks.offerImport = [&](const std::string& name, const std::string&) { events.push_back("offer " + name); };
    delegate->hooks.importFailed = [&](const std::string& message) { events.push_back("failed " + message); };
    delegate->hooks.approvePairing = [&](const std::string& link) { events.push_back("pair " + link); };

    std::string folder = folders::applicationSupport() + "/opened";
    files::makeFolders(folder);
    std::string themeFile = folder + "/Dawn Theme.ovratheme";
    // The name inside the data is Dawn while the file is called Dawn Theme. The offer has to carry
    // the one inside.
    files::writeAtomically(themeFile, *ThemeSharing::fileData("Dawn", ThemeStyle{}));
    // A plain open for reading blocks on a pipe that has no writer, so the pipe must be turned
    // down without waiting; otherwise the test would hang.
    std::string fifo = folder + "/pipe.ovratheme";
    ::mkfifo(fifo.c_str(), 0600);
    std::string huge = folder + "/huge.ovratheme";
    // Ten bytes over the limit, filled with spaces: the size has to be given as the reason, with a
    // message of its own, not the unreadable content.
    files::writeAtomically(huge, std::string(ThemeSharing::maxFileBytes + 10, ' '));

    // Seven things are opened in one call, and seven events are expected in the same order. The
    // file link has its space escaped as %20 and has to be decoded; the web link at the end is no
    // theme and fails like a missing file.
    delegate->open({"ovra://pair?id=42", "file://" + folder + "/Dawn%20Theme.ovratheme", *ThemeSharing::link("Dusk", ThemeStyle{}),
                    fifo, huge, "/no/such/file.ovratheme", "https://example.com/x"});
    std::string unreadable = ThemeSharing::message(ThemeSharing::Failure::Unreadable);
    EXPECT_EQ(events, (std::vector<std::string>{"pair ovra://pair?id=42", "offer Dawn", "offer Dusk", "failed " + unreadable,
                                                "failed " + ThemeSharing::message(ThemeSharing::Failure::TooBig),
                                                "failed " + unreadable, "failed " + unreadable}));
}

TEST_F(DelegateTest, TheSetupPageTestsTheOverlayPostponesAndFinishes)
{
    launch();
    // Trying the overlay puts setup aside without ending it, so closing the test meeting brings
    // setup back.
    delegate->onboarding().onTryIt();
    ASSERT_TRUE(delegate->overlay().meeting());
    EXPECT_EQ(delegate->overlay().meeting()->id, "test");
    EXPECT_TRUE(delegate->onboardingAside());
    delegate->overlay().hide(true, 0.2, true);
    loop.advance(1s);
    ASSERT_TRUE(delegate->overlay().isShowingOnboarding());

    // Finishing later is remembered by the delegate: the toggle then opens the menu, until a
    // resumeSetup notice brings setup back.
    delegate->onboarding().onFinishLater();
    EXPECT_TRUE(delegate->onboardingPostponed());
    loop.advance(1s);
    EXPECT_TRUE(delegate->overlay().windows().empty());
    delegate->toggleMenu();  // postponed: the menu, not the setup
    EXPECT_EQ(menus, 1);
    EXPECT_FALSE(delegate->overlay().isShowingOnboarding());

    local.post(OnboardingFlow::resumeSetup);
    loop.runUntilIdle();
    ASSERT_TRUE(delegate->overlay().isShowingOnboarding());
    delegate->onboarding().go(OnboardingFlow::Step::theme);
    // Finishing has to store the answer and drop the remembered step together. A step left behind
    // would belong to a setup that is already done.
    delegate->finishSetup();
    EXPECT_TRUE(settings->boolean("onboardingDone"));
    EXPECT_FALSE(settings->contains("onboardingStep"));
    loop.advance(1s);
    EXPECT_TRUE(delegate->overlay().windows().empty());
}

// Done on setup: the screen goes, and the menu a swipe opens is built a second later, not before.
TEST_F(DelegateTest, DoneOnSetupBuildsTheMenuASecondLater)
{
    everyMenuConditionHolds();
    // Overrides one part of everyMenuConditionHolds, so that setup alone stands in the way of a
    // prepared menu.
    settings->set("onboardingDone", false);
    settings->set("onboardingStep", "done");
    launch();
    ASSERT_TRUE(delegate->overlay().isShowingOnboarding());
    // Three seconds is when a launch would otherwise prepare the menu, so the check that follows
    // shows setup holding it back.
    loop.advance(3s);
    int before = menus;
    EXPECT_FALSE(delegate->overlay().hasCurrentPreparedMenu()) << "no menu while setup shows";
    // What the done step's button does.
    settings->set("onboardingDone", true);
    settings->remove("onboardingStep");
    delegate->onboarding().onFinish();
    loop.advance(900ms);
    EXPECT_EQ(menus, before) << "built before the second was up";
    loop.advance(200ms);
    EXPECT_EQ(menus, before + 1);
    EXPECT_TRUE(delegate->overlay().hasCurrentPreparedMenu());
    EXPECT_TRUE(delegate->overlay().windows().empty());
}

// Takes the sign-in through success, cancel and refusal. In each the menu gives way to the sign-in
// window and comes back afterwards; a cancel leaves no error, while a refusal keeps the server's
// words.
TEST_F(DelegateTest, ABrowserSignInFromTheMenuShowsTheSignInWindowAndReturnsToTheMenu)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    launch();
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::optional<std::string> error;
    } cases[] = {
        {"success", [] {}, std::nullopt},
        {"cancelled", [] { throw AuthCancelled(); }, std::nullopt},
        {"refused", [] { throw std::runtime_error("The server said no."); }, "The server said no."},
    };
    for (auto& c : cases) {
        delegate->overlay().show(OverlayContent::menu(EmptyView()));
        menus = 0;
        bool visibleDuring = false, finished = false;
        auto fail = c.fail;
        AppDelegate* d = delegate.get();
        spawn([&, fail, d]() -> Task<void> {
            try {
                // A coroutine lambda reads its captures through the closure object, so signIn is a
                // named local that lives across the co_await below.
                auto signIn = [&, fail, d]() -> Task<void> {
                    // The wait makes the sign-in last, so there is a moment at which the windows
                    // can be looked at before it succeeds or fails.
                    co_await sleepFor(2s);
                    visibleDuring = d->isSignInWindowVisible() && d->overlay().windows().empty();
                    fail();
                };
                co_await d->withVisibleSignIn(signIn);
            } catch (...) {
            }
            finished = true;
        });
        loop.runUntil([&] { return finished; });
        EXPECT_TRUE(visibleDuring) << c.what;
        EXPECT_FALSE(delegate->isSignInWindowVisible()) << c.what;
        EXPECT_TRUE(delegate->overlay().isShowingMenu()) << c.what;
        EXPECT_EQ(accounts->signInError(), c.error) << c.what;
    }
    // Closing the window cancels (without a running sign-in it just goes away).
    delegate->bringUpSignInWindow();
    EXPECT_TRUE(delegate->isSignInWindowVisible());
    delegate->cancelSignIn();
    EXPECT_FALSE(delegate->isSignInWindowVisible());
}

// Three fingers over a meeting's window move it (the window's own gestures, through the blocker and
// the gesture thread) and, far enough, send it away; a swipe down with nothing on screen asks for
// the menu, and doesn't while a meeting shows.
TEST_F(DelegateTest, ThreeFingerSwipesReachTheOverlayAndTheSwipeDown)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    launch();
    EXPECT_FALSE(delegate->swipesReadable()) << "tests read no touchpads";
    SystemTime ten = loop.now() + 1h;
    loop.advanceTo(ten);
    ASSERT_TRUE(delegate->due(meeting("ten", ten)));
    FakeWindow* shown = nullptr;
    for (auto* w : backend.windows())
        if (w->isVisible() && w->frame().width == 320)
            shown = w;
    ASSERT_TRUE(shown);
    // The gesture thread answers in real time; virtual time moves slowly meanwhile.
    auto until = [&](const std::function<bool()>& done) {
        // At most 300 rounds, which is 3 s of virtual and at least 1.5 s of real time. Running out
        // of them returns the last state of done instead of hanging.
        for (int i = 0; i < 300 && !done(); ++i) {
            loop.advance(10ms);
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    until([&] { return shown->alpha() == 1; });

    auto swipe = [&](WindowEvent::Phase phase, double dy, double t) {
        WindowEvent e{WindowEvent::Type::Swipe};
        e.position = {100, 100};
        e.phase = phase;
        e.fingers = 3;
        e.translation = {0, dy};
        e.timestamp = t;
        shown->send(e);
    };
    // Half the closing travel: the overlay follows to half.
    swipe(WindowEvent::Phase::Began, -300, 1.0);
    // 300 points of translation are half the travel, so the alpha has to come down from 1 to about
    // 0.5. The small band allows for where the movement stands when it is read.
    swipe(WindowEvent::Phase::Changed, -300, 1.1);
    ASSERT_TRUE(until([&] { return std::abs(shown->alpha() - 0.5) < 0.05; }))
        << "alpha " << shown->alpha();
    // Let go slowly past 0.3 of it: the meeting goes.
    swipe(WindowEvent::Phase::Ended, 0, 1.2);
    EXPECT_TRUE(until([&] { return !delegate->overlay().showing(); }));

    auto swipeDown = [&] {
        // The events are handed over on the gesture thread. Waiting for the promise keeps the
        // captured locals alive until the task is through, and the rounds afterwards let the main
        // loop answer what was sent to it.
        std::promise<void> done;
        GestureThread::shared().post([&] {
            auto& hotkey = delegate->swipeDown();
            hotkey.handle({SwipeEvent::Phase::Began, SwipeEvent::Motion::Vertical, 0.02, 5.0});
            hotkey.handle({SwipeEvent::Phase::Changed, SwipeEvent::Motion::Vertical, 0.05, 5.01});
            done.set_value();
        });
        done.get_future().wait();
        for (int i = 0; i < 30; ++i) {
            loop.advance(10ms);
            std::this_thread::sleep_for(5ms);
        }
    };
    int before = menus;
    ASSERT_TRUE(delegate->due(meeting("eleven", loop.now() + 1min)));
    swipeDown();
    EXPECT_EQ(menus, before) << "a meeting shows: the swipe does nothing";
    delegate->overlay().hide(false, 0, true);
    until([&] { return !delegate->overlay().showing(); });
    swipeDown();
    EXPECT_EQ(menus, before + 1) << "nothing on screen: the menu is asked for";
}

// The prepared menu is built 3 s after launch, only while a swipe could ask for it, and rebuilt
// only when the one there is from another theme.
TEST_F(DelegateTest, TheMenuIsPreparedOnlyWhileASwipeCouldOpenIt)
{
    // before changes settings or services ahead of the launch that reads them, while after acts on
    // the running delegate. Putting setup off makes a prepared menu possible; merely hiding it
    // doesn't.
    struct Case {
        const char* what;
        std::function<void()> before;  // before launch
        std::function<void()> after;   // after launch
        bool prepared;
    } cases[] = {
        {"every condition holds", [] {}, [] {}, true},
        {"swipe down is off", [&] { settings->set("swipeDownOpens", false); }, [] {}, false},
        {"no gesture source", [&] { swipesLive = [] { return false; }; }, [] {}, false},
        {"no account", [&] { accounts->signOut(accounts->accounts().front()); },
         [&] { delegate->overlay().hide(false, 0, true); }, false},
        {"a meeting shows", [] {}, [&] { ASSERT_TRUE(delegate->due(meeting("m", loop.now() + 1min))); }, false},
        {"setup not done", [&] { settings->set("onboardingDone", false); }, [&] { delegate->overlay().hide(false, 0, true); }, false},
        {"setup put off", [&] { settings->set("onboardingDone", false); }, [&] { delegate->onboarding().onFinishLater(); }, true},
        {"the screen is locked", [&] { lock.set(true); }, [] {}, false},
    };
    for (auto& c : cases) {
        everyMenuConditionHolds();
        c.before();
        launch();
        c.after();
        // Counted from here, because a launch without an account opens a menu of its own.
        menus = 0;
        loop.advance(2s);
        EXPECT_EQ(menus, 0) << c.what << ": not before 3 s";
        loop.advance(1500ms);
        EXPECT_EQ(menus, c.prepared ? 1 : 0) << c.what;
        if (c.prepared)
            EXPECT_TRUE(delegate->overlay().prepared()) << c.what;
        loop.advance(30s);
        EXPECT_EQ(menus, c.prepared ? 1 : 0) << c.what << ": a current prepared menu is kept";
    }

    // The theme decides when the one there is current.
    struct ThemeCase {
        const char* from;
        const char* to;
        int builds;  // in the 10 s after the change
    } themes[] = {
        {"midnight", "midnight", 0},
        {"midnight", "daylight", 1},
        {"random", "random", 0},
    };
    // The last case above left the screen locked, which would keep a menu from being prepared.
    lock.set(false);
    for (auto& t : themes) {
        settings->removePersistentDomain();
        settings->set("onboardingDone", true);
        settings->set("theme", std::string(t.from));
        Settings::standard().set("theme", std::string(t.from));
        launch();
        loop.advance(4s);
        ASSERT_TRUE(delegate->overlay().prepared()) << t.from;
        menus = 0;
        settings->set("theme", std::string(t.to));
        Settings::standard().set("theme", std::string(t.to));
        loop.advance(10s);
        EXPECT_EQ(menus, t.builds) << t.from << " → " << t.to;
        loop.advance(10min);
        EXPECT_EQ(menus, t.builds) << t.from << " → " << t.to << ": then kept";
    }
    Settings::standard().removePersistentDomain();
}

// After launch the prepared menu is looked at only when something it depends on changes: each change
// below makes one within moments where none could be made, and while nothing changes nothing is
// built.
TEST_F(DelegateTest, ThePreparedMenuFollowsTheChangesOfWhatItDependsOn)
{
    // Each case starts with one thing in the way, so the menu built after change can be put down
    // to that change.
    struct Case {
        const char* what;
        std::function<void()> before;  // before launch
        std::function<void()> after;   // after launch: no menu can be prepared
        std::function<void()> change;  // now one can
    } cases[] = {
        {"the screen is unlocked", [&] { lock.set(true); }, [] {}, [&] { lock.set(false); }},
        {"swipe down is turned on", [&] { settings->set("swipeDownOpens", false); }, [] {},
         [&] { settings->set("swipeDownOpens", true); }},
        {"an account is connected", [&] { accounts->signOut(accounts->accounts().front()); },
         [&] {
             // Without an account the menu opens at launch; closed, it would be kept as the prepared one.
             delegate->overlay().hide(false, 0, true);
             delegate->overlay().discardPreparedMenu();
         },
         [&] { addAccount("grace@example.com"); }},
        {"the meeting's overlay closes", [] {}, [&] { ASSERT_TRUE(delegate->due(meeting("m", loop.now() + 1min))); },
         [&] { delegate->overlay().hide(false, 0, true); }},
    };
    for (auto& c : cases) {
        everyMenuConditionHolds();
        c.before();
        launch();
        c.after();
        menus = 0;
        loop.advance(30s);
        ASSERT_EQ(menus, 0) << c.what << ": none can be prepared yet";
        c.change();
        loop.advance(1500ms);
        EXPECT_EQ(menus, 1) << c.what;
        EXPECT_TRUE(delegate->overlay().prepared()) << c.what;
        loop.advance(10min);
        EXPECT_EQ(menus, 1) << c.what << ": then kept";
    }

    // The menu shows the day: a new day, reached by the clock or seen after a wake-up, makes another.
    ManualSignal wakes;
    // Set before launch, because make copies the pointer. wakes is a local, so the delegate is
    // ended at the bottom of the test, before it goes.
    wake = &wakes;
    settings->removePersistentDomain();
    settings->set("onboardingDone", true);
    launch();
    menus = 0;
    loop.advance(4s);
    ASSERT_EQ(menus, 1);
    // startOfDay with 1 is the coming midnight. Two seconds past it the menu for the new day has
    // to be there.
    loop.advanceTo(LocalCalendar::startOfDay(loop.now(), 1) + 2s);
    EXPECT_EQ(menus, 2) << "past midnight";
    // jumpTo moves the clock without running what was due on the way, as on a sleeping computer,
    // so the new day goes unnoticed until the wake-up is sent.
    loop.jumpTo(LocalCalendar::startOfDay(loop.now(), 1) + 9h);
    loop.advance(1s);
    EXPECT_EQ(menus, 2) << "the clock jumped; nothing heard it yet";
    wakes.fire();
    loop.advance(1500ms);
    EXPECT_EQ(menus, 3) << "woken on another day";
    delegate.reset();
    wake = nullptr;
}

// A swipe down and the double Alt tap show the prepared menu without building one; closed, it is
// kept for the next time and put back on its home page.
TEST_F(DelegateTest, ASwipeAndTheDoubleAltShowThePreparedMenu)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    swipesLive = [] { return true; };
    launch();
    loop.advance(4s);
    ASSERT_TRUE(delegate->overlay().prepared());
    // Window and navigation are kept for comparison: the same window coming back, with menus still
    // at 0, shows that nothing was rebuilt.
    auto prepared = delegate->overlay().prepared()->window;
    auto nav = std::static_pointer_cast<MenuNavigation>(delegate->overlay().prepared()->owner);
    menus = 0;

    // The swipe's reveal follows the fingers from the prepared window's driver.
    std::shared_ptr<RevealDriver> driver;
    std::promise<void> began;
    // Wraps the delegate's own handler, which still does the work, to get at the driver it
    // returns. It is put in place before the gesture thread is given the swipe.
    delegate->swipeDown().onRevealBegin = [&, begin = delegate->swipeDown().onRevealBegin] {
        driver = begin();
        began.set_value();
        return driver;
    };
    GestureThread::shared().post([&] {
        delegate->swipeDown().handle({SwipeEvent::Phase::Began, SwipeEvent::Motion::Vertical, 0.02, 5.0});
        delegate->swipeDown().handle({SwipeEvent::Phase::Changed, SwipeEvent::Motion::Vertical, 0.05, 5.01});
    });
    auto waited = began.get_future();
    // The future is polled while the loop advances, because work for the virtual loop needs the
    // loop to be run; simply blocking on the future would hold that work up.
    for (int i = 0; i < 300 && waited.wait_for(0s) != std::future_status::ready; ++i) {
        loop.advance(10ms);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(waited.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(menus, 0) << "no menu built";
    EXPECT_TRUE(delegate->overlay().isShowingMenu());
    ASSERT_EQ(delegate->overlay().windows().size(), 1u);
    EXPECT_EQ(delegate->overlay().windows().front(), prepared);
    // The driver handed to the gesture and the one the overlay uses have to be the same object, or
    // the fingers would not move what is on screen.
    EXPECT_TRUE(driver && driver == delegate->overlay().revealDriver());
    delegate->revealEnd(true, 0.3);
    loop.advance(1s);

    // The menu is wired: Escape steps back from a page before it closes the menu.
    nav->setShowingSettings(true);
    ASSERT_TRUE(delegate->overlay().onEscape);
    // True says that Escape was used up by stepping back, so the menu itself stays open.
    EXPECT_TRUE(delegate->overlay().onEscape());
    EXPECT_FALSE(nav->showingSettings());

    // Closed from a page, it is kept and put back on home.
    nav->setShowingWidgets(true);
    // Closing by the toggle keeps the window for reuse. The page left open on it has to be reset,
    // or the next showing would start there.
    delegate->toggleMenu();
    loop.advance(1s);
    EXPECT_TRUE(delegate->overlay().windows().empty());
    ASSERT_TRUE(delegate->overlay().prepared());
    EXPECT_EQ(delegate->overlay().prepared()->window, prepared);
    EXPECT_FALSE(nav->showingWidgets()) << "reset through onMenuKept";

    // The double Alt tap's toggle shows it again, at once and whole.
    delegate->hotkey().onTrigger();
    EXPECT_EQ(menus, 0);
    EXPECT_TRUE(delegate->overlay().isShowingMenu());
    EXPECT_FALSE(delegate->overlay().isRevealing());
    ASSERT_EQ(delegate->overlay().windows().size(), 1u);
    EXPECT_EQ(delegate->overlay().windows().front(), prepared);
    loop.advance(1s);
    delegate->toggleMenu();
    loop.advance(12s);
    EXPECT_EQ(menus, 0) << "the kept menu is current: nothing rebuilt";

    // Without a prepared one, the toggle builds a menu.
    delegate->overlay().discardPreparedMenu();
    delegate->toggleMenu();
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(delegate->overlay().isShowingMenu());
}

// A second ahead of a meeting's due moment its overlay is made ready (the theme chosen, the screen
// grabbed for the blur); the due instant maps the window with that picture and grabs nothing. After
// a sleep across the moment the overlay still shows at once, on a picture of the screen as it is now.
TEST_F(DelegateTest, TheDueInstantOnlyMapsWhatWasMadeReadyAndAfterASleepGrabsAtOnce)
{
    settings->set("onboardingDone", true);
    settings->set("leadMinutes", 1);
    addAccount("ada@example.com");
    source.accounts = true;
    backend.setScreenPicture("DUMMY0", Image::blank(320, 180));
    ManualSignal woke;
    wake = &woke;
    source.next.calendars = {test::calendar("work", true, true)};
    source.next.meetings = {test::meeting("ready", loop.now() + 30min), test::meeting("slept", loop.now() + 2h)};
    launch();
    ASSERT_TRUE(loop.runUntil([&] { return source.fetches > 0; }));
    loop.runUntilIdle();
    auto& overlay = delegate->overlay();

    // With leadMinutes at 1 the due moment is a minute ahead of the start, and the picture is
    // taken comingDueLead before that.
    SystemTime due = *delegate->scheduler().nextDueMoment(loop.now());
    int grabs = backend.grabs();
    loop.advanceTo(due - Scheduler::comingDueLead - 1ms);
    EXPECT_EQ(backend.grabs(), grabs);
    loop.advanceTo(due - Scheduler::comingDueLead);
    EXPECT_EQ(backend.grabs(), grabs + 1) << "the one screen, grabbed ahead";
    EXPECT_TRUE(overlay.windows().empty()) << "nothing shows before the due instant";
    loop.advanceTo(due - 1ms);
    EXPECT_TRUE(overlay.windows().empty());
    loop.advanceTo(due);
    ASSERT_EQ(overlay.windows().size(), 1u) << "shown at the instant itself";
    EXPECT_TRUE(overlay.windows()[0]->isVisible());
    EXPECT_TRUE(overlay.windows()[0]->behind->picture.get()) << "the picture taken ahead";
    EXPECT_EQ(backend.grabs(), grabs + 1) << "the due instant grabs nothing";
    overlay.hide(false);

    // Asleep from just after the wake ahead to 40 s past the moment: the wake-up shows it at once and
    // takes the picture anew.
    due = *delegate->scheduler().nextDueMoment(loop.now());
    loop.advanceTo(due - Scheduler::comingDueLead);
    // Counted after the grab ahead, so the one more expected at the end is the picture taken on
    // waking.
    grabs = backend.grabs();
    loop.jumpTo(due + 40s);
    woke.fire();
    ASSERT_TRUE(loop.runUntil([&] { return !overlay.windows().empty(); }, 1s));
    ASSERT_EQ(overlay.windows().size(), 1u);
    EXPECT_EQ(overlay.showing()->content.shownMeeting()->id, "slept");
    EXPECT_EQ(backend.grabs(), grabs + 1) << "a picture of now, not of before the sleep";
}

// The updater in the application: a newer version is told only once no overlay shows and no
// meeting's overlay is near; every hide tries again half a second later.
#include "app/UpdateWiring.h"
#include "menu/MenuSlots.h"
#include "platform/Base64.h"
#include "platform/DesktopNotice.h"

#include <openssl/evp.h>

namespace {

// An Ed25519 key pair made anew for the test, with the public half as raw bytes for the updater
// and sign for the feed. The destructor frees the key, so keep one object per key and pass it by
// reference.
struct SigningKey {
    SigningKey()
    {
        EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(make);
        EVP_PKEY_keygen(make, &key);
        EVP_PKEY_CTX_free(make);
        // A raw Ed25519 public key is 32 bytes and a signature 64, hence the two fixed buffers.
        // length goes in as the room there is and comes back as the bytes written.
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        publicKey.assign(reinterpret_cast<char*>(raw), length);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    std::string sign(const std::string& bytes) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        unsigned char signature[64];
        size_t length = sizeof signature;
        // Ed25519 does its own hashing, so the digest is left null and the message is signed in a
        // single call, not in updates.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(context);
        return base64::encode(std::string(reinterpret_cast<char*>(signature), length));
    }
    EVP_PKEY* key = nullptr;
    std::string publicKey;
};

} // namespace

TEST_F(DelegateTest, ANewVersionIsToldOnlyWhenNoOverlayShowsAndNoMeetingIsNear)
{
    settings->set("onboardingDone", true);
    addAccount("ada@example.com");
    launch();
    SigningKey key;
    std::string feed = R"({"version": "99.0", "page": "https://example.com/ovra"})";
    // The address ending in .sig gets the signature of the very bytes the other one serves, so the
    // two match.
    FakeHttpClient http([&](const HttpRequest& r) {
        return r.url.ends_with(".sig") ? HttpResponse{200, {}, key.sign(feed)} : HttpResponse{200, {}, feed};
    });
    RecordingDesktopNotice notices;
    auto updater = installUpdater(*delegate, {.settings = settings.get(), .http = &http, .notices = &notices},
                                  {true, "https://updates.example.com/feed.json", key.publicKey});
    EXPECT_TRUE(MenuSlots::shared().updates) << "the Updates section is filled";

    // A meeting's overlay shows when the version is found.
    ASSERT_TRUE(delegate->due(meeting("standup", loop.now() + 1min)));
    updater->start();
    updater->checkNow();
    loop.runUntilIdle();
    ASSERT_EQ(updater->state(), (Updater::State{Updater::Phase::ready, "99.0"}));
    loop.advance(2min);
    EXPECT_TRUE(notices.shown.empty()) << "never under an overlay";

    // Closed, with the next meeting's overlay 100 s away: still nothing, also at the minute retries.
    CalendarInfo work;
    work.googleID = "work";
    work.accountID = "ada@example.com";
    work.name = "Work";
    work.isPrimary = work.googleSelected = true;
    // The overlay comes leadMinutes before the start, so adding 100 s puts it 100 s from now.
    // After the 1 s and 61 s below it is still 38 s away, which has to count as near.
    Meeting review = meeting("review", loop.now() + std::chrono::minutes(delegate->leadMinutes()) + 100s);
    // Replaces the helper's bare calendar id with the one CalendarInfo works out, so that the
    // meeting belongs to the calendar loaded beside it.
    review.calendarID = work.id();
    review.calendarGoogleID = work.googleID;
    delegate->scheduler().loadSample({work}, {review});
    ASSERT_TRUE(delegate->scheduler().nextMeeting(loop.now()));
    delegate->overlay().hide(false, 0, true);
    loop.advance(1s);
    ASSERT_TRUE(delegate->overlay().windows().empty());
    loop.advance(61s);
    EXPECT_TRUE(notices.shown.empty()) << "never with a meeting near";

    // Once no meeting is near, the next retry tells it, once.
    delegate->scheduler().loadSample({}, {});
    loop.advance(61s);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].first, "Ovra 99.0 is available");
    loop.advance(1h);
    EXPECT_EQ(notices.shown.size(), 1u);
    // The updater works with http, notices and the delegate, which are about to go, so it is
    // uninstalled first and the delegate ended after it.
    uninstallUpdater();
    delegate.reset();
}

// Once setup is done, the first menu of a process that can record diagnostics and was never
// answered opens its settings page (where the question shows) 0.6 s later; never again after that.
TEST_F(DelegateTest, TheFirstMenuAfterSetupOpensSettingsForTheDiagnosticsQuestionOnce)
{
    struct Case {
        const char* what;
        bool done;
        bool unanswered;
        bool opens;
    } cases[] = {
        {"set up and never asked", true, true, true},
        {"answered, or no diagnostics in this process", true, false, false},
        {"setup not done", false, true, false},
    };
    for (const Case& c : cases) {
        settings->removePersistentDomain();
        settings->set("onboardingDone", c.done);
        addAccount("ada@example.com");
        make();
        delegate->hooks.diagnosticsUnanswered = [&c] { return c.unanswered; };
        std::shared_ptr<MenuNavigation> shown;
        delegate->hooks.makeMenu = [&](bool onAppearance) {
            shown = std::make_shared<MenuNavigation>(onAppearance, false, false);
            return AppDelegate::Menu{OverlayContent::menu(EmptyView()), OverlayTheme::named("midnight"), shown};
        };
        delegate->showMenu(false, false);
        ASSERT_TRUE(shown) << c.what;
        loop.advance(500ms);
        EXPECT_FALSE(shown->showingSettings()) << c.what;
        loop.advance(100ms);
        EXPECT_EQ(shown->showingSettings(), c.opens) << c.what;
        // The flag is stored when the page opens, so the cases that don't open it leave the
        // question for another time.
        EXPECT_EQ(settings->boolean("diagnosticsAskShown", false), c.opens) << c.what;
        if (!c.opens)
            continue;
        delegate->closeMenu();
        loop.advance(1s);
        shown.reset();
        // Without discarding it, the kept menu could be shown again and the hook wouldn't run. A
        // new menu shows that the stored flag, not the old navigation, keeps the page from
        // opening.
        delegate->overlay().discardPreparedMenu();
        delegate->showMenu(false, false);
        loop.advance(1s);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->showingSettings()) << "asked once, ever";
    }
}
