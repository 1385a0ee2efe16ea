// The client over real HTTP against the loopback stand-in of the web service (tests/peers).
#include "SectionTesting.h"

#include "calendar/DateFormats.h"
#include "connector/ConnectorSection.h"
#include "platform/AssetStore.h"
#include "platform/Base64.h"
#include "platform/PngEncoding.h"
#include "platform/Text.h"
#include "platform/Workspace.h"
#include "support/Tools.h"

#include <fstream>
#include "platform/ChildProcess.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtHttpClient.h"

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// A small valid SVG, used as the asset that has to arrive and pass its check.
constexpr const char* square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

// Starts a fresh service process for each test and talks to it through two ports: the client uses
// the service port, while the test prepares and inspects the service through the control port.
// Timers run on the virtual loop but the requests are real, so waiting is done with runUntil and a
// condition.
class StandInTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Qt's networking needs an application object, so it has to exist before the HTTP client
        // is made.
        ensureQtCoreInstance();
        real = std::make_unique<QtHttpClient>();
        ChildProcess::Options options;
        // env finds node on the PATH, wherever it is installed.
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/library-service.mjs", "--hold", "2"};
        options.pipeInput = true;
        options.pipeOutput = true;
        options.timeLimit = 5min;
        peer = std::make_unique<ChildProcess>(options);
        // The process prints its ports as one line of JSON once it has them, so reading that line
        // also waits for the start. If no line comes, the empty object gives port 0 and the
        // assertion below stops the test before its body.
        auto ports = json::Value::parse(peer->readLine().value_or("{}"));
        servicePort = ports.value("service", 0);
        controlPort = ports.value("control", 0);
        ASSERT_NE(servicePort, 0);
        // Stored before any client is made, so that it talks to this process and not to the
        // fixture's usual address.
        store->set("cloudBase", "http://127.0.0.1:" + std::to_string(servicePort));
        control("POST", "/library", {{"library", "L"}});
        token = control("POST", "/token", {{"library", "L"}})["token"];
    }
    void TearDown() override
    {
        // The client holds a plain pointer to the HTTP client, so it goes first, and its
        // unfinished work is settled while both the HTTP client and the service are still there.
        library.reset();
        loop.runUntilSettled();
        peer.reset();
        real.reset();
        loop.runUntilSettled();
        LibraryTest::TearDown();
    }
    // Sends one request to the control port and waits for the reply. A null body means that none
    // is sent. The status isn't looked at: a missing reply or one that isn't JSON gives a null
    // value.
    json::Value control(const std::string& method, const std::string& path, const json::Value& body = nullptr)
    {
        HttpRequest request;
        request.method = method;
        request.url = "http://127.0.0.1:" + std::to_string(controlPort) + path;
        if (!body.is_null())
            request.body = json::write(body);
        std::optional<HttpResponse> reply;
        spawn([&]() -> Task<void> { reply = co_await real->send(std::move(request)); });
        // Expects instead of asserting, because an assertion can't leave a function that returns a
        // value. The return below therefore handles a missing reply too.
        EXPECT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 1min));
        json::Value parsed;
        return reply && json::parse(reply->body, parsed) ? parsed : json::Value();
    }
    json::Value state() { return control("GET", "/state?library=L"); }
    // The query has to match exactly, so the default counts plain reads and writes of the document
    // and leaves out fetches of assets.
    size_t logged(const std::string& method, const std::string& query = "")
    {
        size_t n = 0;
        for (const json::Value& entry : control("GET", "/log"))
            if (entry["method"] == method && entry["path"] == "/api/library" && entry["query"] == query)
                ++n;
        return n;
    }
    CloudLibrary& connect()
    {
        CloudLibrary::Services services;
        services.http = real.get();
        // The token goes into the keyring before the client is made, and hooks have to be set
        // before this call as well, because they are handed over here.
        secrets->write(Keychain::service, Keychain::account, "library", token);
        library = std::make_unique<CloudLibrary>(std::move(services), hooks);
        return *library;
    }
    // Runs one round to its end. The flag is set behind the co_await, so it also turns true after
    // a round that ended with an error; callers look at the error themselves.
    void syncAndWait()
    {
        bool done = false;
        spawn([&]() -> Task<void> {
            co_await library->sync();
            done = true;
        });
        ASSERT_TRUE(loop.runUntil([&] { return done; }, 5min));
        loop.runUntilSettled();
    }

    std::unique_ptr<ChildProcess> peer;
    int servicePort = 0;
    int controlPort = 0;
    std::string token;
    std::unique_ptr<QtHttpClient> real;
};

