/*
 * Drives the onboarding screens in a view host on a virtual loop and checks what they show, which
 * settings they write and how the flow moves between steps. The fixture wires a fake calendar
 * source, in-memory secrets and a settings store named after the test into the sign-in, scheduler
 * and flow objects, and view() lends those to the view under test. A typical test sets a step,
 * lets virtual time pass with settle(), then searches the accessibility tree as text or clicks an
 * element found by its label. The animation tests render frames partway instead, and several tests
 * leave PNG files behind.
 */
#include "backgrounds/ThemeBackgroundView.h"
#include "support/AccessibilityTree.h"
#include "calendar/FakeCalendarSource.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "platform/DesktopEntryTemplates.h"
#include "platform/OvraClock.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "service/OnboardingFlow.h"
#include "service/OnboardingView.h"
#include "service/onboarding/ThemeTile.h"
#include "service/onboarding/TileImages.h"
#include "support/PresetThemes.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/SvgImage.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

using namespace ovra;
using namespace std::chrono_literals;
using Step = OnboardingFlow::Step;

namespace {

// OVRA_SERVICE_RENDERS keeps the pictures for a look; else they go with the test's private home.
std::string pictureDir()
{
    const char* chosen = std::getenv("OVRA_SERVICE_RENDERS");
    const char* home = std::getenv("HOME");
    // A missing or empty HOME falls back to the working directory, so the pictures land in
    // ./pictures.
    auto dir = chosen ? std::filesystem::path(chosen) : std::filesystem::path(home && *home ? home : ".") / "pictures";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// With exact set the whole label must match, otherwise holding the text is enough. Callers keep
// the tree in a local for as long as they use the returned pointer, and they check it for null
// when nothing matched.
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& label,
                                 bool exact)
{
    return exact ? ovra::testing::findLabelled(elements, label) : ovra::testing::findHolding(elements, label);
}

// The element with that label, else the first whose label holds it (a card's button).
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& label)
{
    // The exact pass finishes before the looser one starts, so an earlier label that merely
    // contains the text can't win over the element that is named exactly so.
    if (auto* exact = find(elements, label, true))
        return exact;
    return find(elements, label, false);
}

// Parents come before their children and a newline ends every label. That lets a test search for
// "Back\n" to demand a label that ends there, while a search without the newline also matches in
// the middle of a longer label.
std::string labels(const std::vector<AccessibilityElement>& elements)
{
    std::string all;
    for (const auto& e : elements)
        all += e.label + "\n" + labels(e.children);
    return all;
}

// An account without a kind goes with calendars whose accountID is the bare email; the tests write
// "ms:" or "mac:" before it for the Microsoft and Apple kinds.
Account account(std::string email, std::optional<CalendarProvider> kind = std::nullopt)
{
    Account a;
    a.email = std::move(email);
    a.kind = kind;
    return a;
}

// The id doubles as the name, so a test can press the row by the id it passed in. The calendar is
// primary, selected and owned, and it is counted as watched without a stored choice.
CalendarInfo calendar(std::string id, std::string accountID)
{
    CalendarInfo c;
    c.googleID = id;
    c.accountID = std::move(accountID);
    c.name = id;
    c.isPrimary = true;
    c.googleSelected = true;
    c.accessRole = "owner";
    return c;
}

} // namespace

