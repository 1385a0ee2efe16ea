// The "Ovra account" section over the account and the library, on the virtual loop.
#include "SectionTesting.h"

#include "calendar/DateFormats.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "library/AccountSection.h"
#include "library/OvraAccount.h"
#include "platform/Workspace.h"

namespace ovra::testing {
namespace {

using Labels = std::vector<std::string>;

constexpr const char* signedOutNote = "Signs in with Google. Ovra learns only your name and email, never your calendar or mail.";
constexpr const char* signedInNote =
    "Signing out keeps everything on this computer. Your Google sign-in tells Ovra only your name and email.";

// Joins an account, a library client and the hosted section. The section's builder points at the
// account and the client, and the account at the Google sign-in, so whatever uses another object
// has to be destroyed before it.
class AccountSectionTest : public LibraryTest {
protected:
    void TearDown() override
    {
        // Users go before what they use: the hosts first, then the account they draw, then the
        // sign-in the account points to. The library belongs to the base fixture, so its teardown
        // comes last.
        hosts.reset();
        account.reset();
        google.reset();
        LibraryTest::TearDown();
    }
    // The section over an account remembered with these fields and a library holding the token.
    SectionHosts& show(std::optional<std::string> email, std::optional<std::string> name,
                       std::optional<std::string> token = "t0k")
    {
        // Same order as in TearDown, with the old client dropped as well, so a test can call this
        // repeatedly. References to the previous hosts, account or client are dead afterwards.
        hosts.reset();
        account.reset();
        library.reset();
        // Secrets and settings outlive the client, so a token or name left by the previous case
        // would leak into this one unless removed.
        secrets->remove(Keychain::service, Keychain::account);
        // An empty string is stored as such and isn't the same as none, which removes the key. The
        // "signed-in-empty" case depends on that difference.
        if (email)
            store->set(OvraAccount::emailKey, *email);
        else
            store->remove(OvraAccount::emailKey);
        if (name)
            store->set(OvraAccount::nameKey, *name);
        else
            store->remove(OvraAccount::nameKey);
        CloudLibrary& client = make(token);
        // The sign-in pointer is null unless the test filled google before calling show; the
        // account doesn't pick up one made later.
        account = std::make_unique<OvraAccount>(
            OvraAccount::Services{.http = &http, .library = &client, .auth = google.get()});
        OvraAccount* a = account.get();
        // Runs after show has returned, so it may hold no locals: the account pointer is copied,
        // and client names the object make returned, not a variable of this function.
        hosts = std::make_unique<SectionHosts>([a, &client](const OverlayTheme& theme) {
            return AccountSection{theme, a, &client}.body();
        });
        return *hosts;
    }