TEST_F(StandInTest, ThemesGoBothWaysAndAQuietRoundWritesNothing)
{
    json::Value theirs = {{"name", "Theirs"}, {"style", json::Value::parse(ThemeStyle{}.encoded())}, {"updatedAt", 50}};
    // Their theme is on the service before the first round, and ours is only here. One round has
    // to carry both across.
    control("POST", "/library", {{"library", "L"}, {"document", {{"themes", {{"my-theirs", theirs}}}}}});
    ThemeLibrary::upsert({"my-mine", "Mine", ThemeStyle{}, 100});
    CloudLibrary& client = connect();
    syncAndWait();
    ASSERT_FALSE(client.error().has_value()) << *client.error();
    json::Value document = state()["document"];
    EXPECT_EQ(document["themes"]["my-mine"]["name"], "Mine");
    ThemeLibrary::synchronize();
    EXPECT_EQ(ThemeLibrary::decoded()->list.size(), 2u);

    // The write moved the revision; the next round catches up without writing anything.
    int rev = document["rev"];
    syncAndWait();
    // The first round kept the revision it had read, from before its own write. This one takes the
    // revision that the write produced.
    EXPECT_EQ(client.rev(), rev);
    // Counted after catching up, so that the next round has nothing left to do and a further PUT
    // would show.
    size_t writes = logged("PUT");
    syncAndWait();
    EXPECT_EQ(logged("PUT"), writes);
    EXPECT_EQ(state()["document"]["rev"], rev);
}

TEST_F(StandInTest, AWriteRefusedOnceLosesNothing)
{
    CloudLibrary& client = connect();
    // Sends whatever a first round has to say, so that the edit below is the one thing waiting
    // when the write is refused.
    syncAndWait();
    ThemeLibrary::upsert({"my-edit", "Edited", ThemeStyle{}, 200});
    // Count 1 refuses the next PUT and lets the one after it through.
    control("POST", "/fail", {{"path", "/api/library"}, {"method", "PUT"}, {"status", 500}, {"count", 1}});
    syncAndWait();
    EXPECT_EQ(client.error(), "Couldn't save to 127.0.0.1.");
    EXPECT_FALSE(state()["document"]["themes"].contains("my-edit"));
    syncAndWait();
    EXPECT_FALSE(client.error().has_value());
    // The edit goes up with its original time of 200; the failed attempt didn't give it a newer
    // one.
    EXPECT_EQ(state()["document"]["themes"]["my-edit"]["updatedAt"], 200);
}

TEST_F(StandInTest, AnAssetArrivesAndAnOversizedOneIsReportedOnceAndNeverFetchedAgain)
{
    control("POST", "/asset", {{"library", "L"}, {"id", "logo-1"}, {"asset", {{"svg", square}}}});
    // 5 << 20 is 5,242,880 characters, above the limit of 4 MiB, which is 4,194,304.
    control("POST", "/asset", {{"library", "L"}, {"id", "huge-1"}, {"asset", {{"data", std::string(5 << 20, 'A')}}}});
    CloudLibrary& client = connect();
    syncAndWait();
    // The second round would ask for both assets again if the client didn't remember what it has
    // and what has failed.
    syncAndWait();
    ASSERT_FALSE(client.error().has_value()) << *client.error();
    EXPECT_TRUE(AssetStore::all().contains("logo-1"));
    json::Value assets = state()["document"]["assets"];
    EXPECT_EQ(assets["logo-1"]["check"]["ok"], true);
    EXPECT_EQ(assets["huge-1"]["check"], (json::Value{{"ok", false}, {"error", "It's larger than 4 MiB."}}));
    // One fetch over two rounds: the failure is remembered, not tried anew.
    EXPECT_EQ(logged("GET", "?asset=huge-1"), 1u);
    EXPECT_EQ(logged("GET", "?asset=logo-1"), 1u);
}