// Member order matters: the loop starts from now, and the objects from tokens down are built on
// the members above them. Destruction runs in reverse, so the secrets outlive the token store made
// from them.
class OnboardingViewTest : public ::testing::Test {
protected:
    // A fixed 9:00 UTC on 14 March 2026 keeps lines such as "in 2 hours" independent of the real
    // clock.
    SystemTime now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 9h;
    VirtualLoop loop{now};
    test::FakeCalendarSource source;
    // The running test's name becomes part of the store's name, so two tests of this fixture don't
    // share settings.
    std::shared_ptr<Settings> settings = std::make_shared<Settings>(
        "onboarding-view-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    MemorySecretStore secrets;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> auth;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<OnboardingFlow> flow;
    // The view reads this through a callback that captures the fixture, so a test changes the
    // answer by assigning here.
    bool access = false;

    void SetUp() override
    {
        // The loop, the clock and the redirected settings are in place before any object under
        // test is built, so whatever those look up while being constructed is already the test's
        // own.
        MainLoop::setMain(&loop);
        OvraClock::override = now;
        // Clears what an earlier run under the same name may have left, so every test starts from
        // default settings.
        settings->removePersistentDomain();
        Settings::redirectStandard(settings);
        tokens = std::make_unique<TokenStore>(secrets, "");
        auth = std::make_unique<CalendarAuth>(*tokens, secrets, *settings);
        scheduler = std::make_unique<Scheduler>(source, *settings);
        // The flow asks for the accounts at the time of the call, so it sees ones added later. The
        // callback reaches into auth, which therefore has to outlive the flow.
        flow = std::make_unique<OnboardingFlow>(*settings, [this] { return !auth->accounts().empty(); });
        // With an empty map no client identifiers are bundled, so the sign-in step offers just the
        // Apple button until a test configures more.
        CalendarAuth::setBundledForTesting({});
    }
    void TearDown() override
    {
        CalendarAuth::setBundledForTesting({});
        // Users go before what they use: the flow calls into auth, so it is dropped first. The
        // global settings, clock and loop are restored after that, because the objects may still
        // reach them while being destroyed.
        flow.reset();
        scheduler.reset();
        auth.reset();
        Settings::redirectStandard(nullptr);
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }

    // The view borrows raw pointers to the fixture's objects and its access callback captures
    // this, so neither it nor a host drawing it may outlive the test. Settings that matter at
    // creation have to be written before this call.
    OnboardingView view(const std::string& base = "midnight")
    {
        OnboardingView v;
        v.flow = flow.get();
        v.auth = auth.get();
        v.scheduler = scheduler.get();
        v.hasAccess = [this] { return access; };
        v.baseTheme = ovra::testing::preset(base);
        v.settings = settings.get();
        return v.current();
    }
    // An update can start work that the loop finishes later, and that result needs another update
    // to show. Six rounds of update and 100 ms cover such chains, and the last update draws what
    // the sixth advance produced. A call therefore moves virtual time by 600 ms, which matters to
    // tests that look at animations.
    void settle(ViewHost& host)
    {
        for (int i = 0; i < 6; ++i) {
            host.update();
            loop.advance(100ms);
        }
        host.update();
    }
    // Clicks the middle of the element with that label and returns false when there is none, so
    // callers wrap it in ASSERT_TRUE. With the wait after the click and the settle, about 1.2 s
    // pass before it returns, long enough that a transition can no longer be caught partway.
    bool press(ViewHost& host, const std::string& label)
    {
        settle(host);
        auto tree = host.accessibilityTree();
        auto* element = find(tree, label);
        if (!element)
            return false;
        // The centre keeps the click clear of the element's edges: a frame at (100, 200) of 80 ×
        // 40 is clicked at (140, 220).
        Point p{element->frame.x + element->frame.width / 2, element->frame.y + element->frame.height / 2};
        host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
        host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
        loop.advance(600ms);
        settle(host);
        return true;
    }
    std::string shown(ViewHost& host)
    {
        settle(host);
        return labels(host.accessibilityTree());
    }
    // Puts the lists into the fake source and runs one refresh to its end, so the scheduler holds
    // the new data on return. Both lists are replaced in the fake, so leaving out the meetings
    // also removes those of an earlier call.
    void loadCalendars(std::vector<CalendarInfo> calendars, std::vector<Meeting> meetings = {})
    {
        source.next.calendars = std::move(calendars);
        source.next.meetings = std::move(meetings);
        bool done = false;
        // The coroutine takes its pointers as parameters and captures nothing. The lambda is a
        // temporary that is gone after this statement, while parameters are kept in the
        // coroutine's own frame across the co_await.
        spawn([](Scheduler* s, bool* d) -> Task<void> {
            co_await s->refresh();
            *d = true;
        }(scheduler.get(), &done));
        ASSERT_TRUE(loop.runUntil([&] { return done; }));
    }
};

TEST_F(OnboardingViewTest, ThePickedThemeIsTheSettingUnlessItNamesTheBaseRandomOrCustom)
{
    // A setting equal to the base counts as no pick, since the screen already has that look.
    // "random" and "custom" name no single theme, so they also leave the pick empty and the screen
    // falls back to the base, midnight.
    struct Case {
        const char* setting;
        std::optional<std::string> picked;
    } cases[] = {{"midnight", std::nullopt}, {"random", std::nullopt}, {"custom", std::nullopt}, {"paper", "paper"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        settings->set("theme", c.setting);
        // Made after the setting is written, so each round's view starts from that round's value.
        OnboardingView v = view("midnight");
        auto picked = v.picked();
        EXPECT_EQ(picked ? std::optional<std::string>(picked->id) : std::nullopt, c.picked);
        EXPECT_EQ(v.screenTheme().id, c.picked.value_or("midnight"));
    }
}

TEST_F(OnboardingViewTest, EachStepShowsItsBarButtons)
{
    struct Case {
        Step step;
        bool back;
        const char* main;  // "" for none
        bool finishLater;
    } cases[] = {
        {Step::welcome, false, "", true},          {Step::signIn, false, "", true},
        {Step::calendars, true, "Continue", true}, {Step::theme, true, "Continue", true},
        {Step::shortcuts, true, "Skip for now", true}, {Step::diagnostics, true, "", true},
        {Step::tryIt, true, "", true},             {Step::done, false, "", false},
    };
    auto v = view();
    // One host serves all rounds, so the steps replace each other in the same window as they do
    // for a user.
    ViewHost host([v] { return v.body(); }, {1280, 800});
    for (const Case& c : cases) {
        SCOPED_TRACE(OnboardingFlow::rawValue(c.step));
        flow->setStep(c.step);
        settle(host);
        // Gives the change of step time to play out, so that labels of the step being left don't
        // end up in the text.
        loop.advance(1s);
        std::string all = shown(host);
        EXPECT_EQ(all.find("Back\n") != std::string::npos, c.back) << all;
        EXPECT_EQ(all.find("Finish later") != std::string::npos, c.finishLater) << all;
        // An empty main button is checked by the absence of "Continue". For the shortcuts step the
        // table expects "Skip for now" because the settings are at their defaults and access is
        // false.
        if (*c.main)
            EXPECT_NE(all.find(std::string(c.main) + "\n"), std::string::npos) << all;
        else
            EXPECT_EQ(all.find("Continue\n"), std::string::npos) << all;
    }
}

// A step is past when it comes strictly before the current one. On tryIt the five steps before it
// from signIn on are past but tryIt itself isn't; back on signIn, welcome alone of those checked
// stays past.
TEST_F(OnboardingViewTest, TheStepBarMarksPastCurrentAndLaterSteps)
{
    flow->setStep(Step::tryIt);
    auto v = view();
    for (Step s : {Step::signIn, Step::calendars, Step::theme, Step::shortcuts, Step::diagnostics})
        EXPECT_TRUE(v.isPast(s)) << OnboardingFlow::rawValue(s);
    EXPECT_FALSE(v.isPast(Step::tryIt));
    EXPECT_FALSE(v.isPast(Step::done));
    flow->setStep(Step::signIn);
    EXPECT_FALSE(v.isPast(Step::calendars));
    EXPECT_TRUE(v.isPast(Step::welcome));
}

TEST_F(OnboardingViewTest, TheShortcutsButtonSaysSkipOnlyWhileAShortcutIsOnWithoutAccess)
{
    // The button says "Skip for now" when at least one shortcut is on and access is missing. The
    // access line depends on the shortcuts alone: it shows while one is on, and access merely
    // picks its wording. With both off there is nothing to grant, so the line goes and the button
    // says "Continue".
    struct Case {
        bool doubleTap, swipe, access;
        const char* label;
        bool accessLine;
    } cases[] = {
        {true, true, false, "Skip for now", true},
        {true, false, false, "Skip for now", true},
        {false, false, false, "Continue", false},
        {true, true, true, "Continue", true},
    };
    flow->setStep(Step::shortcuts);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.access ? " with access" : ""));
        settings->set("doubleOption", c.doubleTap);
        settings->set("swipeDownOpens", c.swipe);
        access = c.access;
        auto v = view();
        ViewHost host([v] { return v.body(); }, {1280, 800});
        std::string all = shown(host);
        EXPECT_NE(all.find(std::string(c.label) + "\n"), std::string::npos) << all;
        // Either wording counts as the line being there; the check after next tells the two apart.
        bool line = all.find("Shortcuts need an X11 session") != std::string::npos ||
                    all.find("Shortcuts work in this session") != std::string::npos;
        EXPECT_EQ(line, c.accessLine) << all;
        EXPECT_EQ(all.find("Shortcuts work in this session") != std::string::npos, c.access && c.accessLine) << all;
        EXPECT_EQ(all.find("Grant access"), std::string::npos) << "nothing can grant it here";
    }
}

