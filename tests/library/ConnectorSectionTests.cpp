// The connector section: its three rows, the approval of the web sign-in by its code, and the
// library's status, on the virtual loop against a scripted service.
#include "SectionTesting.h"

#include "calendar/DateFormats.h"
#include "connector/ConnectorSection.h"
#include "connector/SetupCommand.h"
#include "platform/Clipboard.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "themes/services/OvraSignals.h"

#include <fstream>

namespace ovra::testing {
namespace {

using Labels = std::vector<std::string>;

constexpr const char* webNote = "Claude asks Ovra to approve when you connect, so only you can let it in. It can change "
                                "your themes and read and add to your tasks and notes, nothing else.";

// Puts the section over a scripted service, a recording workspace and a fake clipboard. Pairing
// requests are kept and answered by pairReply, which a test can replace at any time because it is
// looked up for each request.
class ConnectorSectionTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        Workspace::setStandard(workspace);
        hearing = NotificationCenter::shared().observe(OvraSignals::closeOverlay, [this](const Notification&) { ++closes; });
        // Pairing is answered here, and so is creating a library, which yields the token "made".
        // Everything else gets the standard replies.
        service.override = [this](const HttpRequest& request) -> HttpResponse {
            if (request.url.find("/api/oauth/pair") != std::string::npos) {
                json::Value body = json::Value::parse(request.body);
                pairCalls.push_back(body);
                return pairReply(body);
            }
            if (request.method == "POST" && request.url.find("/api/library") != std::string::npos)
                return {201, {}, R"({"token":"made"})"};
            return service.standard(request);
        };
    }
    void TearDown() override
    {
        // The builder refers to the client, so the hosts go before the base fixture takes the
        // library down.
        hosts.reset();
        // The standard workspace is global and would otherwise keep this test's recorder.
        Workspace::setStandard(nullptr);
        LibraryTest::TearDown();
    }
    SectionHosts& show(std::optional<std::string> token = "t0k", std::optional<std::string> bundle = std::nullopt)
    {
        hosts.reset();
        CloudLibrary& client = make(token);
        // Makes a new section for each build, so the bundle has to be set in here; it is captured
        // by value because the parameter is gone by then.
        hosts = std::make_unique<SectionHosts>([&client, bundle](const OverlayTheme& theme) {
            ConnectorSection section{theme, &client};
            section.desktopBundle = bundle;
            return section.body();
        });
        return *hosts;
    }
    // Opens the code field and types the code (with Return when it ends in "\n").
    void enter(const std::string& code, bool both = false)
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so later checks
        // may fail as a consequence.
        ASSERT_TRUE(hosts->press(loop, "Enter code", both));
        ASSERT_TRUE(hosts->focusField(loop, both));
        hosts->type(loop, code, both);
    }

    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    FakeClipboard clipboard;
    NotificationObserver hearing;
    int closes = 0;
    std::vector<json::Value> pairCalls;
    // Serves the lookup and the decision alike, so tests that only need a pairing to succeed can
    // leave it as it is.
    std::function<HttpResponse(const json::Value&)> pairReply = [](const json::Value&) {
        return HttpResponse{200, {}, R"({"client":"Claude","host":"claude.ai","code":"ABCD-2345"})"};
    };
    std::unique_ptr<SectionHosts> hosts;
};

TEST(ConnectorSectionRules, CodesCountLettersAndDigitsOfAnyScriptAndThePageEncodesTheAddress)
{
    struct Code {
        const char* typed;
        size_t counted;
    };
    // Counts characters, not bytes: "ÄБ٣4-é" has four letters and digits beyond ASCII plus the 4,
    // which makes five. Hyphens and spaces don't count, so "abcd 234" has seven.
    for (const Code& c : {Code{"ABCD-2345", 8}, Code{"abcd 234", 7}, Code{"  -- ", 0}, Code{"ÄБ٣4-é", 5}}) {
        EXPECT_EQ(ConnectorSection::codeCharacters(c.typed), c.counted) << c.typed;
    }
    // The address is itself a parameter of the page. Left unencoded, its "&b=2" would be read as
    // another parameter of claude.ai.
    EXPECT_EQ(ConnectorSection::connectorPage("https://ovra.example/api/mcp?a=1&b=2"),
              "https://claude.ai/customize/connectors?modal=add-custom-connector&connectorName=Ovra"
              "&connectorUrl=https%3A%2F%2Fovra.example%2Fapi%2Fmcp%3Fa%3D1%26b%3D2");
}

