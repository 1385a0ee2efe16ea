// Setup's Google sign-in against a real OAuth server (oauth2-mock-server), through the desktop's own
// way of opening a link: xdg-open runs BROWSER, here a script playing the person in the browser.
#include "../calendar/FakeCalendarSource.h"

#include "app/AppDelegate.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayWindow.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/QtHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/SessionLock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "service/OnboardingFlow.h"
#include "ui/FakeWindowBackend.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ovra;
using namespace std::chrono_literals;
using Step = OnboardingFlow::Step;

namespace {

// What the person in the browser does with the sign-in link.
enum class Person {
    consents,  // follows the provider's redirect back to Ovra
    refuses,   // declines: the provider sends an access_denied error back
    leaves,    // does nothing; the sign-in window's Cancel ends it
};

// Two files beside the script link it to the test: it reads what to do from .does and appends the
// link it was given to .opened. On consents, urlopen follows the server's redirect back to Ovra by
// itself. On refuses, the script builds the way back from the link's own redirect_uri and state,
// and ignores an error status in reply. On leaves neither branch runs, so the link is noted and
// nothing more happens.
constexpr const char* browserScript = R"(#!/usr/bin/python3
import sys, urllib.parse, urllib.request
link = sys.argv[1]
with open(sys.argv[0] + ".opened", "a") as f:
    f.write(link + "\n")
what = open(sys.argv[0] + ".does").read().strip()
if what == "consents":
    urllib.request.urlopen(link + "&test_user=ana%40example.com").read()
elif what == "refuses":
    q = urllib.parse.parse_qs(urllib.parse.urlparse(link).query)
    back = q["redirect_uri"][0] + "?error=access_denied&state=" + urllib.parse.quote(q["state"][0])
    try:
        urllib.request.urlopen(back).read()
    except urllib.error.HTTPError:
        pass
)";

// Flattens the tree depth first, a parent's label before its children's, one to a line, so a test
// can look for a text without knowing where in the tree it sits.
std::string labels(const std::vector<AccessibilityElement>& elements)
{
    std::string all;
    for (const auto& e : elements)
        all += e.label + "\n" + labels(e.children);
    return all;
}

// Sets an environment variable for the test's life and puts the old value back.
struct Variable {
    Variable(const char* name, const std::string& value) : name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv gave. If
        // the variable was unset, previous stays empty, which the destructor tells apart from a
        // variable set to an empty string.
        if (const char* v = std::getenv(name))
            previous = v;
        ::setenv(name, value.c_str(), 1);
    }
    ~Variable()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

Screen screen()
{
    Screen s;
    s.id = s.name = "DUMMY0";
    s.frame = s.visibleFrame = {0, 0, 1280, 800};
    s.primary = true;
    return s;
}

class SetupSignInPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        peer = std::make_unique<ChildProcess>(ChildProcess::Options{
            "/usr/bin/node", {std::string(OVRA_SOURCE_DIR) + "/tests/peers/oauth-server.mjs"}, {}, true, true, false, {}});
        // The peer's first line carries its port: "listening 40123" gives "40123" once the ten
        // characters of the prefix are cut off. If the check fails, the test body is skipped but
        // TearDown still runs.
        auto line = peer->readLine();
        ASSERT_TRUE(line && line->rfind("listening ", 0) == 0)
            << "the OAuth peer didn't start (scripts/setup installs it): " << line.value_or("");
        std::string base = "http://127.0.0.1:" + line->substr(10);
        endpoints.googleAuthorize = base + "/authorize";
        endpoints.googleToken = base + "/token";
        endpoints.googleRevoke = base + "/revoke";
        endpoints.googleCalendar = base + "/calendar/v3";  // none there: the account keeps a plain name

        static int counter = 0;
        folders::ensure(folders::config());
        settings = std::make_unique<Settings>("setup-sign-in-peer-" + std::to_string(++counter));
        // The counter starts again at 1 in each process, so the same settings name returns in the
        // next run; whatever an earlier run stored under it is cleared first.
        settings->removePersistentDomain();
        // A build with its Google client built in.
        CalendarAuth::setBundledForTesting({{"GoogleClientID", "google-client"}, {"GoogleClientSecret", "google-secret"}});
        tokens = std::make_unique<TokenStore>(secrets, "");
        accounts = std::make_unique<CalendarAuth>(*tokens, secrets, *settings);
        http = std::make_unique<QtHttpClient>();
        google = std::make_unique<GoogleAuth>(*accounts, *http, Workspace::standard(), *settings, endpoints);
        backend.setScreens({screen()});
        source.accounts = false;

        folder = folders::temporary() + "/browser-" + std::to_string(counter);
        std::filesystem::create_directories(folder);
        browser = folder + "/browser";
        std::ofstream(browser) << browserScript;
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    }
    void TearDown() override
    {
        CalendarAuth::setBundledForTesting({});
        // The delegate holds plain pointers to the services, so it goes first, then the sign-in,
        // which refers to the HTTP client, then the client. The loop runs once more while it is
        // still the main loop, for work they left queued.
        delegate.reset();
        google.reset();
        http.reset();
        loop.runUntilIdle();
        if (peer)
            peer->closeInput();
        MainLoop::setMain(nullptr);
    }

    // Settings, accounts and secrets outlive the delegate, so a second launch sees what the first
    // one stored. make_unique builds the new delegate before the old one is destroyed, so a test
    // that launches again resets the old one first.
    AppDelegate& launch()
    {
        AppDelegate::Services services;
        services.settings = settings.get();
        services.accounts = accounts.get();
        services.calendars = &source;
        services.backend = &backend;
        services.workspace = &Workspace::standard();
        services.lock = &lock;
        services.local = &local;
        services.secrets = &secrets;
        services.auth = google.get();
        services.overlayProviders = &OverlayProviders::stills();
        delegate = std::make_unique<AppDelegate>(services);
        delegate->applicationDidFinishLaunching();
        loop.runUntilIdle();
        return *delegate;
    }

    // Empty until the script has run: a file that can't be opened yields an empty string, and the
    // test waits for that to change.
    std::string opened() const
    {
        std::ifstream in(browser + ".opened");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // What the setup screen shows now.
    std::string shown()
    {
        loop.runUntilIdle();
        if (delegate->overlay().windows().empty())
            return "(no setup on screen)";
        ViewHost& host = delegate->overlay().windows().front()->host();
        // Four rounds of 300 ms move virtual time on by 1.2 s, so that transitions can play out;
        // the update after the loop takes in the last advance before the labels are read.
        for (int i = 0; i < 4; ++i) {
            host.update();
            loop.advance(300ms);
        }
        host.update();
        return labels(host.accessibilityTree());
    }

    // Members are destroyed in reverse order, so the loop goes last and the stores outlive the
    // objects that refer to them.
    VirtualLoop loop;
    std::unique_ptr<ChildProcess> peer;
    OAuthEndpoints endpoints;
    std::unique_ptr<Settings> settings;
    MemorySecretStore secrets;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> accounts;
    std::unique_ptr<QtHttpClient> http;
    std::unique_ptr<GoogleAuth> google;
    FakeWindowBackend backend;
    test::FakeCalendarSource source;
    ManualSessionLock lock;
    NotificationCenter local;
    std::unique_ptr<AppDelegate> delegate;
    std::string folder, browser;
};

