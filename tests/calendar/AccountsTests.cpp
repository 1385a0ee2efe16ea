/*
 * Checks how accounts outlive a run: refresh tokens are kept in the secret store under each
 * account's id, and the list of accounts, without tokens, is kept as JSON through the token store.
 * A test usually seeds these stores, calls open() to load them, changes accounts through store,
 * rename or signOut, which also save, and then reads the stores back. Another open() on the same
 * stores stands for a restart. Seeding has to come before open(), since the list is loaded there.
 */
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace ovra;
using Json = nlohmann::json;

namespace {

// The token store and the accounts object built on it refer to the secrets and settings held here,
// so they must not outlive the fixture.
class AccountsTest : public testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The fixture is built anew for each test, so only a static counter can give every test
        // its own folder and settings names.
        static int counter = 0;
        ++counter;
        folders::ensure(folders::config());
        legacy = folders::applicationSupport() + "/accounts-test-" + std::to_string(counter);
        settings = std::make_unique<Settings>("accounts-test-" + std::to_string(counter));
        // The numbers start again with each process, so settings of the same name may be left from
        // an earlier run.
        settings->removePersistentDomain();
        tokens = std::make_unique<TokenStore>(secrets, legacy);
    }
    void TearDown() override { MainLoop::setMain(nullptr); }

    // Each call gives a new object with nothing in memory, over the same secrets, files and
    // settings.
    std::unique_ptr<CalendarAuth> open() { return std::make_unique<CalendarAuth>(*tokens, secrets, *settings); }
    std::optional<std::string> tokenOf(const std::string& id) { return secrets.read(CalendarAuth::tokenService, id); }
    // Only for tests where a list has been saved; without one there is nothing to dereference.
    Json storedList() { return Json::parse(*tokens->get("accounts.json")); }

    VirtualLoop loop;
    MemorySecretStore secrets;
    std::string legacy;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TokenStore> tokens;
};

// Leaves the provider and the editing flag out, and a record without a provider counts as Google.
Account google(std::string email, std::string token, std::optional<std::string> scopes = std::nullopt)
{
    return Account{std::move(email), std::move(token), std::move(scopes), std::nullopt, std::nullopt};
}

} // namespace

TEST(AccountRecord, IdsAndEditingRules)
{
    struct Case {
        const char* what;
        Account account;
        std::string id;
        bool canEdit;
    } cases[] = {
        {"google read-only", google("ana@example.com", "t", "https://www.googleapis.com/auth/calendar.readonly"), "ana@example.com", false},
        {"google with events scope",
         google("ana@example.com", "t", "https://www.googleapis.com/auth/calendar.readonly https://www.googleapis.com/auth/calendar.events"),
         "ana@example.com", true},
        {"google editing flag has no effect", {"a@x", "t", std::nullopt, CalendarProvider::Google, true}, "a@x", false},
        {"microsoft editing", {"bo@x", "t", "openid Calendars.READWRITE", CalendarProvider::Microsoft, true}, "ms:bo@x", true},
        {"microsoft editing without scopes", {"bo@x", "t", std::nullopt, CalendarProvider::Microsoft, true}, "ms:bo@x", false},
        {"microsoft scopes without editing", {"bo@x", "t", "Calendars.ReadWrite", CalendarProvider::Microsoft, std::nullopt}, "ms:bo@x", false},
        {"local calendars", {Account::localCalendarsLabel, "", std::nullopt, CalendarProvider::Apple, true}, "mac:Calendars on this Mac", true},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.account.id(), c.id) << c.what;
        EXPECT_EQ(c.account.canEdit(), c.canEdit) << c.what;
    }
    Account local{Account::localCalendarsLabel, "", std::nullopt, CalendarProvider::Apple, false};
    // The label is part of the stored id and stays as it is; only the displayed name differs.
    EXPECT_EQ(local.displayName(), "Calendars on this computer");
}