TEST_F(OnboardingViewTest, ProviderButtonsFollowTheClientConfiguration)
{
    // Buttons keep the order Google, Microsoft, Apple, and Apple's needs no configuration.
    // Microsoft's client ID may come from the bundled map or from the setting; either one is
    // enough to show its button.
    struct Case {
        std::map<std::string, std::string> bundled;
        const char* microsoftSetting;
        std::vector<CalendarProvider> buttons;
    } cases[] = {
        {{}, "", {CalendarProvider::Apple}},
        {{{"GoogleClientID", "g"}, {"GoogleClientSecret", "s"}}, "", {CalendarProvider::Google, CalendarProvider::Apple}},
        {{{"MicrosoftClientID", "m"}}, "", {CalendarProvider::Microsoft, CalendarProvider::Apple}},
        {{}, "from-settings", {CalendarProvider::Microsoft, CalendarProvider::Apple}},
        {{{"GoogleClientID", "g"}, {"GoogleClientSecret", "s"}, {"MicrosoftClientID", "m"}},
         "",
         {CalendarProvider::Google, CalendarProvider::Microsoft, CalendarProvider::Apple}},
    };
    for (const Case& c : cases) {
        CalendarAuth::setBundledForTesting(c.bundled);
        // Written in every round, also when empty, so the "from-settings" value of one case
        // doesn't carry into the next.
        settings->set("microsoftClientID", c.microsoftSetting);
        std::vector<CalendarProvider> got;
        for (auto& b : OnboardingView::providerButtons(OnboardingView::googleConfigured(), OnboardingView::microsoftConfigured()))
            got.push_back(b.provider);
        EXPECT_EQ(got, c.buttons);
    }
    auto only = OnboardingView::providerButtons(false, false);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].label, "Use this computer's calendars");
}