TEST_F(StandInTest, TheLongPollStartsARoundWhenTheRevisionMoves)
{
    CloudLibrary& client = connect();
    client.start();
    // Waits for the first round to be over, so that the theme added below can't go up with it.
    ASSERT_TRUE(loop.runUntil([&] { return client.lastSync().has_value(); }, 5min));
    size_t reads = logged("GET");
    ThemeLibrary::upsert({"my-late", "Late", ThemeStyle{}, 300});  // not reported: waits for a round
    // Moves the revision on the service, the one signal the client gets that a round is due.
    control("POST", "/rev", {{"library", "L"}});
    bool arrived = false;
    // At most 60 steps of one second, half the usual 120 s between rounds, so the theme should
    // arrive before the timer would bring it.
    for (int second = 0; second < 60 && !arrived; ++second) {
        loop.advance(1s);
        loop.runUntilSettled();
        arrived = state()["document"]["themes"].contains("my-late");
    }
    ASSERT_TRUE(arrived);
    EXPECT_GT(logged("GET"), reads);
    EXPECT_EQ(state()["document"]["themes"]["my-late"]["name"], "Late");
}

// A 6 × 4 picture as a tool's PNG, in base64.
std::string toolPicture()
{
    // 6 × 4 pixels of four bytes are 96 bytes, with 24 to a row. Width and height differ, so a
    // mix-up of the two would show in the size.
    std::vector<std::uint8_t> pixels(6 * 4 * 4, 255);
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i + 1] = 90;
    return base64::encode(PngEncoding::encode(pixels.data(), 6, 4, 24, false).value());
}

// Whether djpeg reads the bytes as a JPEG of that size.
bool decodesAsJpeg(const std::string& bytes, int width, int height)
{
    std::string file = (std::filesystem::temp_directory_path() / "ovra-relayed.jpg").string();
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // djpeg opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    std::string ppm;
    int status = runTool("/usr/bin/djpeg", {"-pnm", file}, &ppm);
    std::filesystem::remove(file);
    // A colour picture comes out as P6 with the size on the next line, here 6 4. A grey one would
    // start with P5 and fail.
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    return status == 0 && ppm.rfind(header, 0) == 0;
}