TEST_F(AccountsTest, TokensGoToTheKeyringAndTheListCarriesNone)
{
    auto auth = open();
    auth->store(google("ana@example.com", "1//refresh-a", "scope-a"), "access-a", 1800);
    // No lifetime is given here, so the access token gets an hour, as the expiry below shows.
    auth->store({"bo@example.com", "refresh-b", "Calendars.Read", CalendarProvider::Microsoft, false}, "access-b", std::nullopt);
    // A Google record leaves out the provider and editing fields, a Microsoft one has both, and
    // neither holds a token.
    EXPECT_EQ(storedList(), Json::parse(R"([{"email":"ana@example.com","scopes":"scope-a"},
        {"email":"bo@example.com","scopes":"Calendars.Read","provider":"microsoft","editing":false}])"));
    EXPECT_EQ(tokenOf("ana@example.com"), "1//refresh-a");
    EXPECT_EQ(tokenOf("ms:bo@example.com"), "refresh-b");
    EXPECT_EQ(auth->accessTokens["ana@example.com"].expiry, loop.now() + std::chrono::seconds(1800));
    EXPECT_EQ(auth->accessTokens["ms:bo@example.com"].expiry, loop.now() + std::chrono::seconds(3600));

    // Signing in again with the same address replaces the record in place.
    auth->store(google("ana@example.com", "1//refresh-a2", "scope-a2"), "access", 60);
    EXPECT_EQ(auth->accounts().size(), 2u);
    EXPECT_EQ(auth->accounts()[0].scopes, "scope-a2");
    EXPECT_EQ(tokenOf("ana@example.com"), "1//refresh-a2");

    auto again = open();
    ASSERT_EQ(again->accounts().size(), 2u);
    EXPECT_EQ(again->accounts()[0].refreshToken, "1//refresh-a2");
    EXPECT_EQ(again->accounts()[1].id(), "ms:bo@example.com");
    // Access tokens live only in memory, so after a restart the first use has to refresh.
    EXPECT_TRUE(again->accessTokens.empty());
}

TEST_F(AccountsTest, AnOlderFileWithTokensInsideIsMovedIntoTheKeyring)
{
    tokens->set(R"([{"email":"ana@example.com","refreshToken":"old-token"}])", "accounts.json");
    auto auth = open();
    ASSERT_EQ(auth->accounts().size(), 1u);
    EXPECT_EQ(auth->accounts()[0].refreshToken, "old-token");
    // Saving the loaded account again is enough to bring its token into the keyring and write the
    // list without it.
    auth->store(auth->accounts()[0], "access", std::nullopt);
    EXPECT_EQ(tokenOf("ana@example.com"), "old-token");
    EXPECT_FALSE(storedList()[0].contains("refreshToken"));
}

TEST_F(AccountsTest, OneBadRecordIsDroppedAndNothingElseIsLost)
{
    secrets.write(CalendarAuth::tokenService, "ana@example.com", "", "token-a");
    secrets.write(CalendarAuth::tokenService, "ms:bo@example.com", "", "token-b");
    secrets.write(CalendarAuth::tokenService, "cy@example.com", "", "token-c");
    // The middle record names a provider the loader doesn't know. Its neighbours show that the
    // records before and after it are still read, in their order.
    std::string original = R"([{"email":"ana@example.com"},{"email":"bo@example.com","provider":"outlook"},{"email":"cy@example.com"}])";
    tokens->set(original, "accounts.json");
    auto auth = open();
    ASSERT_EQ(auth->accounts().size(), 2u);
    EXPECT_EQ(auth->accounts()[1].refreshToken, "token-c");

    // The next save keeps the readable records, the original text is kept aside, and the unreadable
    // record's secret stays.
    auth->signOut(auth->accounts()[0]);
    EXPECT_EQ(storedList(), Json::parse(R"([{"email":"cy@example.com"}])"));
    EXPECT_FALSE(tokenOf("ana@example.com"));
    // This token has no account in the loaded list, and a save would normally delete it as a
    // stray. After a load that dropped a record it has to stay, as it may belong to that record.
    EXPECT_EQ(tokenOf("ms:bo@example.com"), "token-b");
    bool keptAside = false;
    // The copy must equal the original text, dropped record included, so nothing is lost by the
    // shorter list that was saved.
    for (auto& name : secrets.accounts(TokenStore::service))
        if (name.rfind("accounts.json.unreadable-", 0) == 0)
            keptAside = *tokens->get(name) == original;
    EXPECT_TRUE(keptAside);
}

