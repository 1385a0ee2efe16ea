/*
 * Runs token refreshes, sign-ins and the editing switch against a loopback HTTP server, on a loop
 * whose clock the tests move by hand. In the first fixture a test sets the server's reply, puts an
 * account in place, asks for an access token and then checks the token, the stored account and the
 * form that was posted. The second fixture answers revocations and cancels a consent step as soon
 * as it waits for the browser. Google and Microsoft accounts both go through the same object,
 * which picks the provider from the account.
 */
#include "NetFixture.h"

#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/MicrosoftAuth.h"

#include <algorithm>

#include <nlohmann/json.hpp>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

class AccessTokens : public test::NetFixture {
protected:
    void SetUp() override
    {
        // The status, body and delay are read anew for each request, so a test can change them
        // between two calls without setting another handler.
        server.setHandler([this](const ServedRequest&) -> LoopbackHttpServer::Reply {
            std::lock_guard lock(mutex);
            ++tokenRequests;
            return {json(status, reply), std::chrono::milliseconds(delayMs)};
        });
        start();
    }
    std::mutex mutex;
    int tokenRequests = 0;
    int status = 200;
    // The 1800 s differ from the 3600 s that tests store by hand, so an expiry shows which of the
    // two it came from.
    std::string reply = R"({"access_token":"fresh","expires_in":1800})";
    int delayMs = 0;
};

TEST_F(AccessTokens, ACachedTokenIsUsedUntilAMinuteBeforeItExpires)
{
    Account a = googleAccount();
    auth->store(a, "cached", 3600);
    struct Case {
        std::chrono::seconds later;
        std::string token;
    };
    // 3600 s lifetime: at 3539 s 61 s remain; at 3541 s only 59 s.
    for (Case c : {Case{3539s, "cached"}, Case{2s, "fresh"}}) {
        // The steps add up: 3539 s and then 2 s more make 3541 s, so the second case depends on
        // the first.
        loop.advance(c.later);
        EXPECT_EQ(run(google->validAccessToken(a)), c.token) << c.later.count();
    }
    EXPECT_EQ(tokenRequests, 1);
    // The refreshed token lasts the reply's 1800 s.
    loop.advance(1739s);
    // Of the 1800 s, 61 are left, just outside the last minute, so the cached token is still used.
    EXPECT_EQ(run(google->validAccessToken(a)), "fresh");
    EXPECT_EQ(tokenRequests, 1);
    // The second argument forces a refresh although the cached token would still do.
    EXPECT_EQ(run(google->validAccessToken(a, true)), "fresh");
    EXPECT_EQ(tokenRequests, 2);
}

