/*
 * Checks how the account's remembered e-mail and name, the library's token and the service's
 * answers decide together whether somebody is signed in. Each test puts values in the settings,
 * builds a client and an account over them, runs one operation to its end on the virtual loop, and
 * then looks at the requests sent and at what is left in settings and secrets. Signing out clears
 * the local state whatever the service says, while deleting clears it only on answers that mean
 * the account is gone. The settings and secrets outlive an account, so cases that share a test set
 * them up again.
 */
#include "LibraryTesting.h"

#include "library/OvraAccount.h"

namespace ovra::testing {
namespace {

class AccountTest : public LibraryTest {
protected:
    // Replaces the account and the client, so a reference from an earlier call is dead. No Google
    // sign-in is passed, which the last test relies on.
    OvraAccount& makeAccount(std::optional<std::string> token = "t0k")
    {
        CloudLibrary& client = make(token);
        account = std::make_unique<OvraAccount>(OvraAccount::Services{.http = &http, .library = &client});
        return *account;
    }
    void TearDown() override
    {
        // The account points at the client that the base fixture owns, so it has to go first.
        account.reset();
        LibraryTest::TearDown();
    }
    // Returns once the loop has nothing left to do, so callers can check results straight away.
    void run(Task<void> task)
    {
        spawn(std::move(task));
        loop.runUntilSettled();
    }
    std::unique_ptr<OvraAccount> account;
};

TEST_F(AccountTest, TheAccountIsRememberedAndAnEmptyNameIsNone)
{
    store->set(OvraAccount::emailKey, "a@example.com");
    // An empty name in the settings reads as none, and setting an empty one below removes the key
    // instead of storing it.
    store->set(OvraAccount::nameKey, "");
    OvraAccount& signedIn = makeAccount();
    EXPECT_EQ(signedIn.email(), "a@example.com");
    EXPECT_FALSE(signedIn.name());
    EXPECT_TRUE(signedIn.isSignedIn());

    signedIn.set("b@example.com", "");
    EXPECT_FALSE(store->value(OvraAccount::nameKey));
    EXPECT_EQ(store->value(OvraAccount::emailKey), "b@example.com");
    // Without an e-mail the account is signed out although the client still has its token: being
    // signed in takes both.
    signedIn.set(std::nullopt, "Bea");
    EXPECT_FALSE(store->value(OvraAccount::emailKey));
    EXPECT_FALSE(signedIn.isSignedIn());

    // A remembered e-mail without a token is signed out.
    account.reset();
    // The client goes before its secret is removed, so that the next one starts without a token.
    library.reset();
    secrets->remove(Keychain::service, Keychain::account);
    store->set(OvraAccount::emailKey, "a@example.com");
    EXPECT_FALSE(makeAccount(std::nullopt).isSignedIn());
}

TEST_F(AccountTest, SigningOutForgetsTheTokenWhateverTheServiceAnswers)
{
    struct Case {
        const char* what;
        std::function<HttpResponse(const HttpRequest&)> reply;
    };
    // A success, a refusal and an exception from the transport have to end in the same local
    // state.
    const Case cases[] = {
        {"deleted", [](const HttpRequest&) { return HttpResponse{200, {}, "{}"}; }},
        {"refused", [](const HttpRequest&) { return HttpResponse{500, {}, ""}; }},
        {"offline", [](const HttpRequest&) -> HttpResponse { throw HttpError(HttpError::Kind::Transport, "No route."); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.override = c.reply;
        store->set(OvraAccount::emailKey, "a@example.com");
        // Moves the start of counting past the earlier cases' requests, which stay in the list;
        // count would otherwise find their DELETEs too.
        from = http.requests().size();
        // Built anew in each case because the previous sign-out removed the token.
        OvraAccount& signedIn = makeAccount();
        run(signedIn.signOut());
        EXPECT_EQ(count("DELETE", "api/library"), 1u);
        EXPECT_FALSE(library->token());
        EXPECT_FALSE(secrets->read(Keychain::service, Keychain::account));
        EXPECT_FALSE(signedIn.email());
        EXPECT_FALSE(store->value(OvraAccount::emailKey));
        EXPECT_FALSE(signedIn.busy());
    }

    // Signed out already: the remembered account goes, nothing is sent.
    store->set(OvraAccount::emailKey, "a@example.com");
    from = http.requests().size();
    OvraAccount& signedOut = makeAccount(std::nullopt);
    run(signedOut.signOut());
    EXPECT_EQ(http.requests().size(), from);
    EXPECT_FALSE(store->value(OvraAccount::emailKey));
}

// The opposite of signing out: a failure must leave token and e-mail in place so that the user can
// try again.
TEST_F(AccountTest, DeletingTheAccountForgetsItOnlyOnceTheServiceDid)
{
    struct Case {
        const char* what;
        std::function<HttpResponse(const HttpRequest&)> reply;
        std::optional<std::string> error;  // none: deleted
    };
    // 404 and 401 count as deleted, since neither leaves an account this token could delete.
    // Otherwise the message quotes the service's own error, the transport's text, or host and
    // status when the body is empty.
    const Case cases[] = {
        {"deleted", [](const HttpRequest&) { return HttpResponse{204, {}, ""}; }, std::nullopt},
        {"gone already", [](const HttpRequest&) { return HttpResponse{404, {}, ""}; }, std::nullopt},
        {"the token refused", [](const HttpRequest&) { return HttpResponse{401, {}, ""}; }, std::nullopt},
        {"refused", [](const HttpRequest&) { return HttpResponse{500, {}, ""}; },
         "Couldn't delete your account: 127.0.0.1 answered with status 500. Try again when you're online."},
        {"the service's reason", [](const HttpRequest&) { return HttpResponse{503, {}, R"({"error":"Down for repairs."})"}; },
         "Couldn't delete your account: Down for repairs. Try again when you're online."},
        {"offline", [](const HttpRequest&) -> HttpResponse { throw HttpError(HttpError::Kind::Transport, "No route to 127.0.0.1."); },
         "Couldn't delete your account: No route to 127.0.0.1. Try again when you're online."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.override = c.reply;
        store->set(OvraAccount::emailKey, "a@example.com");
        from = http.requests().size();
        OvraAccount& signedIn = makeAccount();
        run(signedIn.deleteAccount());
        ASSERT_EQ(http.requests().size(), from + 1);
        const HttpRequest& sent = http.requests().back();
        EXPECT_EQ(sent.method, "DELETE");
        EXPECT_EQ(sent.url, std::string(testBase) + "/api/account?account=1");
        // Compares the whole list, so any additional header fails the test.
        EXPECT_EQ(sent.headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer t0k"}}));
        EXPECT_EQ(signedIn.error(), c.error);
        // An expected error doubles as the expected state: with one, the account, token and e-mail
        // stay; without one, all three are gone.
        EXPECT_EQ(signedIn.isSignedIn(), c.error.has_value());
        EXPECT_EQ(secrets->read(Keychain::service, Keychain::account).has_value(), c.error.has_value());
        EXPECT_EQ(store->value(OvraAccount::emailKey).has_value(), c.error.has_value());
        EXPECT_FALSE(signedIn.busy());
    }

    // Without a token nothing is sent and the account stays as it is.
    secrets->remove(Keychain::service, Keychain::account);
    // Set again because the cases above may have changed it; the e-mail is then expected to
    // survive the call.
    store->set(OvraAccount::emailKey, "a@example.com");
    from = http.requests().size();
    OvraAccount& tokenless = makeAccount(std::nullopt);
    run(tokenless.deleteAccount());
    EXPECT_EQ(http.requests().size(), from);
    EXPECT_EQ(tokenless.email(), "a@example.com");
}

// The sign-in fails before any request, and since an account was already there, its e-mail and
// token must come through untouched.
TEST_F(AccountTest, SigningInWithoutAGoogleClientSaysSoAndOpensNothing)
{
    store->set(OvraAccount::emailKey, "a@example.com");
    OvraAccount& previous = makeAccount();
    run(previous.signIn());
    EXPECT_EQ(previous.error(), "Add your Google OAuth client ID and secret in Settings.");
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(previous.busy());
    EXPECT_EQ(previous.email(), "a@example.com") << "a failed sign-in keeps the account";
    EXPECT_EQ(library->token(), "t0k");
}

} // namespace
} // namespace ovra::testing