TEST_F(AccountsTest, AnUnreadableListIsKeptAsideAndStartsEmpty)
{
    secrets.write(CalendarAuth::tokenService, "ana@example.com", "", "token-a");
    tokens->set("{not json", "accounts.json");
    auto auth = open();
    EXPECT_TRUE(auth->accounts().empty());
    auth->store(google("new@example.com", "token-n"), "access", std::nullopt);
    EXPECT_EQ(tokenOf("ana@example.com"), "token-a");  // no pruning after a failed load
    size_t aside = 0;
    for (auto& name : secrets.accounts(TokenStore::service))
        aside += name.rfind("accounts.json.unreadable-", 0) == 0;
    // One copy only: the save after the failed load doesn't put a second one aside.
    EXPECT_EQ(aside, 1u);
}

TEST_F(AccountsTest, SavesPruneStrayTokensAfterACleanLoad)
{
    // No list is stored at all, which counts as a clean load, so the first save may delete tokens
    // that no account owns.
    secrets.write(CalendarAuth::tokenService, "left-over@example.com", "", "stale");
    auto auth = open();
    auth->store(google("ana@example.com", "token-a"), "access", std::nullopt);
    EXPECT_FALSE(tokenOf("left-over@example.com"));
    auth->signOut(auth->accounts()[0]);
    // Signing out the last account removes the entry instead of leaving an empty list.
    EXPECT_FALSE(tokens->get("accounts.json"));
    EXPECT_FALSE(tokenOf("ana@example.com"));
}

TEST_F(AccountsTest, WithoutAKeyringNothingIsWrittenAndTheReasonIsSaid)
{
    auto auth = open();
    // Switched off after loading, so that only the save fails.
    secrets.setAvailable(false);
    auth->store(google("ana@example.com", "token-a"), "access", std::nullopt);
    ASSERT_TRUE(auth->saveProblem());
    EXPECT_NE(auth->saveProblem()->find("keyring"), std::string::npos);
    EXPECT_EQ(auth->accounts().size(), 1u);  // kept in memory for this session
    // The accounts are not written to a plain file in place of the keyring.
    EXPECT_FALSE(files::exists(legacy + "/accounts.json"));
    // The store has to be readable again for the next checks; otherwise finding nothing would
    // prove nothing.
    secrets.setAvailable(true);
    EXPECT_FALSE(tokens->get("accounts.json"));
    EXPECT_EQ(secrets.size(), 0u);
}

TEST_F(AccountsTest, LegacyRefreshTokenBecomesOneAccount)
{
    files::makeFolders(legacy);
    files::writeAtomically(legacy + "/refresh_token", "legacy-token");
    auto auth = open();
    ASSERT_EQ(auth->accounts().size(), 1u);
    // The old file holds just a token and no address, so this placeholder serves as the email and,
    // with no prefix for Google, also as the id.
    EXPECT_EQ(auth->accounts()[0].email, "Google account");
    EXPECT_FALSE(auth->accounts()[0].canEdit());
    // Opening alone completes the move: the token is in the keyring and the old file is gone, with
    // no save by the test.
    EXPECT_EQ(tokenOf("Google account"), "legacy-token");
    EXPECT_FALSE(tokens->get("refresh_token"));
    EXPECT_FALSE(files::exists(legacy + "/refresh_token"));
}

