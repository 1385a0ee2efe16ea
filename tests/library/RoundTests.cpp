/*
 * Checks whole rounds of the client against scripted replies: a read of the document, then a write
 * when there is something to say, and what error, token, revision and stored marks are left
 * afterwards. A test prepares the store, the service and the hooks first, then makes the client,
 * starts the work and lets the loop settle before it looks. Tables that make one client per case
 * destroy it before the next, so that no case inherits a running one.
 */
#include "LibraryTesting.h"

#include "platform/SecretStore.h"

namespace ovra::testing {
namespace {

using RoundTest = LibraryTest;

TEST_F(RoundTest, WithoutABaseNothingLeavesAndTheRoundSaysWhy)
{
    // Taken away before the client is made and started, so no part of the run has an address to
    // send to.
    store->remove("cloudBase");
    // The local reference hides the fixture's owning pointer of the same name. Tests that reset
    // the pointer call their reference client instead.
    auto& library = make();
    library.start();
    loop.runUntilSettled();
    // Long enough for several regular rounds, so those started by the timer are covered as well.
    loop.advance(std::chrono::minutes(10));
    loop.runUntilSettled();
    spawn(library.disconnect());
    loop.runUntilSettled();
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(library.error(), "Couldn't delete your online library: " + std::string(CloudLibrary::noBaseMessage));
    EXPECT_EQ(library.token(), "t0k");  // nothing was deleted, so nothing is forgotten
    // A plain round puts the bare reason in place of the longer sentence that disconnect left.
    syncNow();
    EXPECT_EQ(library.error(), CloudLibrary::noBaseMessage);
    EXPECT_FALSE(library.connectorURL().has_value());
}

TEST_F(RoundTest, AFailedReadSaysWhatWentWrongAndChangesNothingElse)
{
    struct Case {
        const char* what;
        std::function<HttpResponse(const HttpRequest&)> reply;
        std::string error;  // empty: any non-empty sentence
        bool tokenKept;
    };
    const Case cases[] = {
        {"no connection", [](const HttpRequest&) -> HttpResponse { throw HttpError(HttpError::Kind::Transport, "No route to 127.0.0.1:9."); },
         "No route to 127.0.0.1:9.", true},
        {"not JSON", [](const HttpRequest&) { return HttpResponse{200, {}, "<html>"}; }, "", true},
        {"not an object", [](const HttpRequest&) { return HttpResponse{200, {}, "[1]"}; }, "Couldn't reach 127.0.0.1.", true},
        {"a status", [](const HttpRequest&) { return HttpResponse{500, {}, ""}; }, "Couldn't reach 127.0.0.1.", true},
        {"the service's sentence, made safe to show",
         [](const HttpRequest&) { return HttpResponse{503, {}, R"({"error":"Down\n\u0007for maintenance."})"}; },
         "Down for maintenance.", true},
        {"a long sentence", [](const HttpRequest&) { return HttpResponse{503, {}, json::write(json::Value{{"error", std::string(900, 'x')}})}; },
         std::string(300, 'x'), true},
        {"the library gone, in the service's words",
         [](const HttpRequest&) { return HttpResponse{401, {}, R"({"error":"That library was deleted."})"}; },
         "That library was deleted.", false},
        {"the library gone", [](const HttpRequest&) { return HttpResponse{401, {}, ""}; },
         "Your online library is gone. Connect again to make a new one.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool accountCleared = false;
        // Set before the client is made, which is when the hooks are handed over.
        hooks.accountGone = [&] { accountCleared = true; };
        service.override = c.reply;
        CloudLibrary& client = make();
        syncNow();
        ASSERT_TRUE(client.error().has_value());
        if (!c.error.empty()) {
            EXPECT_EQ(*client.error(), c.error);
        }
        EXPECT_EQ(client.token().has_value(), c.tokenKept);
        // Memory and keyring have to agree; a token left in the keyring would be back at the next
        // start.
        EXPECT_EQ(secrets->read(Keychain::service, Keychain::account).has_value(), c.tokenKept);
        // The hook fires exactly when the token is lost. A passing failure such as a 500 must not
        // clear the account.
        EXPECT_EQ(accountCleared, !c.tokenKept);
        EXPECT_FALSE(client.lastSync().has_value());
        EXPECT_FALSE(client.syncing());
        // Without a document there is nothing to compare with, so a failed read ends the round
        // before the write.
        EXPECT_EQ(count("PUT", "api/library"), 0u);
        // Destroys the client and lets its remaining work finish before the next case changes the
        // reply.
        library.reset();
        loop.runUntilSettled();
    }
}

TEST_F(RoundTest, ARefusedWriteKeepsTheRevisionAndThePreviewMarks)
{
    service.document = {{"rev", 5}, {"themes", json::Value::object()}};
    service.writeStatus = 500;
    service.writeReply = "";
    store->set("cloudPreviewSent", json::Value{{"a", 1}});
    auto& library = make();
    syncNow();
    EXPECT_EQ(library.error(), "Couldn't save to 127.0.0.1.");
    // The read brought revision 5, but it counts only once the write has been accepted, so the
    // client is still at its initial 0.
    EXPECT_EQ(library.rev(), 0);
    EXPECT_EQ(*store->value("cloudPreviewSent"), (json::Value{{"a", 1}}));

    // The revision comes from the document read, whatever the write's reply says.
    service.writeStatus = 200;
    service.writeReply = R"({"rev": 99})";
    syncNow();
    EXPECT_FALSE(library.error().has_value());
    // 5 from the document and not 99 from the reply to the write.
    EXPECT_EQ(library.rev(), 5);
    ASSERT_TRUE(library.lastSync().has_value());

    // A document without a revision leaves the last known one standing instead of setting it back
    // to 0.
    service.document.erase("rev");
    syncNow();
    EXPECT_EQ(library.rev(), 5);
}

TEST_F(RoundTest, RoundsDontOverlapAndSignEveryRequest)
{
    service.document = {{"rev", 1}};
    auto& library = make();
    overlay = true;
    // Both are started before the loop runs, so the second finds the first under way. One read and
    // one write in the end show that it neither ran beside the first nor was made up for later.
    spawn(library.sync());
    spawn(library.sync());
    loop.runUntilSettled();
    EXPECT_EQ(count("GET", "api/library"), 1u);
    EXPECT_EQ(count("PUT", "api/library"), 1u);
    for (const HttpRequest& r : http.requests()) {
        EXPECT_EQ(r.header("Authorization"), "Bearer t0k");
        EXPECT_EQ(r.header("X-Ovra-Caps"), "requests,checks,assets");
        EXPECT_EQ(r.header("X-Ovra-TZ"), "Europe/Berlin");
        EXPECT_EQ(r.header("X-Ovra-Version"), CloudLibrary::appVersion());
        EXPECT_EQ(r.header("X-Ovra-Busy"), "overlay");
        // A redirect to another origin is not followed, so the token in the header does not travel
        // there.
        EXPECT_EQ(r.crossOrigin, CrossOriginRedirect::Refuse);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.url.rfind("http://127.0.0.1:9/api/", 0), 0u) << r.url;
    }
    // The first request is the read of the document, and its reply may not grow beyond this limit.
    EXPECT_EQ(http.requests()[0].maxBodyBytes, CloudLibrary::documentBytes);
    overlay = false;
    syncNow();
    // Without an overlay the header is left out, not sent empty.
    EXPECT_FALSE(http.requests().back().header("X-Ovra-Busy").has_value());
}

TEST_F(RoundTest, AQuietRoundWritesNothingButStillTakesTheRevision)
{
    // A service that moves its revision only on a change would otherwise be woken by every write.
    service.document = {{"rev", 3}};
    auto& library = make();
    syncNow();
    ASSERT_EQ(count("PUT", "api/library"), 1u);  // the first round says this computer's calendars
    // Moves the revision and nothing else, so the next round has news to take but none to give.
    service.document["rev"] = 4;
    syncNow();
    EXPECT_EQ(count("PUT", "api/library"), 1u);
    EXPECT_EQ(library.rev(), 4);
    EXPECT_TRUE(library.lastSync().has_value());
    // A change here goes up again.
    store->set("theme", "dusk");
    syncNow();
    ASSERT_EQ(count("PUT", "api/library"), 2u);
    // What the store keeps as theme goes up under the name active.
    EXPECT_EQ(service.writes.back()["active"], "dusk");
}

TEST_F(RoundTest, DisconnectForgetsOnlyWhatTheServiceDeleted)
{
    struct Case {
        const char* what;
        std::function<HttpResponse(const HttpRequest&)> reply;
        bool forgotten;
        std::string error;
    };
    // 204, 404 and 401 all mean that the service no longer holds the library, so it is forgotten
    // here. With another status or no connection it may still exist, and the token is kept for
    // another try.
    const Case cases[] = {
        {"deleted", [](const HttpRequest&) { return HttpResponse{204, {}, ""}; }, true, ""},
        {"already gone", [](const HttpRequest&) { return HttpResponse{404, {}, ""}; }, true, ""},
        {"token unknown", [](const HttpRequest&) { return HttpResponse{401, {}, ""}; }, true, ""},
        {"refused", [](const HttpRequest&) { return HttpResponse{500, {}, R"({"error":"Try later."})"}; }, false,
         "Couldn't delete your online library: Try later."},
        {"refused without words", [](const HttpRequest&) { return HttpResponse{502, {}, ""}; }, false,
         "Couldn't delete your online library: 127.0.0.1 answered with status 502."},
        {"offline",
         [](const HttpRequest&) -> HttpResponse { throw HttpError(HttpError::Kind::Transport, "No network."); },
         false, "Couldn't delete your online library: No network."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because a case that forgets removes both marks.
        store->set("cloudActiveAt", 5);
        store->set("assetFailures", json::Value{{"abcd", "Too big."}});
        service.override = c.reply;
        CloudLibrary& client = make();
        spawn(client.disconnect());
        loop.runUntilSettled();
        const HttpRequest& sent = http.requests().back();
        EXPECT_EQ(sent.method, "DELETE");
        EXPECT_EQ(sent.headers.size(), 1u);  // the token, nothing else
        EXPECT_EQ(client.token().has_value(), !c.forgotten);
        EXPECT_EQ(secrets->read(Keychain::service, Keychain::account).has_value(), !c.forgotten);
        EXPECT_EQ(store->contains("cloudActiveAt"), !c.forgotten);
        EXPECT_EQ(store->contains("assetFailures"), !c.forgotten);
        // No error and an empty text compare equal here, so one column serves both outcomes.
        EXPECT_EQ(client.error().value_or(""), c.error);
        library.reset();
        loop.runUntilSettled();
    }
}

TEST_F(RoundTest, AKeyringThatWontKeepTheTokenIsSaidAndTheTokenServesThisRun)
{
    service.document = {{"rev", 1}};
    auto& library = make(std::nullopt);
    secrets->setAvailable(false);
    // Adopting a token starts a round by itself: the time of the last sync below is there without
    // a separate call.
    spawn(library.adopt("n3w"));
    loop.runUntilSettled();
    EXPECT_EQ(library.token(), "n3w");
    std::string expected = std::string(noKeyringMessage) + " Until then Ovra forgets the online library when it quits.";
    // A complete round normally clears the error. This one stays, because the keyring still
    // doesn't hold the token.
    EXPECT_EQ(library.error(), expected);  // still said after the complete round
    EXPECT_TRUE(library.lastSync().has_value());
    EXPECT_EQ(http.requests().front().header("Authorization"), "Bearer n3w");
}

TEST_F(RoundTest, ForgetWithoutATokenStillClearsTheKeyringAndTheMarks)
{
    auto& library = make(std::nullopt);
    // Written after the client was made without a token, so the keyring holds something that the
    // client doesn't know of.
    secrets->write(Keychain::service, Keychain::account, "library", "stale");
    store->set("cloudPreviewSent", json::Value{{"a", 1}});
    library.forget();
    EXPECT_FALSE(secrets->read(Keychain::service, Keychain::account).has_value());
    EXPECT_FALSE(store->contains("cloudPreviewSent"));
    // Forgetting is local; unlike disconnecting, it sends no DELETE.
    EXPECT_TRUE(http.requests().empty());
}

} // namespace
} // namespace ovra::testing