// A single account is named by its email, several are counted, and "calendar" loses its plural for
// exactly one.
TEST_F(OnboardingViewTest, ConnectedLineCountsEnabledCalendarsAndAccounts)
{
    auto v = view();
    EXPECT_EQ(v.connectedLine(), "Watching 0 calendars from 0 accounts.");
    auth->keepUnsaved(account("ada@example.com"));
    loadCalendars({calendar("work", "ada@example.com")});
    EXPECT_EQ(v.connectedLine(), "Watching 1 calendar from ada@example.com.");
    // The same email with another provider is a second account, not a replacement of the first, so
    // the line below counts two. The third calendar belongs to it through the "ms:" accountID.
    auth->keepUnsaved(account("ada@example.com", CalendarProvider::Microsoft));
    loadCalendars({calendar("work", "ada@example.com"), calendar("home", "ada@example.com"),
                   calendar("team", "ms:ada@example.com")});
    EXPECT_EQ(v.connectedLine(), "Watching 3 calendars from 2 accounts.");
}

TEST_F(OnboardingViewTest, NextLineNamesOnlyAMeetingWithinADay)
{
    auth->keepUnsaved(account("ada@example.com"));
    CalendarInfo work = calendar("work", "ada@example.com");
    // Account and calendar IDs are taken from the calendar loaded alongside, so the meeting
    // belongs to a watched one. It lasts 30 minutes, so the one started five minutes ago still has
    // 25 to run and is named rather than passed over.
    auto meeting = [&](SystemTime start) {
        Meeting m;
        m.id = "m";
        m.title = "Standup";
        m.start = start;
        m.end = start + 30min;
        m.accountID = work.accountID;
        m.calendarGoogleID = work.googleID;
        m.calendarID = work.id();
        m.triggersOverlay = true;
        return m;
    };
    // A meeting 72 hours away reads the same as none, since the line looks just 24 hours ahead.
    struct Case {
        const char* what;
        std::optional<SystemTime> start;
        const char* line;
    } cases[] = {
        {"none", std::nullopt, "No meetings in the next 24 hours."},
        {"in two hours", now + 2h, "Next up: Standup, in 2 hours."},
        {"running", now - 5min, "Next up: Standup, 5 minutes ago."},
        {"three days away", now + 72h, "No meetings in the next 24 hours."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadCalendars({work}, c.start ? std::vector<Meeting>{meeting(*c.start)} : std::vector<Meeting>{});
        EXPECT_EQ(view().nextLine(), c.line);
    }
}

// The order is part of what is checked, because the theme grid follows it: dusk comes last, and
// the scrolling test relies on that.
TEST_F(OnboardingViewTest, PickableIsTheDesignedThemesThenFourMinimalPresets)
{
    const auto& list = OnboardingView::pickable();
    size_t designed = OverlayTheme::designed().size();
    ASSERT_EQ(list.size(), designed + 4);
    for (size_t i = 0; i < designed; ++i)
        EXPECT_EQ(list[i].id, OverlayTheme::designed()[i].id);
    std::vector<std::string> minimal;
    for (size_t i = designed; i < list.size(); ++i)
        minimal.push_back(list[i].id);
    EXPECT_EQ(minimal, (std::vector<std::string>{"midnight", "daylight", "ink", "dusk"}));
    // Comparing addresses shows that the list is built once and shared, so references to its
    // themes may be held, as the tile test does.
    EXPECT_EQ(&list, &OnboardingView::pickable());
}

TEST_F(OnboardingViewTest, PrewarmSpacesItsJobsAndSkipsWhatIsKept)
{
    using onboarding::TileImages::prewarmSchedule;
    // Starting from an empty cache means the first theme is kept solely because image() loads it
    // below, and the second can become cached through the prewarming alone.
    onboarding::TileImages::clearForTesting();
    std::string first = OnboardingView::pickable()[0].id, second = OnboardingView::pickable()[1].id;
    ASSERT_TRUE(onboarding::TileImages::image(first)) << "a shipped thumbnail";
    // A kept theme gets no job and takes up no slot, so the second theme has the first delay, 0.85
    // s, and the next follows 0.05 s later. An unknown name still gets a job; that it has no
    // picture shows when the job runs.
    auto jobs = prewarmSchedule({first, second, "no-such-theme"});
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].themeID, second);
    EXPECT_NEAR(jobs[0].delay.count(), 0.85, 1e-9);
    EXPECT_NEAR(jobs[1].delay.count(), 0.90, 1e-9);

    onboarding::TileImages::prewarm({first, second, "no-such-theme"});
    // 840 ms is just short of the first job's 850 ms, and the 20 ms after it lead to 860 ms, just
    // past it.
    loop.advance(840ms);
    EXPECT_FALSE(onboarding::TileImages::isCached(second));
    loop.advance(20ms);
    EXPECT_TRUE(onboarding::TileImages::isCached(second));
    loop.advance(1s);
    EXPECT_FALSE(onboarding::TileImages::isCached("no-such-theme")) << "nothing ships for it";
    EXPECT_FALSE(onboarding::TileImages::image("no-such-theme"));
}

