/*
 * Follows the diagnostics queue through a whole run: consent, launch, recording, upload, quitting
 * and refusal. Most tests start a service through the fixture and then compare its queue in memory
 * with pending.json and running.json on disk. Time comes from the virtual loop, so delays of
 * minutes or hours pass at once and time stamps can be compared exactly. The eligibility rule is a
 * plain function and is checked from a table without the fixture.
 */
#include "DiagnosticsFixture.h"

using namespace ovra;
using namespace std::chrono_literals;
using test::DiagnosticsFixture;

namespace {

// Keeps the queue order, which the tests rely on; an event without a type becomes an empty string
// instead of throwing.
std::vector<std::string> typesOf(const std::vector<Diagnostics::Event>& events)
{
    std::vector<std::string> types;
    for (const auto& e : events)
        types.push_back(e.value("type", ""));
    return types;
}

// Milliseconds on the loop's own clock, the unit and clock of the stamps in the stored events.
std::int64_t nowMs(const VirtualLoop& loop)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop.now().time_since_epoch()).count();
}

} // namespace

TEST_F(DiagnosticsFixture, AnIneligibleOrUnstartedProcessRecordsWritesAndSendsNothingWhateverTheConsent)
{
    // Consent is yes in both rounds, so only the missing eligibility or the missing start can keep
    // the service off.
    settings->set("shareDiagnostics", true);
    for (bool eligible : {false, true}) {
        auto& d = make(eligible);
        if (!eligible)
            d.start();  // not eligible: start does nothing
        EXPECT_FALSE(d.isOn());
        d.record(json::Value{{"type", "test"}});
        d.writeMarker(std::nullopt);
        d.upload();
        // Far beyond the one minute after which a started service uploads.
        loop.advance(2h);
        settle();
        EXPECT_EQ(d.pendingCount(), 0u) << eligible;
        EXPECT_FALSE(files::exists(folder + "/pending.json")) << eligible;
        EXPECT_FALSE(files::exists(folder + "/running.json")) << eligible;
        EXPECT_EQ(server.requestCount(), 0u) << eligible;
    }
}

TEST_F(DiagnosticsFixture, ALaunchWithConsentQueuesALaunchWritesTheMarkerAndUploadsAfterAMinute)
{
    auto& d = started();
    EXPECT_TRUE(d.started());
    EXPECT_EQ(typesOf(d.pendingEvents()), std::vector<std::string>{"launch"});
    auto marker = file("running.json");
    ASSERT_TRUE(marker);
    // No overlay is up at launch, so the marker names none.
    EXPECT_FALSE(marker->contains("kind"));
    EXPECT_EQ(marker->value("at", 0.0), double(nowMs(loop)));
    auto pending = file("pending.json");
    ASSERT_TRUE(pending);
    EXPECT_EQ((*pending)[0]["at"], nowMs(loop));

    server.route("POST", "/api/telemetry", LoopbackHttpServer::json(200, "{}"));
    // One second short of the minute: 59 s must send nothing, and the next second brings the total
    // to 60 s and triggers the upload.
    loop.advance(59s);
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
    loop.advance(1s);
    settle();
    EXPECT_EQ(server.requestCount(), 1u);
    // The events leave the queue once the server has answered 200.
    EXPECT_EQ(d.pendingCount(), 0u);
}

// The launch plus 2000 numbered events make 2001, one over the limit, so the oldest is dropped.
// That is the launch, which leaves exactly 0 to 1999.
TEST_F(DiagnosticsFixture, TheQueueKeepsTheNewest2000)
{
    auto& d = started();
    queue(2000);
    ASSERT_EQ(d.pendingCount(), 2000u);
    auto events = d.pendingEvents();
    EXPECT_EQ(events.front().value("n", -1), 0) << "the launch event went first";
    EXPECT_EQ(events.back().value("n", -1), 1999);
    auto onDisk = file("pending.json");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->size(), 2000u);
}

