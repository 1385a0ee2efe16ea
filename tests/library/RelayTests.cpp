/*
 * Runs the client's relay rounds on the virtual loop against a scripted service and checks which
 * waiting requests are run, dropped or left waiting, and what is sent back for them. A test puts
 * requests into the service's document, makes the client and lets a round run. The round reads the
 * document, hands what can run to the fixture's hooks and writes the answers under results and the
 * refusals under dropRequests. Document, hooks, flags and records are shared by the rounds of one
 * test, so a test clears the records it is about to count.
 */
#include "LibraryTesting.h"

#include "platform/Base64.h"
#include "platform/PictureDecoder.h"
#include "platform/PngEncoding.h"

#include <regex>
#include <set>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// A 3 × 2 opaque picture as PNG, in base64.
std::string pngData()
{
    // Four bytes a pixel make 3 × 2 × 4 = 24 bytes; a row is 3 × 4 = 12 bytes, the row length
    // given to the encoder.
    std::vector<std::uint8_t> pixels(3 * 2 * 4, 255);
    // Steps one pixel at a time, so the fourth byte of each keeps its 255 and the picture stays
    // opaque.
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = 40;
    return base64::encode(PngEncoding::encode(pixels.data(), 3, 2, 12, false).value());
}

// The time decides the order within a round, the highest first. The theme's id stands beside the
// arguments, not among them.
json::Value request(const std::string& tool, double at, const std::string& themeID = "classic",
                    json::Value args = json::Value::object())
{
    return {{"tool", tool}, {"args", std::move(args)}, {"id", themeID}, {"at", at}};
}

// Changes its own copy. A request built without this helper has no version at all, which is a case
// of its own in the table below.
json::Value withVersion(json::Value request, double version)
{
    request["version"] = version;
    return request;
}

// The hooks read the flags when they are called, so a test can change the behaviour between two
// rounds of the same client.
class RelayTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        hooks.relay.call = [this](const std::string& tool, const json::Value& arguments) {
            calls.push_back({tool, arguments});
            // Raises the overlay in the middle of a round, once its first call has begun.
            if (overlayDuringCall)
                overlay = true;
            if (failing)
                return json::Value{{"content", json::Value::array({{{"type", "text"}, {"text", "No."}}})},
                                   {"isError", true}};
            // One item for each way through the recoding: a real picture, a text, a picture item
            // whose bytes are no picture, and an item whose type is a number and whose mimeType is
            // an array. The last shows that a field of the wrong kind does no harm to the rest of
            // the answer.
            return json::Value{{"content", json::Value::array({{{"type", "image"}, {"data", pngData()}, {"mimeType", "image/png"}},
                                                             {{"type", "text"}, {"text", tool + " done"}},
                                                             {{"type", "image"}, {"data", "bm90IGEgcGljdHVyZQ=="}, {"mimeType", "image/png"}},
                                                             {{"type", 5}, {"mimeType", json::Value::array()}}})}};
        };
        // Calls back at once, so the round goes straight on to the tool; the id is kept to show
        // which theme was checked.
        hooks.relay.ensureChecked = [this](const std::string& id, std::function<void()> done) {
            checked.push_back(id);
            done();
        };
        hooks.relay.liveMeasure = [this](const std::string& id) -> std::optional<std::string> {
            measured.push_back(id);
            return "live " + id;
        };
        // The service forgets what was answered or dropped, as the real one does.
        service.override = [this](const HttpRequest& r) {
            // Has to come first: it records the PUT, and the lines below take the newest record
            // for this very request.
            HttpResponse reply = service.standard(r);
            // If answered requests stayed in the document, the next round would find the same
            // newest four again and the older ones would not get their turn.
            if (r.method == "PUT") {
                const json::Value& written = service.writes.back();
                // Named: a range over a member of the temporary `value()` gives would outlive it.
                const json::Value results = written.value("results", json::Value::object());
                const json::Value dropped = written.value("dropRequests", json::Value::array());
                for (const auto& [id, result] : results.items())
                    service.document["requests"].erase(id);
                for (const json::Value& id : dropped)
                    service.document["requests"].erase(id.get<std::string>());
            }
            return reply;
        };
    }
    // Needs at least one write, so tests assert the count first where a write is in doubt. A test
    // that reads an answer after further rounds takes a copy.
    const json::Value& lastWrite() const { return service.writes.back(); }
    std::set<std::string> keys(const json::Value& object) const
    {
        // A set compares the ids without regard to the order in which the round answered them.
        std::set<std::string> made;
        for (const auto& [key, value] : object.items())
            made.insert(key);
        return made;
    }

    struct Call {
        std::string tool;
        json::Value arguments;
    };
    std::vector<Call> calls;
    std::vector<std::string> checked;
    std::vector<std::string> measured;
    bool failing = false;
    bool overlayDuringCall = false;
};