// A tile copies its thumbnail from a copy scaled once to its pixels: at any scale, and again once
// kept, the picture inside the border is the thumbnail as an image view stretched over the tile.
TEST_F(OnboardingViewTest, ATilesPictureIsItsThumbnailStretchedOverIt)
{
    using onboarding::ThemeTile;
    const OverlayTheme& theme = OnboardingView::pickable()[0];
    std::shared_ptr<const Image> thumbnail = onboarding::TileImages::image(theme.id);
    ASSERT_TRUE(thumbnail) << "a shipped thumbnail";
    // Both pictures sit in the top left corner of the same 200 × 150 frame, so one pixel rectangle
    // picks the same part of each.
    auto placed = [](View v) { return ZStack({std::move(v)}, Alignment::topLeading()).frame(200, 150, Alignment::topLeading()); };
    ViewHost tile([&] { return placed(ThemeTile{.theme = theme, .current = theme}.body()); }, {200, 150});
    ViewHost stretched([&] {
        return placed(ImageView(thumbnail, ContentMode::Fill).frame(ThemeTile::width, ThemeTile::height).cornerRadius(12));
    }, {200, 150});
    // Clear of the border and the rounded corners.
    Rect inside{12, 12, ThemeTile::width - 24, ThemeTile::height - 24};
    // 1.0 and 2.0 come up twice, so their second round meets the copy kept from the first, also
    // after another scale was drawn in between.
    for (double scale : {1.0, 2.0, 1.5, 1.0, 2.0}) {
        // Points become pixels by the scale: at 1.5 the 12-point inset starts at pixel 18.
        QRect pixels(int(inside.x * scale), int(inside.y * scale), int(inside.width * scale), int(inside.height * scale));
        EXPECT_EQ(tile.renderImage(scale, 0).qt().copy(pixels), stretched.renderImage(scale, 0).qt().copy(pixels))
            << "at " << scale;
    }
}