// Follows a pairing through both decisions: Return sends the lookup, the answer names who is
// asking, and the decision goes out with the same code. OK then brings back the first step.
TEST_F(ConnectorSectionTest, ACodeIsLookedUpAsTypedAndTheDecisionIsSent)
{
    struct Case {
        const char* what;
        const char* press;           // the decision's button
        const char* action;          // sent with the code
        const char* said;            // what the section says after it
        bool syncs;                  // a round follows
    };
    const Case cases[] = {
        {"allowed", "Allow", "approve", "Connected. Go back to Claude to carry on.", true},
        {"declined", "Don't allow", "deny", "Declined.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pairCalls.clear();
        SectionHosts& section = show();
        enter("abcd-2345\n");
        ASSERT_EQ(pairCalls.size(), 1u);
        EXPECT_EQ(pairCalls[0], (json::Value{{"action", "lookup"}, {"code", "abcd-2345"}})) << "sent as typed";
        EXPECT_TRUE(section.shows("Let Claude (claude.ai) make, change and apply your Ovra themes, and read and add to "
                                  "your tasks and notes?"));
        // Taken after the lookup and before the decision, so that a read counted below can come
        // only from the decision.
        size_t reads = count("GET", "api/library");
        ASSERT_TRUE(section.press(loop, c.press));
        loop.runUntilSettled();
        ASSERT_EQ(pairCalls.size(), 2u);
        EXPECT_EQ(pairCalls[1], (json::Value{{"action", c.action}, {"code", "abcd-2345"}}));
        // Asks whether any round followed, not how many; declining must cause none.
        EXPECT_EQ(count("GET", "api/library") > reads, c.syncs);
        EXPECT_TRUE(section.shows(c.said));
        ASSERT_TRUE(section.press(loop, "OK"));
        EXPECT_TRUE(section.shows("Enter code")) << "back to the start";
        EXPECT_FALSE(section.shows(c.said));
    }
}

TEST_F(ConnectorSectionTest, AShortCodeIsNotSentAndAFailureBringsTheFieldBackWithTheCode)
{
    SectionHosts& section = show();
    // Return is pressed with one character too few, so both ways of submitting are tried, this and
    // the button.
    enter("abc-234\n");
    // The press finds the button and reports success although it is disabled; the empty list of
    // calls is the real check.
    ASSERT_TRUE(section.press(loop, "Next"));
    EXPECT_TRUE(pairCalls.empty()) << "seven letters and digits: Next is disabled and Return does nothing";

    struct Case {
        const char* what;
        HttpResponse lookup, decision;
        const char* press;  // none: the lookup fails
        const char* said;
    };
    // Where the lookup itself fails, the decision's reply stays empty and unused. The 502 has no
    // body to quote, so the message names the host instead.
    const Case cases[] = {
        {"the lookup refused", {404, {}, R"({"error":"That code has expired."})"}, {}, nullptr, "That code has expired."},
        {"the service down", {502, {}, ""}, {}, nullptr, "Couldn't reach 127.0.0.1."},
        {"the decision refused", {200, {}, R"({"client":"Claude","host":"claude.ai"})"},
         {409, {}, R"({"error":"Already decided."})"}, "Allow", "Already decided."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pairCalls.clear();
        // Holds the case by reference, which is fine while the loop is on it; the reply is
        // replaced further down in the same pass.
        pairReply = [&c](const json::Value& body) { return body["action"] == "lookup" ? c.lookup : c.decision; };
        SectionHosts& fresh = show();
        enter("ABCD-2345\n");
        if (c.press)
            ASSERT_TRUE(fresh.press(loop, c.press));
        loop.runUntilSettled();
        EXPECT_TRUE(fresh.shows(c.said)) << ::testing::PrintToString(fresh.labels());
        EXPECT_TRUE(fresh.shows("Next")) << "the field is back";
        // The code stayed: Next looks it up anew, and the accepted check clears the error.
        pairReply = [](const json::Value&) { return HttpResponse{200, {}, R"({"client":"Claude","host":"claude.ai"})"}; };
        // The count differs by case, one call after a failed lookup and two after a failed
        // decision, so the next check is relative.
        size_t sent = pairCalls.size();
        ASSERT_TRUE(fresh.press(loop, "Next"));
        loop.runUntilSettled();
        ASSERT_EQ(pairCalls.size(), sent + 1);
        // Nothing was typed again, so the code must have been kept through the failure.
        EXPECT_EQ(pairCalls.back()["code"], "ABCD-2345");
        EXPECT_FALSE(fresh.shows(c.said));
    }
}

TEST_F(ConnectorSectionTest, WithoutALibraryTheLookupMakesOneFirst)
{
    // Without a token there is no library to sync or disconnect, and those buttons are missing,
    // but a code can still be entered.
    SectionHosts& section = show(std::nullopt);
    EXPECT_FALSE(section.shows("Sync now"));
    EXPECT_FALSE(section.shows("Disconnect"));
    enter("ABCD-2345\n");
    ASSERT_EQ(count("POST", "api/library"), 1u);
    ASSERT_EQ(pairCalls.size(), 1u);
    EXPECT_EQ(library->token(), "made");
    // Finds the pairing request among all that were sent, in order to see its headers; pairCalls
    // keeps the bodies alone.
    const HttpRequest* lookup = nullptr;
    for (const HttpRequest& r : http.requests())
        if (r.url.find("/api/oauth/pair") != std::string::npos)
            lookup = &r;
    ASSERT_TRUE(lookup);
    // The lookup carries the new library's token, so the library has to be made before the lookup
    // is sent.
    EXPECT_NE(std::find(lookup->headers.begin(), lookup->headers.end(),
                        std::pair<std::string, std::string>{"Authorization", "Bearer made"}),
              lookup->headers.end());
    EXPECT_TRUE(section.shows("Sync now")) << "the new library shows its status";
}

TEST_F(ConnectorSectionTest, TheStatusFollowsTheLibraryAndDisconnectTakesTwoPresses)
{
    SectionHosts& section = show();
    // The whole section in order. "[Add]" comes twice, first for the desktop row and then for the
    // web row, which matters to tests that press by label.
    EXPECT_EQ(section.labels(), (Labels{"Claude",
                                        "Describe a theme, like “a foggy harbour at dawn”, and Claude makes it and shows "
                                        "you a preview.",
                                        "Claude Desktop", "Installs in one click", "[Add]", "Claude Code",
                                        "Copies the setup command", "[Copy]", "claude.ai", "Web and phone", "[Add]",
                                        webNote, "Connected", "[Enter code]", "[Sync now]", "[Disconnect]"}));
    syncNow();
    ASSERT_TRUE(library->lastSync());
    EXPECT_TRUE(section.shows("Synced " + DateFormats::timeOnly().format(*library->lastSync())));

    // The first press may change only the label. The request goes out with the second, which has
    // to use the new label.
    size_t before = count("DELETE", "api/library");
    ASSERT_TRUE(section.press(loop, "Disconnect"));
    EXPECT_EQ(count("DELETE", "api/library"), before);
    ASSERT_TRUE(section.press(loop, "Really disconnect?"));
    loop.runUntilSettled();
    EXPECT_EQ(count("DELETE", "api/library"), before + 1);
    // Once the token is gone, the status buttons go with it and the section offers the code again.
    EXPECT_FALSE(library->token());
    EXPECT_FALSE(section.shows("Sync now"));
    EXPECT_FALSE(section.shows("Really disconnect?"));
    EXPECT_TRUE(section.shows("Enter code"));
}

TEST_F(ConnectorSectionTest, TheRowsCopyTheCommandAndOpenTheBundleAndThePage)
{
    SectionHosts& bare = show();
    ASSERT_TRUE(bare.press(loop, "Copy"));
    EXPECT_EQ(clipboard.text(), SetupCommand::forThisExecutable());
    EXPECT_TRUE(bare.shows("Copied"));
    EXPECT_TRUE(bare.shows("Command copied, paste it in a terminal"));
    EXPECT_EQ(closes, 0) << "copying leaves the menu up";

    // No bundle ships: the desktop row's Add does nothing.
    auto tree = bare.light().accessibilityTree();
    // Two buttons have this label and press takes the first, the desktop row's.
    ASSERT_TRUE(bare.press(loop, "Add"));
    EXPECT_TRUE(workspace->openedFiles.empty());
    EXPECT_EQ(closes, 0);

    std::string bundle = (std::filesystem::temp_directory_path() / "ovra-section-Ovra.mcpb").string();
    // The stream is a temporary that ends with this statement, so the file is written and closed
    // before the section opens it.
    std::ofstream(bundle) << "bundle";
    SectionHosts& shipped = show("t0k", bundle);
    ASSERT_TRUE(shipped.press(loop, "Add"));  // the first Add is the desktop row's
    EXPECT_EQ(workspace->openedFiles, (std::vector<std::string>{bundle}));
    // The counter runs on through the test: copying left it at 0, the bundle makes it 1 and the
    // web page 2.
    EXPECT_EQ(closes, 1);
    std::filesystem::remove(bundle);

    // The web row's Add, with or without a library.
    SectionHosts& web = show(std::nullopt);
    auto found = web.light().accessibilityTree();
    // These point into the tree in found, which has to stay alive and unchanged while they are
    // used.
    std::vector<const AccessibilityElement*> adds;
    // A named std::function because it calls itself: the buttons may lie at any depth of the tree.
    std::function<void(const std::vector<AccessibilityElement>&)> collect = [&](const auto& elements) {
        for (const auto& e : elements) {
            if (e.label == "Add")
                adds.push_back(&e);
            collect(e.children);
        }
    };
    collect(found);
    ASSERT_EQ(adds.size(), 2u);
    // Pressing by label would hit the desktop row, so the second button is clicked at the middle
    // of its frame, with a pointer down and up at the same point.
    Point p{adds[1]->frame.x + adds[1]->frame.width / 2, adds[1]->frame.y + adds[1]->frame.height / 2};
    web.light().handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
    web.light().handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
    loop.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(workspace->opened.size(), 1u);
    // The page gets the connector's address below the library's base, and needs no token for it.
    EXPECT_EQ(workspace->opened[0], ConnectorSection::connectorPage(std::string(testBase) + "/api/mcp"));
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(web.shows("In claude.ai, click Add, then Connect. Ovra then asks you to approve."));
}

// Walks through one pairing and then a failed one, passing true to each step so that both looks
// have reached the same state when a render is written.
TEST_F(ConnectorSectionTest, EachPairingStepDrawsInBothLooks)
{
    show().write("connector-idle");
    // Without Return at the end the code stays in the field unsent, which is the state to draw;
    // Return follows on its own below.
    enter("ABCD-2345", true);
    hosts->write("connector-entering");
    hosts->type(loop, "\n", true);
    hosts->write("connector-confirm");
    ASSERT_TRUE(hosts->press(loop, "Allow", true));
    loop.runUntilSettled();
    hosts->write("connector-done");
    // Replaced after the successful pairing was drawn, so the next lookup fails and gives the last
    // picture.
    pairReply = [](const json::Value&) { return HttpResponse{404, {}, R"({"error":"That code has expired."})"}; };
    ASSERT_TRUE(hosts->press(loop, "OK", true));
    enter("ABCD-2345\n", true);
    EXPECT_TRUE(hosts->shows("That code has expired."));
    hosts->write("connector-failed");
}

} // namespace
} // namespace ovra::testing