TEST_F(DiagnosticsFixture, LoadingDropsEventsOlderThanSevenDaysAndUnreadableQueuesChangeNothing)
{
    std::int64_t now = nowMs(loop);
    // 24 × 60 × 60 × 1000 milliseconds.
    std::int64_t day = 86'400'000;
    files::makeFolders(folder);
    // One event on each side of the seven-day limit, and two whose time is missing or is text.
    // Only the one six days old survives, and it stays ahead of the new launch.
    nlohmann::json stored = nlohmann::json::array({{{"type", "old"}, {"at", now - 8 * day}},
                                                   {{"type", "kept"}, {"at", now - 6 * day}},
                                                   {{"type", "no time"}},
                                                   {{"type", "text time"}, {"at", "1"}}});
    files::writeAtomically(folder + "/pending.json", stored.dump());
    auto& d = started();
    EXPECT_EQ(typesOf(d.pendingEvents()), (std::vector<std::string>{"kept", "launch"}));

    // Three ways to be unusable: valid JSON that isn't an array, an array whose entries aren't
    // objects, and text that isn't JSON.
    for (std::string bad : {"{}", "[1,2]", "not json"}) {
        // Quitting properly removes the marker, which would otherwise add an unclean exit at the
        // next start. The old service must also be gone before the file is replaced, or its final
        // save could overwrite the bad text.
        service->willTerminate();
        service.reset();
        files::writeAtomically(folder + "/pending.json", bad);
        auto& again = started();
        EXPECT_EQ(typesOf(again.pendingEvents()), std::vector<std::string>{"launch"}) << bad;
    }
}