// Walks one host through the steps as a user would. Later parts depend on earlier ones: the
// account added on the sign-in step brings up the calendars step, whose "Continue" leads to the
// themes.
TEST_F(OnboardingViewTest, TheStepsMoveTheFlowAndWriteTheirSettings)
{
    auto v = view();
    ViewHost host([v] { return v.body(); }, {1440, 900});
    ASSERT_TRUE(press(host, "Get started"));
    EXPECT_EQ(flow->step(), Step::signIn);

    // The access cards and the footnote share "calendarEditing".
    EXPECT_NE(shown(host).find("Ovra asks for read-only access."), std::string::npos);
    ASSERT_TRUE(press(host, "View and edit"));
    EXPECT_EQ(settings->boolean("calendarEditing", false), true);
    EXPECT_NE(shown(host).find("Ovra asks to view and edit your events."), std::string::npos);

    std::optional<CalendarProvider> asked;
    // The callback records which provider was asked for, so pressing the button can be checked
    // without a sign-in taking place; the account is added by hand further down.
    flow->onSignIn = [&](CalendarProvider p) { asked = p; };
    ASSERT_TRUE(press(host, "Use this computer's calendars"));
    EXPECT_EQ(asked, CalendarProvider::Apple);

    flow->setSignInError("Ovra couldn't reach Google.");
    EXPECT_NE(shown(host).find("Ovra couldn't reach Google."), std::string::npos);

    // The first account arriving on the sign-in step moves on by itself.
    auth->keepUnsaved(account(Account::localCalendarsLabel, CalendarProvider::Apple));
    settle(host);
    EXPECT_EQ(flow->step(), Step::calendars);

    // A row click stores the choice.
    std::string accountID = std::string("mac:") + Account::localCalendarsLabel;
    loadCalendars({calendar("Personal", accountID)});
    ASSERT_TRUE(press(host, "Personal"));
    EXPECT_TRUE(settings->contains("calendarChoices"));

    ASSERT_TRUE(press(host, "Continue"));
    EXPECT_EQ(flow->step(), Step::theme);
    ASSERT_TRUE(press(host, "Paper"));
    EXPECT_EQ(settings->string("theme", ""), "paper");
    ASSERT_TRUE(host.writePng(pictureDir() + "/onboarding-theme-picked.png", 1));

    flow->setStep(Step::done);
    bool finished = false;
    flow->onFinish = [&] { finished = true; };
    // Stored by hand so that its removal by "Done" can be seen; the check at the end would
    // otherwise prove nothing if the key had never been there.
    settings->set("onboardingStep", "done");
    ASSERT_TRUE(press(host, "Done"));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(settings->boolean("onboardingDone", false));
    EXPECT_FALSE(settings->contains("onboardingStep"));
}

TEST_F(OnboardingViewTest, AnAccountAddedOffTheSignInStepMovesNothing)
{
    flow->setStep(Step::theme);
    auto v = view();
    ViewHost host([v] { return v.body(); }, {1280, 800});
    // Draws once with no accounts, so that the next settle sees the first account arrive, the same
    // event that moves the flow on from the sign-in step.
    settle(host);
    auth->keepUnsaved(account("ada@example.com"));
    settle(host);
    EXPECT_EQ(flow->step(), Step::theme);
}