TEST_F(AccessTokens, TheGoogleRefreshPostsItsFormAndKeepsGrantedScopes)
{
    Account a = googleAccount();
    // The slashes and the plus have to be percent-encoded in the form; a bare plus would be
    // decoded as a space and the server would get another token.
    a.refreshToken = "1//refresh+token/x";
    signedIn(a);
    reply = R"({"access_token":"fresh","scope":"https://www.googleapis.com/auth/calendar.readonly https://www.googleapis.com/auth/calendar.events"})";
    EXPECT_EQ(run(google->validAccessToken(a, true)), "fresh");
    auto sent = server.requestsTo("/token");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_NE(sent[0].body.find("refresh_token=1%2F%2Frefresh%2Btoken%2Fx"), std::string::npos) << sent[0].body;
    EXPECT_NE(sent[0].body.find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(sent[0].body.find("client_secret=google-secret"), std::string::npos);
    ASSERT_EQ(auth->accounts().size(), 1u);
    // The account may now edit because the reply's scope, which includes calendar.events, has been
    // stored with it.
    EXPECT_TRUE(auth->accounts()[0].canEdit());
    // Without "expires_in" the token is good for an hour.
    EXPECT_EQ(auth->accessTokens.at(a.id()).expiry, loop.now() + 3600s);
}

TEST_F(AccessTokens, ConcurrentCallersShareOneRefresh)
{
    Account a = microsoftAccount();
    // Thirty seconds is inside the last minute, so the unforced callers need a refresh as well.
    auth->store(a, "about to expire", 30);
    // The slow reply keeps the first request open while the other two callers arrive.
    delayMs = 200;
    reply = R"({"access_token":"fresh","refresh_token":"rotated","expires_in":3600})";
    std::vector<std::string> tokens;
    int done = 0;
    // The last caller forces a refresh and still joins the one under way. A second request at this
    // point could send a refresh token that the first has just replaced.
    for (int i = 0; i < 3; ++i)
        spawn([&, i]() -> Task<void> {
            tokens.push_back(co_await google->validAccessToken(a, i == 2));
            ++done;
        });
    bool all = false;
    auto check = [&] { return all = done == 3; };
    // The three tasks have to be in flight together, so they are spawned and the loop is turned
    // until all have finished, instead of running them one after another.
    while (!check())
        loop.runUntil(check, 0s, 50ms);
    EXPECT_EQ(tokens, (std::vector<std::string>{"fresh", "fresh", "fresh"}));
    EXPECT_EQ(tokenRequests, 1);
    EXPECT_EQ(auth->accounts()[0].refreshToken, "rotated");
    // The next refresh sends the rotated token.
    run(google->validAccessToken(a, true));
    EXPECT_NE(server.requests().back().body.find("refresh_token=rotated"), std::string::npos);
}

TEST_F(AccessTokens, RefusedRefreshes)
{
    struct Case {
        Account account;
        int status;
        std::string body;
        std::string message;
        bool signedOut;
    };
    // Only invalid_grant and interaction_required mean that the account itself has lost its
    // access, so only they sign it out. A server error, a reply without a token or a refused
    // client leaves it in place. Where the reply has no readable error, the code is unknown_error
    // and the description is empty, which leaves the space at the end of the message. The
    // Microsoft row with status 200 shows that success without an access token is a failure too.
    const Case cases[] = {
        {googleAccount(), 400, R"({"error":"invalid_grant"})", "ana@example.com was signed out by Google. Add it again.",
         true},
        {microsoftAccount(), 400, R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})",
         "mo@contoso.com was signed out by Microsoft. Add it again.", true},
        {microsoftAccount(), 400, R"({"error":"interaction_required","error_description":"consent"})",
         "mo@contoso.com was signed out by Microsoft. Add it again.", true},
        {googleAccount(), 500, "<html>busy</html>", "Google sign-in failed: unknown_error ", false},
        {microsoftAccount(), 200, R"({"token_type":"Bearer"})", "Microsoft sign-in failed: unknown_error ", false},
        {googleAccount(), 401, R"({"error":"invalid_client","error_description":"The OAuth client was not found."})",
         "Google sign-in failed: invalid_client The OAuth client was not found.", false},
    };
    for (auto& c : cases) {
        signedIn(c.account);
        status = c.status;
        reply = c.body;
        // The lambda wraps the token's task in a task without a result. It is a temporary, so its
        // captures live only to the end of this statement and the task must be finished by then.
        EXPECT_EQ(errorOf([&]() -> Task<void> { co_await google->validAccessToken(c.account, true); }()), c.message);
        EXPECT_EQ(auth->accounts().empty(), c.signedOut) << c.body;
        // The accounts that were kept have to go, or the next case's check for an empty list would
        // count them.
        auth->signOut(c.account);
    }
}

TEST_F(AccessTokens, MissingClientIdentifiers)
{
    // The client ID is left in place: a missing secret alone is enough for the message.
    settings->remove("clientSecret");
    settings->remove("microsoftClientID");
    EXPECT_EQ(errorOf([&]() -> Task<void> { co_await google->validAccessToken(googleAccount()); }()),
              "Add your Google OAuth client ID and secret in Settings.");
    EXPECT_EQ(errorOf([&]() -> Task<void> { co_await google->validAccessToken(microsoftAccount()); }()),
              "This copy of Ovra has no Microsoft sign-in built in.");
    // Both calls fail before anything is sent.
    EXPECT_EQ(tokenRequests, 0);
}