TEST_F(RelayTest, FourRunPerRoundNewestFirstAndTheRestFollowSoon)
{
    json::Value requests = json::Value::object();
    for (int at = 1; at <= 6; ++at)
        requests["r" + std::to_string(at)] = request("preview_theme", at);
    // Six requests with times 1 to 6: the four newest, r3 to r6, fill the first round, and r1 and
    // r2 are left over.
    service.document = {{"rev", 1}, {"requests", requests}};
    make().start();
    loop.runUntilSettled();
    ASSERT_EQ(service.writes.size(), 1u);
    EXPECT_EQ(keys(lastWrite()["results"]), (std::set<std::string>{"r3", "r4", "r5", "r6"}));
    EXPECT_FALSE(lastWrite().contains("dropRequests"));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.front().tool, "preview_theme");

    // Just past the 0.2 s after which the leftovers get their own round, and far short of the
    // regular interval.
    loop.advance(std::chrono::milliseconds(250));
    loop.runUntilSettled();
    ASSERT_EQ(service.writes.size(), 2u) << "the two left wait for a round 0.2 s later, not the next 120 s one";
    EXPECT_EQ(keys(lastWrite()["results"]), (std::set<std::string>{"r1", "r2"}));

    // Exactly four: no early round.
    for (int at = 1; at <= 4; ++at)
        service.document["requests"]["s" + std::to_string(at)] = request("check_design", at);
    // Announces a change on this computer, which brings on a round within the 4 s that follow
    // instead of at the regular time.
    CloudLibrary::localChanged();
    loop.advance(4s);
    loop.runUntilSettled();
    ASSERT_EQ(service.writes.size(), 3u);
    EXPECT_EQ(lastWrite()["results"].size(), 4u);
    // A round begins by reading the document, so an unchanged number of reads over the next 5 s
    // means that no follow-up was started. Four requests fit into one round and leave nothing
    // over.
    size_t reads = count("GET", "api/library");
    loop.advance(5s);
    loop.runUntilSettled();
    EXPECT_EQ(count("GET", "api/library"), reads);
}

TEST_F(RelayTest, EachRequestIsRunDroppedOrLeftForLater)
{
    // The last value, 1000, is this theme's version here. The table measures requests against it:
    // 1000 runs, 900 is dropped as outdated, and 1100 waits until the newer theme has arrived.
    ThemeLibrary::upsert({"mine", "Mine", ThemeStyle{}, 1000});
    struct Case {
        const char* what;
        json::Value request;
        // Skip means that the request appears neither under results nor under dropRequests, so it
        // stays in the document for a later round.
        enum { Run, Drop, Skip } outcome;
    };
    json::Value onScreen = {{"on_screen", true}, {"theme", "mine"}};
    const Case cases[] = {
        {"a tool the app doesn't relay", request("list_themes", 1), Case::Drop},
        {"a tool name that isn't text", {{"tool", 3}, {"args", json::Value::object()}, {"id", "mine"}}, Case::Drop},
        {"arguments that aren't an object", {{"tool", "preview_theme"}, {"args", "x"}, {"id", "mine"}}, Case::Drop},
        {"no theme id", {{"tool", "preview_theme"}, {"args", json::Value::object()}}, Case::Drop},
        {"not an object", json::Value("preview_theme"), Case::Drop},
        {"the version here", withVersion(request("preview_theme", 1, "mine"), 1000), Case::Run},
        {"an older version than here", withVersion(request("preview_theme", 1, "mine"), 900), Case::Drop},
        {"a newer version than here", withVersion(request("preview_theme", 1, "mine"), 1100), Case::Skip},
        {"a built-in theme with any version", withVersion(request("preview_swipe", 1, "classic"), 5), Case::Run},
        {"no version", request("preview_scene", 1, "mine", onScreen), Case::Run},
    };
    // One client serves the whole table, which is why the writes and calls are cleared before each
    // case.
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.writes.clear();
        calls.clear();
        service.document = {{"rev", 1}, {"requests", {{"q", c.request}}}};
        syncNow();
        // A skipped request may leave the round with nothing to write; an empty object then stands
        // for the missing write.
        json::Value written = service.writes.empty() ? json::Value::object() : lastWrite();
        EXPECT_EQ(written.contains("results"), c.outcome == Case::Run);
        EXPECT_EQ(written.contains("dropRequests"), c.outcome == Case::Drop);
        if (c.outcome == Case::Drop)
            EXPECT_EQ(written["dropRequests"], json::Value::array({"q"}));
        if (c.outcome != Case::Run)
            EXPECT_TRUE(calls.empty());
        if (c.outcome == Case::Run) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_FALSE(calls[0].arguments.contains("on_screen")) << "a relayed preview never shows here";
        }
    }
    // The last case is a Run, so its call is still recorded here. It came with on_screen and
    // theme, and only theme may reach the tool.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().arguments, json::Value({{"theme", "mine"}}));
}