TEST_F(SetupSignInPeer, ConsentMovesSetupOnARefusalShowsWhyACancelShowsNothing)
{
    const std::string refusal = "Sign-in failed: access_denied";
    struct Case {
        Person person;
        Step step;        // where setup is afterwards
        bool account;     // whether an account was added
        bool refusalLine;  // whether the sign-in step says why
    } cases[] = {
        {Person::consents, Step::calendars, true, false},
        {Person::refuses, Step::signIn, false, true},
        {Person::leaves, Step::signIn, false, false},
    };
    Variable browserVariable("BROWSER", browser);
    for (const Case& c : cases) {
        const char* does = c.person == Person::consents ? "consents" : c.person == Person::refuses ? "refuses" : "leaves";
        SCOPED_TRACE(does);
        std::ofstream(browser + ".does") << does;
        // The script appends, so without this the wait for a link would end at once on the
        // previous case's.
        std::filesystem::remove(browser + ".opened");
        // Walks a copy, since signing out changes the list. The first case leaves an account
        // behind, which would spoil the later checks that none was added.
        for (auto& a : std::vector<Account>(accounts->accounts()))
            accounts->signOut(a);
        // The consent case also leaves setup on a later step; with both keys gone, no case
        // inherits the progress of the one before.
        settings->remove("onboardingStep");
        settings->remove("onboardingDone");
        launch();
        ASSERT_TRUE(delegate->overlay().isShowingOnboarding());
        delegate->onboarding().setStep(Step::signIn);
        ASSERT_NE(shown().find("Sign in with Google"), std::string::npos) << "a configured client shows Google";

        delegate->onboarding().onSignIn(CalendarProvider::Google);
        ASSERT_TRUE(loop.runUntil([&] { return !opened().empty(); }, 1h, 20s)) << "the browser never got the link";
        EXPECT_EQ(opened().rfind(endpoints.googleAuthorize + "?", 0), 0u) << opened();
        // The script sends nothing back in this case, so the test has to end the sign-in itself.
        if (c.person == Person::leaves) {
            loop.runUntilIdle();
            delegate->cancelSignIn();
        }
        EXPECT_TRUE(loop.runUntil([&] { return !accounts->signingIn(); }, 1h, 20s)) << "the sign-in never ended";
        // The result isn't checked here: if the wait runs out, the checks below say which of the
        // conditions failed.
        loop.runUntil([&] { return delegate->onboarding().step() == c.step && delegate->overlay().isShowingOnboarding(); },
                      10s, 5s);
        EXPECT_EQ(delegate->onboarding().step(), c.step);
        EXPECT_EQ(!accounts->accounts().empty(), c.account);
        EXPECT_TRUE(delegate->overlay().isShowingOnboarding()) << "setup came back";
        // The reason is looked for both on screen and in the flow's state. Only the refusal may
        // leave one, so a cancelled sign-in has to stay silent in both.
        std::string screen = shown();
        EXPECT_EQ(screen.find(refusal) != std::string::npos, c.refusalLine) << screen;
        EXPECT_EQ(delegate->onboarding().signInError().has_value(), c.refusalLine);
        delegate.reset();
        loop.runUntilIdle();
    }
}

} // namespace