TEST_F(DiagnosticsFixture, AMarkerLeftByTheLastRunBecomesAnUncleanExitAtLaunchOnly)
{
    // Uptime is the marker's at minus launched, in whole seconds: 61,600 ms rounds to 62 and 1,500
    // ms to 2, while a negative span becomes 0. A kind that isn't text counts as none, and a
    // marker that isn't an object is ignored.
    struct Case {
        const char* name;
        nlohmann::json marker;
        nlohmann::json expected;  // null: no event
    } cases[] = {
        {"died under an overlay", {{"launched", 1000.0}, {"at", 62'600.0}, {"kind", "menu"}, {"theme", "aurora"}},
         {{"type", "unclean_exit"}, {"lastKind", "menu"}, {"lastTheme", "aurora"}, {"uptime", 62}}},
        {"died with no overlay", {{"launched", 1000.0}, {"at", 2500.0}},
         {{"type", "unclean_exit"}, {"lastKind", "none"}, {"uptime", 2}}},
        {"clock went back", {{"launched", 9000.0}, {"at", 1000.0}, {"kind", 3}},
         {{"type", "unclean_exit"}, {"lastKind", "none"}, {"uptime", 0}}},
        {"not an object", nlohmann::json::array(), nullptr},
    };
    for (const Case& c : cases) {
        // Destroys the previous case's service before its folder is wiped and given a new marker.
        service.reset();
        files::remove(folder);
        files::makeFolders(folder);
        files::writeAtomically(folder + "/running.json", c.marker.dump());
        auto& d = started();
        auto events = d.pendingEvents();
        if (c.expected.is_null()) {
            EXPECT_EQ(typesOf(events), std::vector<std::string>{"launch"}) << c.name;
            continue;
        }
        ASSERT_EQ(typesOf(events), (std::vector<std::string>{"unclean_exit", "launch"})) << c.name;
        // The stamp is the time of recording and not part of the expected values, so it is removed
        // before the comparison.
        events[0].erase("at");
        EXPECT_EQ(events[0], c.expected) << c.name;
    }

    // Saying yes during a run never reports one, marker or not.
    service.reset();
    files::remove(folder);
    files::makeFolders(folder);
    files::writeAtomically(folder + "/running.json", R"({"launched":1,"at":2})");
    // With consent at no, start queues nothing; the yes that follows records only the launch
    // although a marker is on disk.
    settings->set("shareDiagnostics", false);
    auto& d = make();
    d.start();
    d.applyConsent(true);
    EXPECT_EQ(typesOf(d.pendingEvents()), std::vector<std::string>{"launch"});
}

TEST_F(DiagnosticsFixture, QuittingEndsTheMeterFirstSavesAtOnceAndRemovesTheMarker)
{
    auto& d = started();
    // The event is recorded from inside willTerminate, so it reaches the file only if the meter
    // ends before the queue is saved.
    onMeterEnd = [&] { d.record(json::Value{{"type", "session"}}); };
    d.willTerminate();
    // No pump: the save must be on disk when willTerminate returns.
    auto text = files::read(folder + "/pending.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(typesOf(nlohmann::json::parse(*text).get<std::vector<nlohmann::json>>()),
              (std::vector<std::string>{"launch", "session"}));
    EXPECT_FALSE(files::exists(folder + "/running.json"));
    EXPECT_EQ(meterEnds, 1);
}

TEST_F(DiagnosticsFixture, SayingNoDeletesTheQueueAndMarkerEvenWithWritesStillQueued)
{
    auto& d = started();
    files::makeFolders(folder);
    // Stands for what was already sent; refusing must leave it in place, along with the install
    // identifier.
    files::writeAtomically(folder + "/last-sent.json", "{}");
    std::string id = d.installID();
    queue(5);  // writes still waiting on the queue
    // The removal has to take effect after the five waiting writes, or one of them would bring
    // pending.json back.
    d.applyConsent(false);
    settle();
    EXPECT_EQ(d.pendingCount(), 0u);
    EXPECT_FALSE(files::exists(folder + "/pending.json"));
    EXPECT_FALSE(files::exists(folder + "/running.json"));
    EXPECT_TRUE(files::exists(folder + "/last-sent.json"));
    EXPECT_EQ(d.installID(), id);
    EXPECT_EQ(settings->value("shareDiagnostics"), json::Value(false));
    EXPECT_EQ(meterEnds, 1);
    // After a no, recording is ignored rather than kept for a later yes.
    d.record(json::Value{{"type", "after"}});
    EXPECT_EQ(d.pendingCount(), 0u);
}

TEST_F(DiagnosticsFixture, ConsentIsReadFromTheSettingsAndAnAnswerInAnUnstartedProcessIsOnlyStored)
{
    // Only a JSON boolean counts as an answer. Text, a number or a missing key, which null stands
    // for here, all read as never asked.
    for (auto [stored, expected] : std::initializer_list<std::pair<nlohmann::json, std::optional<bool>>>{
             {true, true}, {false, false}, {"yes", std::nullopt}, {1, std::nullopt}, {nullptr, std::nullopt}}) {
        if (stored.is_null())
            settings->remove("shareDiagnostics");
        else
            settings->set("shareDiagnostics", stored);
        EXPECT_EQ(make().consent(), expected) << stored.dump();
    }
    // Not eligible and not started: the answer is stored and observers are told, but the service
    // stays off and not even the folder is created.
    auto& d = make(false);
    int published = 0;
    auto hearing = d.observe([&] { ++published; });
    d.applyConsent(true);
    EXPECT_EQ(d.consent(), true);
    EXPECT_GE(published, 1);
    EXPECT_FALSE(d.isOn());
    settle();
    EXPECT_FALSE(files::exists(folder));
}

TEST_F(DiagnosticsFixture, TheInstallIdentifierIsALowerCaseUUIDKeptUnderItsKey)
{
    auto& d = make();
    std::string id = d.installID();
    EXPECT_EQ(id.size(), 36u);
    // Lower-cases a copy and compares, so any capital letter in the identifier fails.
    EXPECT_EQ(id, [&] { std::string s = id; for (auto& c : s) c = char(std::tolower(c)); return s; }());
    EXPECT_EQ(settings->string("diagnosticsID"), id);
    // A second service over the same settings finds the stored identifier instead of making a new
    // one.
    EXPECT_EQ(make().installID(), id);
}

TEST(DiagnosticsEligibility, OnlyAnInstalledRunWithoutToolModeOrOptionsMayRecord)
{
    struct Case {
        const char* what;
        bool toolRun;
        std::vector<std::string> arguments;
        bool installed;
        bool eligible;
    } cases[] = {
        {"the installed menu-bar run", false, {"/usr/bin/ovra"}, true, true},
        {"a link handed over", false, {"/usr/bin/ovra", "ovra://theme/x"}, true, true},
        {"a build-tree run", false, {"/work/build/ovra"}, false, false},
        {"a tool run", true, {"/usr/bin/ovra", "--perf"}, true, false},
        {"an option", false, {"/usr/bin/ovra", "--verbose"}, true, false},
        {"an executable path starting with --", false, {"--ovra"}, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Diagnostics::eligibleRun(c.toolRun, c.arguments, c.installed), c.eligible) << c.what;
}