TEST_F(RelayTest, PicturesComeBackAsJpegWithTheTimeItTook)
{
    service.document = {{"rev", 1}, {"requests", {{"p", request("preview_theme", 1, "classic")}}}};
    make();
    syncNow();
    ASSERT_EQ(service.writes.size(), 1u);
    const json::Value& content = lastWrite()["results"]["p"]["content"];
    // The four items from the hook and the note with the time added behind them.
    ASSERT_EQ(content.size(), 5u);
    EXPECT_EQ(content[0]["mimeType"], "image/jpeg");
    auto jpeg = base64::decode(content[0]["data"].get<std::string>());
    ASSERT_TRUE(jpeg);
    auto picture = PictureDecoder::decodeBytes(*jpeg, 0, 100);
    ASSERT_TRUE(picture);
    // JPEG is lossy, so the size is compared and not the pixels.
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(content[1], json::Value({{"type", "text"}, {"text", "preview_theme done"}}));
    // What can't be read as a picture stays as it came.
    EXPECT_EQ(content[2], json::Value({{"type", "image"}, {"data", "bm90IGEgcGljdHVyZQ=="}, {"mimeType", "image/png"}}));
    EXPECT_EQ(content[3], json::Value({{"type", 5}, {"mimeType", json::Value::array()}}));
    // One digit after the point is required, as in (Rendered on the user's computer in 0.3 s.).
    EXPECT_TRUE(std::regex_match(content[4]["text"].get<std::string>(),
                                 std::regex(R"(\(Rendered on the user's computer in \d+\.\d s\.\))")))
        << content[4];
    // The theme was checked once before it was drawn, and the live measurement was left alone
    // because it belongs to measure_theme.
    EXPECT_EQ(checked, std::vector<std::string>{"classic"});
    EXPECT_TRUE(measured.empty());
    EXPECT_FALSE(lastWrite()["results"]["p"].contains("isError"));
}