// Every step in three looks and two sizes, left for a look; the theme grid's last row must be
// reachable on the smaller screen.
TEST_F(OnboardingViewTest, EveryStepRendersInEachLookAndSize)
{
    auth->keepUnsaved(account("ada@example.com"));
    loadCalendars({calendar("work", "ada@example.com"), calendar("home", "ada@example.com")});
    for (const char* look : {"midnight", "daylight", "paper"}) {
        // The setting and the base name the same look, so there is no separate pick and background
        // and step are both drawn from the base.
        settings->set("theme", look);
        for (Size size : {Size{1920, 1080}, Size{1280, 800}}) {
            auto v = view(look);
            ViewHost host([v] { return ZStack({ThemeBackgroundView(v.baseTheme, false, false), v.body()}); }, size);
            // Steps are made from their numbers, which requires the enum to run from 0 without
            // gaps up to stepCount.
            for (int i = 0; i < OnboardingFlow::stepCount; ++i) {
                auto step = static_cast<Step>(i);
                flow->setStep(step);
                settle(host);
                loop.advance(1s);
                settle(host);
                // Step, look and width make each name unique, for example
                // onboarding-theme-paper-1280, so no picture overwrites another.
                std::string name = std::string("onboarding-") + OnboardingFlow::rawValue(step) + "-" + look + "-" +
                                   std::to_string(int(size.width));
                ASSERT_TRUE(host.writePng(pictureDir() + "/" + name + ".png", 1)) << name;
            }
        }
    }
}

// On a 1280 × 800 screen the grid scrolls, and its last row comes fully into view.
TEST_F(OnboardingViewTest, TheLastTileRowIsReachableOnASmallScreen)
{
    flow->setStep(Step::theme);
    auto v = view();
    ViewHost host([v] { return v.body(); }, {1280, 800});
    // Dusk is the last theme offered, so the bottom of its tile is the bottom of the last row. If
    // the tile isn't found, the huge value makes the final check fail instead of passing by
    // accident.
    auto visibleBottom = [&] {
        settle(host);
        const std::vector<AccessibilityElement> tree = host.accessibilityTree();
        auto* dusk = find(tree, "Dusk");
        return dusk ? dusk->frame.y + dusk->frame.height : 1e9;
    };
    double before = visibleBottom();
    // Twenty wheel events of 40 add up to 800 points, a full screen height, with the pointer near
    // the middle of the window and so over the grid.
    for (int i = 0; i < 20; ++i) {
        WindowEvent wheel{WindowEvent::Type::Scroll, {640, 450}, {0, -40}, 0, 0, {}, 0};
        host.handle(wheel);
        loop.advance(50ms);
    }
    double after = visibleBottom();
    EXPECT_LT(after, before) << "the grid scrolled";
    // The limit is 710: the window's 800 less the 40 and 50 left free at the bottom.
    EXPECT_LE(after, 800 - 40 - 50) << "the last row clears the bottom bar";
}

// The built-in logo draws at the tray's, the launcher's and the welcome step's sizes: a coloured,
// opaque square with transparent rounded corners and the white page inside.
TEST(OnboardingLogo, DrawsAtEverySize)
{
    for (double points : {16.0, 48.0, 112.0}) {
        SCOPED_TRACE(points);
        std::optional<Image> logo = svgImage(appIconSVG, {points, points}, 2);
        // At scale 2 the 16-point logo is 32 pixels wide; its ground is then sampled at column 16,
        // row 29, close to the bottom edge and below the page.
        ASSERT_TRUE(logo);
        EXPECT_EQ(logo->pixelWidth(), int(points * 2));
        EXPECT_LT(logo->pixel(0, 0).alpha, 0.1) << "rounded corner";
        int mid = logo->pixelWidth() / 2;
        EXPECT_GT(logo->pixel(mid, logo->pixelHeight() - 3).alpha, 0.99) << "the ground";
        ASSERT_TRUE(logo->writePng(pictureDir() + "/logo-" + std::to_string(int(points)) + ".png"));
    }
}