TEST_F(AccountsTest, LegacyTokenStaysWhenItCantBeSaved)
{
    files::makeFolders(legacy);
    files::writeAtomically(legacy + "/refresh_token", "legacy-token");
    // With an address in the settings the account gets that instead of the placeholder.
    settings->set("googleEmail", "ana@example.com");
    secrets.setAvailable(false);
    auto auth = open();
    ASSERT_EQ(auth->accounts().size(), 1u);
    EXPECT_EQ(auth->accounts()[0].email, "ana@example.com");
    // The file is the only lasting copy of the token here, so deleting it would sign the user out
    // at the next start.
    EXPECT_TRUE(files::exists(legacy + "/refresh_token"));
}

TEST_F(AccountsTest, RenameAndSignOut)
{
    auto auth = open();
    Account ana = google("Google account", "token-a", "s");
    auth->store(ana, "access-a", std::nullopt);
    settings->set("calendarChoicesSettled", Json::array({"ana@example.com", "Google account"}));

    // Differs from the stored record only in its scopes. A rename that is handed an outdated
    // record must leave the list alone.
    Account stale = ana;
    stale.scopes = "older";
    auth->rename(stale, "ana@example.com");
    EXPECT_EQ(auth->accounts()[0].email, "Google account");

    auth->rename(ana, "ana@example.com");
    EXPECT_EQ(auth->accounts()[0].email, "ana@example.com");
    // The id follows the email, so the access token and the keyring entry both have to move to the
    // new key and leave nothing under the old one.
    EXPECT_EQ(auth->accessTokens.count("Google account"), 0u);
    EXPECT_EQ(auth->accessTokens["ana@example.com"].token, "access-a");
    EXPECT_EQ(tokenOf("ana@example.com"), "token-a");
    EXPECT_FALSE(tokenOf("Google account"));

    auth->signOut(auth->accounts()[0]);
    EXPECT_TRUE(auth->accounts().empty());
    // Signing out takes only that account's id off the settled list.
    EXPECT_EQ(*settings->value("calendarChoicesSettled"), Json::array({"Google account"}));
    auth->signOut(ana);  // not in the list: still rewrites the settled list
    EXPECT_EQ(*settings->value("calendarChoicesSettled"), Json::array());
}

TEST_F(AccountsTest, LabelsAndClientSettings)
{
    auto auth = open();
    // With no sign-in under way the label falls back to Google.
    EXPECT_EQ(auth->waitingLabel(), "Waiting for Google\u2026");
    auth->setSigningIn(CalendarProvider::Microsoft);
    EXPECT_EQ(auth->waitingLabel(), "Waiting for Microsoft\u2026");
    auth->setSigningIn(CalendarProvider::Apple);
    EXPECT_EQ(auth->waitingLabel(), "Waiting for Calendar\u2026");
    EXPECT_FALSE(auth->email());
    EXPECT_FALSE(auth->hasMacCalendars());
    auth->store({Account::localCalendarsLabel, "", std::nullopt, CalendarProvider::Apple, false}, "", std::nullopt);
    EXPECT_TRUE(auth->hasMacCalendars());
    EXPECT_EQ(auth->email(), Account::localCalendarsLabel);

    // Pasted values often bring spaces or a line break along; they are trimmed when read.
    settings->set("clientID", "  1234.apps.googleusercontent.com \n");
    CalendarAuth::setBundledForTesting({});
    EXPECT_EQ(CalendarAuth::setting("GoogleClientID", "clientID", *settings), "1234.apps.googleusercontent.com");
    CalendarAuth::setBundledForTesting({{"GoogleClientID", "   "}});
    EXPECT_EQ(CalendarAuth::bundled("GoogleClientID"), "   ");
    // A bundled value goes before the user's own, even one made of spaces, which is then trimmed
    // to nothing.
    EXPECT_EQ(CalendarAuth::setting("GoogleClientID", "clientID", *settings), "");
    CalendarAuth::setBundledForTesting({{"GoogleClientID", ""}});
    EXPECT_FALSE(CalendarAuth::bundled("GoogleClientID"));
    // The bundled values are shared by the whole process, so they are reset for the tests that
    // follow.
    CalendarAuth::setBundledForTesting({});
}