TEST_F(RelayTest, TheLoopHasATurnBetweenTwoRequests)
{
    // Each call leaves a frame due at once, as a running animation would; the next call finds it
    // drawn, whether or not there is a picture to recode in between.
    using Tool = std::function<json::Value(const std::string&, const json::Value&)>;
    Tool textOnly = [](const std::string&, const json::Value&) {
        return json::Value{{"content", json::Value::array({{{"type", "text"}, {"text", "ok"}}})}};
    };
    struct Case {
        const char* answers;
        Tool tool;
    };
    // Copies the fixture's hook before the loop below replaces it. The wrapper holds that copy by
    // value; if it looked the hook up when called, it would call itself.
    const Case cases[] = {{"text only", textOnly}, {"pictures", hooks.relay.call}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        int frames = 0;
        std::vector<int> drawnAtCall;
        std::vector<Timer> due;
        hooks.relay.call = [&, tool = c.tool](const std::string& name, const json::Value& arguments) {
            drawnAtCall.push_back(frames);
            // Due at once, but it can fire only when the loop gets a turn, which makes the counter
            // a witness for turns between calls.
            due.push_back(loop.after(Duration{0}, [&frames] { ++frames; }));
            return tool(name, arguments);
        };
        json::Value requests = json::Value::object();
        for (int at = 1; at <= 4; ++at)
            requests["r" + std::to_string(at)] = request("preview_theme", at);
        service.writes.clear();
        service.document = {{"rev", 1}, {"requests", requests}};
        make();
        syncNow();
        ASSERT_EQ(service.writes.size(), 1u);
        EXPECT_EQ(lastWrite()["results"].size(), 4u);
        // The first call finds 0 frames and leaves one due, the second finds 1, and so on. Four
        // calls in a row without a turn would give 0, 0, 0, 0.
        EXPECT_EQ(drawnAtCall, (std::vector<int>{0, 1, 2, 3}));
        // The client goes before the counters that its hook refers to leave their scope.
        library.reset();
    }
}

TEST_F(RelayTest, AMeasurementAddsTheLiveRunUnlessTheToolFailed)
{
    service.document = {{"rev", 1}, {"requests", {{"m", request("measure_theme", 1, "classic")}}}};
    make();
    syncNow();
    // A copy, because later rounds add to the writes.
    json::Value content = lastWrite()["results"]["m"]["content"];
    // Four items from the hook and the live text. A measurement gets no time note, or there would
    // be six.
    ASSERT_EQ(content.size(), 5u);
    EXPECT_EQ(content[4], json::Value({{"type", "text"}, {"text", "live classic"}})) << "and no rendered-in note";
    EXPECT_EQ(measured, std::vector<std::string>{"classic"});

    // From here on the hook answers with an error. That answer has to come back exactly as it was,
    // with no live run added.
    failing = true;
    measured.clear();
    service.document = {{"rev", 2}, {"requests", {{"m2", request("measure_theme", 1, "classic")}}}};
    syncNow();
    EXPECT_EQ(lastWrite()["results"]["m2"],
              json::Value({{"content", json::Value::array({{{"type", "text"}, {"text", "No."}}})}, {"isError", true}}));
    EXPECT_TRUE(measured.empty());

    // A failed preview is sent back like any other result, with its time.
    service.document = {{"rev", 3}, {"requests", {{"p", request("preview_theme", 1, "classic")}}}};
    syncNow();
    EXPECT_EQ(lastWrite()["results"]["p"]["isError"], true);
    // The hook's one text and the time note.
    EXPECT_EQ(lastWrite()["results"]["p"]["content"].size(), 2u);
}

TEST_F(RelayTest, AnOverlayKeepsRequestsWaitingUntilItIsGone)
{
    json::Value requests = json::Value::object();
    for (int at = 1; at <= 3; ++at)
        requests["r" + std::to_string(at)] = request("preview_theme", at);
    service.document = {{"rev", 1}, {"requests", requests}};
    overlay = true;
    CloudLibrary& client = make();
    syncNow();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(client.deferredRequests());
    // A round under the overlay may still write other things, so the writes are searched for
    // answers instead of being counted.
    for (const json::Value& write : service.writes)
        EXPECT_FALSE(write.contains("results") || write.contains("dropRequests"));

    // The menu comes up while the first runs: the other two wait for the next round.
    overlay = false;
    overlayDuringCall = true;
    // r3 is the newest and runs first. The overlay goes up during its call, yet its answer is
    // still sent; r2 and r1 are not begun.
    syncNow();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(keys(lastWrite()["results"]), std::set<std::string>{"r3"});
    EXPECT_TRUE(client.deferredRequests());

    overlay = false;
    // Has to be lowered too. Otherwise r2 would raise the overlay again and r1 would be left
    // waiting once more.
    overlayDuringCall = false;
    syncNow();
    EXPECT_EQ(keys(lastWrite()["results"]), (std::set<std::string>{"r1", "r2"}));
    EXPECT_FALSE(client.deferredRequests());
}

} // namespace
} // namespace ovra::testing