// A tile pick fades the screen into the picked look: a frame partway through lies between the two.
TEST_F(OnboardingViewTest, APickFadesTheScreenIntoThePickedLook)
{
    flow->setStep(Step::theme);
    auto v = view("midnight");
    ViewHost host([v] { return v.body(); }, {1920, 1080});
    settle(host);
    loop.advance(2s);
    settle(host);
    // Brightness as the mean of the three channels, weighted by alpha, so a transparent pixel and
    // a black one both count as 0.
    auto corner = [&] {
        Image picture = host.renderImage(1, mediaTime());
        Color c = picture.pixel(4, 4);  // over nothing: the base look's black
        return c.alpha * (c.red + c.green + c.blue) / 3;
    };
    double from = corner();
    auto tree = host.accessibilityTree();
    auto* tile = find(tree, "Daylight");
    ASSERT_TRUE(tile);
    Point p{tile->frame.x + tile->frame.width / 2, tile->frame.y + tile->frame.height / 2};
    // The click is sent by hand because press() lets over a second pass afterwards, by which time
    // the fade would be over.
    host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
    host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
    loop.advance(20ms);
    ASSERT_EQ(settings->string("theme", ""), "daylight") << labels(tree);
    std::vector<double> levels;
    // Samples every 100 ms from 20 ms to 720 ms after the click. One of them has to lie inside the
    // fade, so the test needn't know its exact length or curve.
    for (int i = 0; i < 8; ++i) {
        host.frame(mediaTime());
        levels.push_back(corner());
        loop.advance(100ms);
    }
    loop.advance(1s);
    settle(host);
    double to = corner();
    std::string seen;
    for (double l : levels)
        seen += std::to_string(l) + " ";
    EXPECT_GT(to, from + 0.3) << "daylight is the lighter look";
    // The 0.05 margin on both sides keeps frames at either end from counting: going from 0 to 0.9,
    // a level must lie between 0.05 and 0.85. A jump without a fade yields none.
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [&](double l) { return l > from + 0.05 && l < to - 0.05; }))
        << from << " → " << seen << "→ " << to;
}

// A step's button slides the next step in: a frame partway through differs from both ends.
TEST_F(OnboardingViewTest, ContinueSlidesTheNextStepIn)
{
    flow->setStep(Step::calendars);
    auto v = view("midnight");
    ViewHost host([v] { return v.body(); }, {1280, 800});
    settle(host);
    loop.advance(2s);
    settle(host);
    Image before = host.renderImage(1, mediaTime());
    auto tree = host.accessibilityTree();
    auto* button = find(tree, "Continue");
    ASSERT_TRUE(button);
    Point p{button->frame.x + button->frame.width / 2, button->frame.y + button->frame.height / 2};
    host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
    host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
    loop.advance(20ms);
    ASSERT_EQ(flow->step(), Step::theme);
    // The first frame after the change lets the slide begin, and the one 100 ms later shows it
    // under way; that is the picture taken as the middle.
    host.frame(mediaTime());
    loop.advance(100ms);
    host.frame(mediaTime());
    Image middle = host.renderImage(1, mediaTime());
    loop.advance(2s);
    settle(host);
    Image after = host.renderImage(1, mediaTime());
    // Counts differing points on a 10-pixel grid, 88 across by 60 down, so 5,280 samples. The area
    // leaves out the window's edges and concentrates on the step's content.
    auto differing = [](const Image& a, const Image& b) {
        int n = 0;
        for (int y = 100; y < 700; y += 10)
            for (int x = 200; x < 1080; x += 10) {
                Color p = a.pixel(x, y), q = b.pixel(x, y);
                // The comparison applies to the whole sum, as + binds tighter than >, so a sample
                // adds 0 or 1. Weighting by alpha makes fully transparent pixels equal whatever
                // colour they carry.
                n += std::abs(p.alpha * p.red - q.alpha * q.red) + std::abs(p.alpha * p.green - q.alpha * q.green) > 0.1;
            }
        return n;
    };
    EXPECT_GT(differing(before, after), 100) << "the step changed";
    EXPECT_GT(differing(middle, after), 20) << "the slide jumped to its end";
    EXPECT_GT(differing(middle, before), 20);
}