TEST_F(AccessTokens, MicrosoftRefreshAsksForTheScopesOfItsEditingState)
{
    struct Case {
        std::optional<bool> editing;
        std::string scopeSent;
        bool takesReplyScope;
    };
    const Case cases[] = {
        {false, "offline_access%20openid%20email%20User.Read%20Calendars.Read", false},
        {std::nullopt, "offline_access%20openid%20email%20User.Read%20Calendars.Read", false},
        {true, "offline_access%20openid%20email%20User.Read%20Calendars.Read%20Calendars.ReadWrite", true},
    };
    for (auto& c : cases) {
        Account a = microsoftAccount();
        a.editing = c.editing;
        signedIn(a);
        // The same reply, with write access in it, is given to all three accounts. Only the one
        // with editing turned on takes its scope over; the others must not gain rights from a
        // reply.
        reply = R"({"access_token":"t","scope":"User.Read Calendars.ReadWrite"})";
        run(google->validAccessToken(a, true));
        std::string body = server.requests().back().body;
        // The added ampersands make the search match the whole parameter, wherever it stands in
        // the form. Without them the read-only list would also be found inside the editing one,
        // which begins with the same text.
        EXPECT_NE(("&" + body + "&").find("&scope=" + c.scopeSent + "&"), std::string::npos) << body;
        EXPECT_EQ(auth->accounts()[0].scopes == "User.Read Calendars.ReadWrite", c.takesReplyScope);
        // Without a new refresh token the old one stays.
        EXPECT_EQ(auth->accounts()[0].refreshToken, a.refreshToken);
        auth->signOut(a);
    }
}

TEST_F(AccessTokens, ATokenRequestPastTheTimeLimitFails)
{
    // The server holds back its reply while the loop's clock jumps ahead, so the time limit is
    // reached first.
    delayMs = 3000;
    Account a = googleAccount();
    std::string error;
    bool done = false;
    spawn([&]() -> Task<void> {
        try {
            co_await google->validAccessToken(a, true);
        } catch (const std::exception& e) {
            error = e.what();
        }
        done = true;
    });
    // Lets the request start before the clock moves, so that its limit is counted from here: at 59
    // s it is still waiting, at 61 s it has failed.
    loop.runUntilIdle();
    loop.advance(59s);
    EXPECT_FALSE(done);
    loop.advance(2s);
    finish(done);
    EXPECT_FALSE(error.empty());
}

} // namespace