TEST_F(StandInTest, ATypedCodePairsAndTheWebAppsCallsAreRelayedToThisComputer)
{
    // Stands in for the desktop during this test, and is taken out again at the end because it is
    // set for the whole process.
    auto workspace = std::make_shared<RecordingWorkspace>();
    Workspace::setStandard(workspace);
    json::Value pairing = control("POST", "/pair", {{"client", "Claude"}, {"host", "claude.ai"}});
    std::string code = pairing["code"];
    std::vector<std::string> relayed;
    hooks.relay.call = [&relayed](const std::string& tool, const json::Value&) {
        relayed.push_back(tool);
        return json::Value{{"content", json::Value::array({{{"type", "image"}, {"data", toolPicture()}, {"mimeType", "image/png"}},
                                                         {{"type", "text"}, {"text", tool + " drawn"}}})}};
    };
    hooks.relay.ensureChecked = [](const std::string&, std::function<void()> done) { done(); };
    bool menuUp = false;
    // Read anew at each question, so changing the variable raises or lowers the menu for a client
    // that already exists.
    hooks.overlayUp = [&menuUp] { return menuUp; };
    CloudLibrary& client = connect();
    SectionHosts section([&client](const OverlayTheme& theme) { return ConnectorSection{theme, &client}.body(); });
    // Tries up to 600 times and then asks once more for the result. The condition is evaluated
    // many times over, so it must not change anything.
    auto settle = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i)
            loop.runUntil(done, std::chrono::seconds(1), std::chrono::milliseconds(100));
        return done();
    };

    // Typed in lower case with a space for the dash: the service matches it all the same.
    std::string typed = text::asciiLowercased(code.substr(0, 4)) + " " + code.substr(5);
    // A code such as ABCD-EFGH is typed as abcd EFGH: the first four characters in lower case, the
    // fifth replaced by a space, the rest as given. The field appears after the button is pressed,
    // and the line break at the end presses Return.
    ASSERT_TRUE(section.press(loop, "Enter code"));
    ASSERT_TRUE(section.focusField(loop));
    section.type(loop, typed + "\n");
    ASSERT_TRUE(settle([&] { return section.shows("Allow"); })) << ::testing::PrintToString(section.labels());
    ASSERT_TRUE(section.press(loop, "Allow"));
    ASSERT_TRUE(settle([&] { return section.shows("Connected. Go back to Claude to carry on."); }));
    // Pairing brings a first round with it; its time is needed for the label checked next.
    ASSERT_TRUE(settle([&] { return client.lastSync().has_value() && !client.busy(); }));
    EXPECT_TRUE(section.shows("Synced " + DateFormats::timeOnly().format(*client.lastSync())));
    // The web app's side of the pairing: asking with the id gives the state and the token that its
    // client uses below.
    json::Value granted = control("GET", "/pair?id=" + pairing["id"].get<std::string>());
    ASSERT_EQ(granted["state"], "granted");

    // The web app calls all five at once while the menu is up: they wait for it to go, then this
    // computer's rounds answer them.
    menuUp = true;
    client.start();
    std::string out = (std::filesystem::temp_directory_path() / "ovra-web-client.jsonl").string();
    // Lines left by an earlier run could already hold an end event and finish the waiting too
    // soon.
    std::filesystem::remove(out);
    ChildProcess::Options options;
    // A shell is needed for the redirection into the file.
    options.executable = "/bin/sh";
    std::string command = "node '" + std::string(OVRA_PEERS_DIR) + "/mcp-web-client.mjs' 'http://127.0.0.1:" +
                          std::to_string(servicePort) + "/api/mcp' '" + granted["token"].get<std::string>() + "' classic";
    // The tools follow the theme as separate words, so the list in the client decides what the web
    // app calls.
    for (const char* tool : CloudLibrary::relayedTools)
        command += std::string(" ") + tool;
    options.arguments = {"-c", command + " > '" + out + "'"};
    options.timeLimit = std::chrono::minutes(3);
    ChildProcess web(options);
    // Reads the whole file again each time. A line that is still being written doesn't parse and
    // is skipped until it is complete.
    auto lines = [&] {
        std::vector<json::Value> read;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            if (json::Value parsed; json::parse(line, parsed))
                read.push_back(parsed);
        return read;
    };
    // An error ends the waiting as well, so that it is reported below at once and not after a long
    // wait.
    auto ended = [&] {
        auto read = lines();
        return !read.empty() && (read.back()["event"] == "end" || read.back()["event"] == "error");
    };
    auto asked = [&] { return !state()["document"]["requests"].empty(); };
    // At least one request has to be waiting first; otherwise an empty list of calls would prove
    // nothing.
    ASSERT_TRUE(settle(asked));
    // The condition is never true, so each turn uses up its full second. That gives the client's
    // rounds ten seconds to see the requests under the menu.
    for (int i = 0; i < 10; ++i)
        loop.runUntil([] { return false; }, std::chrono::seconds(1), std::chrono::milliseconds(50));
    EXPECT_TRUE(relayed.empty()) << "nothing is drawn under the menu";
    EXPECT_TRUE(client.deferredRequests());
    menuUp = false;
    // A round takes four requests at most, so the answers to five need more than one.
    ASSERT_TRUE(settle(ended));
    std::vector<json::Value> said = lines();
    ASSERT_EQ(said.back()["event"], "end") << json::write(said.back());
    EXPECT_EQ(said.front()["tools"].size(), 5u);
    std::set<std::string> answered;
    for (const json::Value& line : said) {
        if (line["event"] != "call")
            continue;
        std::string name = line["name"];
        SCOPED_TRACE(name);
        answered.insert(name);
        const json::Value& content = line["result"]["content"];
        ASSERT_TRUE(content.is_array());
        ASSERT_GE(content.size(), 2u);
        EXPECT_EQ(content[0]["mimeType"], "image/jpeg");
        EXPECT_TRUE(decodesAsJpeg(base64::decode(content[0]["data"].get<std::string>()).value_or(""), 6, 4));
        bool noted = content.back()["text"].get<std::string>().rfind("(Rendered on the user's computer in ", 0) == 0;
        // Four of the tools get the time note as their last item; measure_theme doesn't.
        EXPECT_EQ(noted, name != "measure_theme");
    }
    EXPECT_EQ(answered.size(), 5u);
    // Five different names were answered and five calls were made here, so no request was run
    // twice.
    EXPECT_EQ(relayed.size(), 5u);
    Workspace::setStandard(nullptr);
}

} // namespace
} // namespace ovra::testing