    std::unique_ptr<GoogleAuth> google;
    std::unique_ptr<OvraAccount> account;
    std::unique_ptr<SectionHosts> hosts;
};

// Compares the complete list of labels in order, so an extra or missing line fails as well as a
// wrong one.
TEST_F(AccountSectionTest, TheCardSaysWhoIsSignedInAndTheNoteWhatSigningInOrOutMeans)
{
    struct Case {
        const char* name;  // the renders' name
        std::optional<std::string> email, remembered;
        std::optional<std::string> token;
        Labels said;
    };
    const Case cases[] = {
        {"signed-out", std::nullopt, std::nullopt, std::nullopt,
         {"Ovra account", "Not signed in", "Your tasks, notes and themes on every computer", "[Sign in with Google]",
          signedOutNote}},
        // A remembered name without a token is still signed out, and its letter isn't shown.
        {"signed-out-remembered", "bea@example.com", "bea", std::nullopt,
         {"Ovra account", "Not signed in", "Your tasks, notes and themes on every computer", "[Sign in with Google]",
          signedOutNote}},
        {"signed-in-named", "bea@example.com", "bea", "t0k",
         {"Ovra account", "B", "bea", "bea@example.com", "[Sign Out]", "Signed in", "[Delete Account]", signedInNote}},
        {"signed-in-unnamed", "ana@example.com", std::nullopt, "t0k",
         {"Ovra account", "A", "ana@example.com", "ana@example.com", "[Sign Out]", "Signed in", "[Delete Account]",
          signedInNote}},
        // Nothing to take a letter from: the person symbol on the accent circle, an empty title.
        {"signed-in-empty", "", std::nullopt, "t0k",
         {"Ovra account", "[Sign Out]", "Signed in", "[Delete Account]", signedInNote}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionHosts& section = show(c.email, c.remembered, c.token);
        EXPECT_EQ(section.labels(), c.said);
        section.write(std::string("account-") + c.name);
    }
}

// Being signed in and having synced are separate: until lastSync has a value the card says "Signed
// in", then it gives the time of that round.
TEST_F(AccountSectionTest, TheStatusFollowsTheLibrarysRounds)
{
    show("ana@example.com", "Ana");
    EXPECT_TRUE(hosts->shows("Signed in")) << "before the first round";
    syncNow();
    ASSERT_TRUE(library->lastSync());
    // Expected text goes through the same formatter as the section's, so the test doesn't depend
    // on how a time is written here.
    EXPECT_TRUE(hosts->shows("Synced " + DateFormats::timeOnly().format(*library->lastSync())));
}

TEST_F(AccountSectionTest, DeletingTakesTwoPressesAndAFailureKeepsTheAccountAndSaysWhy)
{
    SectionHosts& section = show("ana@example.com", "Ana");
    // With an empty body there is no reason to quote, so the message below falls back on the host
    // and the status.
    service.override = [](const HttpRequest&) { return HttpResponse{500, {}, ""}; };
    size_t before = http.requests().size();
    // The last argument presses the button in both looks, so both are armed when the render is
    // written.
    ASSERT_TRUE(section.press(loop, "Delete Account", true));
    EXPECT_EQ(http.requests().size(), before) << "the first press only arms the button";
    EXPECT_TRUE(section.shows("Really delete everything online?"));
    section.write("account-delete-armed");

    ASSERT_TRUE(section.press(loop, "Really delete everything online?"));
    loop.runUntilSettled();
    // Exactly one more request: arming sent nothing and the failed deletion isn't retried by
    // itself.
    ASSERT_EQ(http.requests().size(), before + 1);
    EXPECT_EQ(http.requests().back().method, "DELETE");
    EXPECT_TRUE(section.shows("Delete Account")) << "disarmed as soon as the deletion starts";
    std::string said = "Couldn't delete your account: 127.0.0.1 answered with status 500. Try again when you're online.";
    EXPECT_TRUE(section.shows(said));
    EXPECT_TRUE(section.shows("Ana")) << "the account stays";
    EXPECT_EQ(library->token(), "t0k");
    section.write("account-delete-failed");

    // Deleted at the service: the account goes, the card is signed out.
    service.override = [](const HttpRequest&) { return HttpResponse{204, {}, ""}; };
    // The failure disarmed the button, so deleting again takes both presses once more.
    ASSERT_TRUE(section.press(loop, "Delete Account"));
    ASSERT_TRUE(section.press(loop, "Really delete everything online?"));
    loop.runUntilSettled();
    EXPECT_TRUE(section.shows("Not signed in"));
    EXPECT_FALSE(library->token());
}

TEST_F(AccountSectionTest, SigningInWaitsForTheBrowserAndAFailureStaysShownUntilTheNextAttempt)
{
    // Without a client ID and secret the sign-in would stop with an error before opening the
    // browser.
    store->set("clientID", "google-client");
    store->set("clientSecret", "google-secret");
    MemorySecretStore tokenSecrets;
    TokenStore tokens(tokenSecrets, "");
    CalendarAuth calendars(tokens, tokenSecrets, *store);
    RecordingWorkspace browser;
    // Has to exist before show, which hands its pointer to the account.
    google = std::make_unique<GoogleAuth>(calendars, http, browser, *store);
    SectionHosts& section = show(std::nullopt, std::nullopt, std::nullopt);

    ASSERT_TRUE(section.press(loop, "Sign in with Google", true));
    EXPECT_EQ(browser.opened.size(), 1u) << "the second look's press came while busy";
    EXPECT_EQ(section.labels(), (Labels{"Ovra account", "Not signed in", "Your tasks, notes and themes on every computer",
                                        "[Waiting…]", signedOutNote}));
    section.write("account-waiting");
    // Press succeeds even on a disabled button, so the number of opened pages is what proves that
    // nothing happened.
    ASSERT_TRUE(section.press(loop, "Waiting…"));
    EXPECT_EQ(browser.opened.size(), 1u) << "the button is disabled while it waits";

    // Six minutes on the virtual loop outlast the sign-in's wait without the test taking that
    // long.
    loop.advance(std::chrono::minutes(6));
    loop.runUntilSettled();
    EXPECT_TRUE(section.shows("Sign-in timed out.")) << ::testing::PrintToString(section.labels());
    section.write("account-error");
    ASSERT_TRUE(section.press(loop, "Sign in with Google"));
    EXPECT_FALSE(section.shows("Sign-in timed out.")) << "a new attempt clears it";
}

} // namespace
} // namespace ovra::testing