namespace {

class EditingSwitch : public test::NetFixture {
protected:
    void SetUp() override
    {
        server.route("POST", "/revoke", json(200, "{}"));
        start();
    }
    // Runs the switch; a consent step that opens the browser is cancelled like the sign-in window's Cancel.
    std::string toggle(bool wanted, const Account& account)
    {
        bool done = false;
        std::string error;
        spawn([&, account]() -> Task<void> {
            try {
                co_await google->setEditing(wanted, account);
            } catch (const std::exception& e) {
                error = e.what();
            }
            done = true;
        });
        // Stops at whichever comes first, the end of the switch or the wait for the browser,
        // because a switch that needs no consent never opens one. The count keeps a switch that
        // does neither from looping here for good.
        for (int i = 0; i < 100 && !done && !google->isWaitingForBrowser(); ++i)
            loop.runUntil([&] { return done || google->isWaitingForBrowser(); }, 0s, 50ms);
        // Cancelling makes the pending switch throw, and that message is what the caller gets
        // back; an empty string means that the switch went through.
        if (google->isWaitingForBrowser())
            google->cancelSignIn();
        finish(done);
        return error;
    }
};

TEST_F(EditingSwitch, WhatTurningEditingOnAndOffDoes)
{
    Account readOnly = googleAccount();
    Account editing = googleAccount("ed@example.com");
    editing.scopes = std::string(GoogleAuth::readOnlyScope) + " " + googleEditScope;
    Account msGranted = microsoftAccount("granted@contoso.com");
    // The grant already covers writing but editing isn't turned on, so switching it on needs only
    // the flag.
    msGranted.scopes = MicrosoftAuth::editingScopes;
    Account msReadOnly = microsoftAccount("ro@contoso.com");
    struct Case {
        std::string what;
        Account account;
        bool wanted;
        bool opensBrowser;
        bool revokes;
        bool stays;
        std::optional<bool> editingAfter;
    };
    // A Google account's editing follows its granted scopes, so turning it off means revoking the
    // grant and asking again, and the account is gone if that is cancelled. A Microsoft account
    // has a flag beside its grant: off only clears the flag, and on needs the browser only if the
    // grant lacks writing. The last column is compared for Microsoft accounts alone.
    const Case cases[] = {
        {"google already editing", editing, true, false, false, true, std::nullopt},
        {"google on asks again", readOnly, true, true, false, true, std::nullopt},
        {"google off revokes, then asks; a cancelled consent signs out", editing, false, true, true, false, std::nullopt},
        {"microsoft on with a writing grant", msGranted, true, false, false, true, true},
        {"microsoft off keeps the grant", [&] { Account a = msGranted; a.editing = true; return a; }(), false, false,
         false, true, false},
        {"microsoft on without a writing grant asks again", msReadOnly, true, true, false, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        signedIn(c.account);
        // Opened pages and requests pile up over the cases, so each case compares with the counts
        // from before its own switch.
        size_t opened = workspace.opened.size();
        size_t revokes = server.requestsTo("/revoke").size();
        std::string error = toggle(c.wanted, c.account);
        EXPECT_EQ(workspace.opened.size() > opened, c.opensBrowser);
        EXPECT_EQ(server.requestsTo("/revoke").size() > revokes, c.revokes);
        // Each consent that opens is cancelled, so an error is expected in just those cases.
        EXPECT_EQ(error.empty(), !c.opensBrowser) << error;
        auto stored = std::find_if(auth->accounts().begin(), auth->accounts().end(),
                                   [&](const Account& a) { return a.id() == c.account.id(); });
        ASSERT_EQ(stored != auth->accounts().end(), c.stays);
        if (stored != auth->accounts().end() && c.account.kind == CalendarProvider::Microsoft) {
            EXPECT_EQ(stored->editing, c.editingAfter);
            EXPECT_EQ(stored->scopes, c.account.scopes);
        }
        if (c.opensBrowser) {
            auto url = Url::parse(workspace.opened.back());
            bool hinted = false;
            for (auto& [name, value] : url->queryItems())
                hinted = hinted || (name == "login_hint" && value == c.account.email);
            // The address in the link points the consent page at the account being switched rather
            // than another one signed in to the browser.
            EXPECT_TRUE(hinted);
        }
        // The scopes asked for depend on the flag, so a token fetched under the old setting must
        // not be used again.
        if (!c.opensBrowser && c.account.kind == CalendarProvider::Microsoft) {
            EXPECT_EQ(auth->accessTokens.count(c.account.id()), 0u);  // the next use refreshes
        }
        EXPECT_EQ(auth->signingIn(), std::nullopt);
        auth->signOut(c.account);
    }
}

TEST_F(EditingSwitch, ASignInWithoutClientIdentifiersChangesNothing)
{
    settings->remove("clientID");
    EXPECT_EQ(errorOf([&]() -> Task<void> { co_await google->signIn(CalendarProvider::Google); }()),
              "Add your Google OAuth client ID and secret in Settings.");
    settings->remove("microsoftClientID");
    EXPECT_EQ(errorOf([&]() -> Task<void> { co_await google->signIn(CalendarProvider::Microsoft); }()),
              "This copy of Ovra has no Microsoft sign-in built in.");
    // The identifiers are checked before a page is opened, and the failed attempt isn't left
    // marked as a sign-in under way.
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_EQ(auth->signingIn(), std::nullopt);
}

} // namespace
