// The update checks against a real HTTP client and a loopback feed signed with the openssl tool: the
// signature before anything is read, one notice per version and only while idle, the schedule, the
// version note and the soon question, on the virtual loop.
#include "service/UpdateFeed.h"
#include "service/Updater.h"

#include "platform/Base64.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopNotice.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/RandomUUID.h"
#include "platform/Settings.h"
#include "platform/Signature.h"
#include "platform/SystemSignals.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ovra;
using namespace std::chrono_literals;
using Phase = Updater::Phase;

namespace {

// Two hex digits make one byte, so "af82" becomes the bytes AF and 82, and an empty text stays
// empty. A lone last digit is ignored, as the loop stops once no full pair is left.
std::string unhex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Runs a tool to its end and returns all it printed. A non-zero exit is recorded as a test failure
// but doesn't stop the caller, which still gets the output: gtest's fatal ASSERT_ macros can't be
// used in a function that returns a value.
std::string run(const std::string& executable, std::vector<std::string> arguments, const std::string& input = {})
{
    ChildProcess child({.executable = executable, .arguments = std::move(arguments), .pipeInput = !input.empty(),
                        .pipeOutput = true, .timeLimit = 30s});
    // The input pipe exists only when there is input. Closing it gives the child its end of file;
    // a tool that reads to the end would otherwise keep waiting.
    if (!input.empty()) {
        child.write(input);
        child.closeInput();
    }
    // Read before the wait: a child that fills a pipe nobody empties blocks and never exits.
    std::string out = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << executable;
    return out;
}

// An Ed25519 key made by the openssl tool, which also signs: what a release's signing step does.
class FeedKey {
public:
    // The random name keeps the key folders of runs at the same time apart.
    FeedKey() : folder_(folders::temporary() + "/ovra-feed-key-" + randomUUID())
    {
        // The folder will hold a private key, so only its owner may enter.
        files::makeFolders(folder_, 0700);
        run("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", pem()});
        std::string der = run("/usr/bin/openssl", {"pkey", "-in", pem(), "-pubout", "-outform", "DER"});
        // In the DER form of an Ed25519 public key the raw 32 bytes come last, after a fixed
        // header that names the algorithm; the updater is given only those bytes.
        publicKey = der.substr(der.size() - 32);
    }
    ~FeedKey() { files::remove(folder_); }

    // Each call overwrites the one feed file, so calls on the same key must not overlap. The raw
    // signature comes back as base64 with a line break at its end, so the tests that accept a feed
    // also show that the reader tolerates that break.
    std::string sign(const std::string& feed) const
    {
        std::string in = folder_ + "/feed";
        files::writeAtomically(in, feed);
        return base64::encode(run("/usr/bin/openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", pem(), "-in", in})) + "\n";
    }

    std::string publicKey;

private:
    std::string pem() const { return folder_ + "/key.pem"; }
    std::string folder_;
};

// Made on first use and then shared, since a new key costs two openssl runs. The updater's public
// key and the served signatures both come from this one object, which is why they match.
const FeedKey& key()
{
    static FeedKey* k = new FeedKey();
    return *k;
}

// The version is pasted into the JSON as it is, so it must hold nothing that JSON would have to
// escape.
std::string feedFor(const std::string& version) { return R"({"version": ")" + version + R"(", "page": "https://example.com/ovra/)" + version + R"("})"; }

// A test usually calls serve(), then make() and start(), and then drives the virtual loop. The
// settings outlive any single updater, so a second make() acts as the next launch of the program.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // gtest builds a new fixture for each test, so the count has to be static. Together with
        // the process id it gives each test settings of its own, even when several test processes
        // run at once.
        static int counter = 0;
        folders::ensure(folders::config());
        settings = std::make_unique<Settings>("updater-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // Process ids come round again, so a domain of the same name may be left from an earlier
        // run.
        settings->removePersistentDomain();
    }
    void TearDown() override
    {
        // The updater holds a plain pointer to the settings. Once it is gone, nothing it does can
        // write to the domain after it is removed.
        updater.reset();
        settings->removePersistentDomain();
    }

    // Replaces the updater of an earlier make(), so references to that one must not be used
    // afterwards. Starting is left to the caller, and this parameter hides the fixture's member of
    // the same name.
    Updater& make(bool installed = true)
    {
        // The services are pointers to the fixture's members, and the overlay callback reads its
        // flag at each call, so a test can flip overlayUp or soon after the updater was made.
        Updater::Services services{.settings = settings.get(),
                                   .http = &http,
                                   .notices = &notices,
                                   .workspace = &workspace,
                                   .wake = &wake,
                                   .overlayVisible = [this] { return overlayUp; }};
        updater = std::make_unique<Updater>(services, Updater::Build{installed, server.url("/feed.json"), key().publicKey});
        updater->meetingSoon = [this] { return soon; };
        return *updater;
    }

    // Without a signature the feed is signed properly; a given one is served word for word, which
    // is how tests serve a wrong one. Calling this again replaces both answers.
    void serve(const std::string& feed, std::optional<std::string> signature = std::nullopt)
    {
        server.route("GET", "/feed.json", LoopbackHttpServer::text(200, feed, "application/json"));
        server.route("GET", "/feed.json.sig", LoopbackHttpServer::text(200, signature.value_or(key().sign(feed))));
    }

    // Waits, in real time for the network, until the cycle in flight ended.
    void settle()
    {
        Phase before = updater->state().phase;
        (void)before;
        // A phase other than checking meets this condition from the start, leaving only the
        // settling below. A timeout is fatal to settle() alone: the calling test goes on to its
        // own expectations.
        ASSERT_TRUE(loop.runUntil([&] { return updater->state().phase != Phase::checking; }, 1s, 10s));
        loop.runUntilSettled();
    }

    void checkAndSettle()
    {
        updater->checkNow();
        settle();
    }

    // Members are built from top to bottom and destroyed in reverse, and the order here matters:
    // the loop comes before all that may use it, and the updater last, so that it goes before the
    // services it points to.
    VirtualLoop loop;
    // Exists for its side effect: it makes the virtual loop the main loop before the server, the
    // client and the other members below are built.
    bool installed = (MainLoop::setMain(&loop), true);
    LoopbackHttpServer server;
    QtHttpClient http;
    std::unique_ptr<Settings> settings;
    RecordingDesktopNotice notices;
    RecordingWorkspace workspace;
    ManualSignal wake;
    bool overlayUp = false, soon = false;
    std::unique_ptr<Updater> updater;
};

} // namespace

TEST(UpdateSignatures, Rfc8032VectorsVerifyAndAnyChangeDoesNot)
{
    struct Vector {
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.message);
        // The local variable named signature doesn't hide the namespace in the calls below,
        // because a name before :: is looked up among namespaces and types only.
        std::string key = unhex(v.publicKey), message = unhex(v.message), signature = unhex(v.signature);
        EXPECT_TRUE(signature::ed25519Verifies(key, message, signature));
        std::string otherMessage = message + "x";
        std::string otherSignature = signature;
        // A single flipped bit has to be enough, here in the signature and below in the key.
        otherSignature[5] = char(otherSignature[5] ^ 1);
        std::string otherKey = key;
        otherKey[0] = char(otherKey[0] ^ 0x80);
        EXPECT_FALSE(signature::ed25519Verifies(key, otherMessage, signature));
        EXPECT_FALSE(signature::ed25519Verifies(key, message, otherSignature));
        EXPECT_FALSE(signature::ed25519Verifies(otherKey, message, signature));
        // A key of 31 bytes or a signature of 63 must be refused for its length.
        EXPECT_FALSE(signature::ed25519Verifies(key.substr(1), message, signature));
        EXPECT_FALSE(signature::ed25519Verifies(key, message, signature.substr(1)));
    }
}

TEST(UpdateFeeds, VersionsCompareAsDottedNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers: 0.10.0 is above 0.9.9 because 10 > 9, though as text "1" sorts
    // before "9". Missing parts count as zero, so "1" equals "1.0.0".
    const Case cases[] = {{"0.4.0", "0.1.0", 1}, {"0.10.0", "0.9.9", 1}, {"1", "1.0.0", 0},
                          {"1.0.1", "1.0", 1},   {"2.0", "10.0", -1},   {"0.1.0", "0.1.0", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateFeed::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the two must flip the sign, so each case is checked both ways and equal
        // versions must give 0 twice.
        EXPECT_EQ(UpdateFeed::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
    for (const char* bad : {"", "1..2", ".1", "1.", "1.0-beta", "v1", " 1.0"})
        EXPECT_FALSE(UpdateFeed::isVersion(bad)) << bad;
}

TEST(UpdateFeeds, OnlyAVerifiedFeedIsRead)
{
    const std::string& k = key().publicKey;
    std::string good = feedFor("9.1.0");
    UpdateFeed feed = UpdateFeed::read(good, key().sign(good), k);
    EXPECT_EQ(feed.version, "9.1.0");
    EXPECT_EQ(feed.page, "https://example.com/ovra/9.1.0");

    struct Case {
        const char* what;
        std::string body, signature;
        const char* sentence;
    };
    std::string notJson = "version = 9";
    std::string noVersion = R"({"page": "https://example.com"})";
    // The padding alone is as long as the limit, so the JSON around it takes the feed over. It is
    // properly signed, which leaves its size as the only reason to refuse it.
    std::string huge = R"({"version": "9.0", "pad": ")" + std::string(UpdateFeed::maxBytes, 'x') + "\"}";
    // The sentence shows which check refused the feed. The same unreadable text fails on its
    // signature when it carries another feed's, and on its content when it carries its own.
    const Case cases[] = {
        {"truncated after signing", good.substr(0, good.size() - 2), key().sign(good), "signature doesn't match"},
        // Unparseable bytes with a wrong signature say so: nothing was parsed before the check.
        {"not JSON, unsigned", notJson, key().sign(good), "signature doesn't match"},
        {"signature not base64", good, "%%%%", "signature doesn't match"},
        {"not JSON, signed", notJson, key().sign(notJson), "isn't one Ovra can read"},
        {"no version", noVersion, key().sign(noVersion), "isn't one Ovra can read"},
        {"over 64 KiB", huge, key().sign(huge), "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        try {
            UpdateFeed::read(c.body, c.signature, k);
            // Reached only when read() returned instead of throwing.
            ADD_FAILURE() << c.what << ": read";
        } catch (const UpdateFeed::Refused& e) {
            EXPECT_NE(std::string(e.what()).find(c.sentence), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // The raw string needs the delimiter x because the text itself holds a closing parenthesis
    // followed by a quote, which would end a plain one.
    std::string script = R"x({"version": "9.2", "page": "javascript:alert(1)"})x";
    // The feed is still accepted, as its signature is right; only its page comes back empty.
    EXPECT_EQ(UpdateFeed::read(script, key().sign(script), k).page, "") << "only web pages are opened";
}

TEST(UpdateSoon, OnlyAnOverlayMomentAheadByUnder180Seconds)
{
    SystemTime now = std::chrono::system_clock::from_time_t(1'800'000'000);
    int lead = 2;
    // Gives a meeting start whose overlay moment, lead minutes earlier, is s away from now. With a
    // lead of 2 minutes, 179 s means a start 299 s ahead and counts as soon; 181 s means 301 s and
    // doesn't.
    auto startIn = [&](Seconds s) { return std::optional<SystemTime>(now + std::chrono::minutes(lead) + std::chrono::duration_cast<Duration>(s)); };
    struct Case {
        const char* what;
        std::optional<SystemTime> paused, next;
        bool soon;
    };
    // The 60 s rows would be soon by time alone, so they show the pause deciding: one that lasts
    // another hour says no, one that ended an hour ago changes nothing.
    const Case cases[] = {
        {"179 s ahead", std::nullopt, startIn(Seconds(179)), true},
        {"181 s ahead", std::nullopt, startIn(Seconds(181)), false},
        {"10 s past", std::nullopt, startIn(Seconds(-10)), false},
        {"paused", now + 1h, startIn(Seconds(60)), false},
        {"a pause that ended", now - 1h, startIn(Seconds(60)), true},
        {"no next meeting", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Updater::isMeetingSoon(now, c.paused, c.next, lead), c.soon) << c.what;
}

TEST_F(UpdaterTest, ANewerSignedVersionIsToldOnceAndOnlyWhenIdle)
{
    serve(feedFor("9.1.0"));
    Updater& u = make();
    u.start();
    EXPECT_TRUE(u.isAvailable());
    // The check itself runs under an overlay; only the notice is held back, and noticeWaiting()
    // tells so.
    overlayUp = true;
    checkAndSettle();
    EXPECT_EQ(u.state(), (Updater::State{Phase::ready, "9.1.0"}));
    EXPECT_TRUE(u.noticeWaiting());
    EXPECT_TRUE(notices.shown.empty()) << "never under an overlay";

    // The minute retry keeps trying while a meeting is near.
    overlayUp = false;
    soon = true;
    // Just over a minute, so that a retry comes due and the silence is owed to the meeting, not to
    // a timer that hasn't fired.
    loop.advance(61s);
    EXPECT_TRUE(notices.shown.empty()) << "never with a meeting 2 min away";
    // A hide tries again 0.5 s later.
    soon = false;
    overlayUp = true;
    u.overlayClosed();
    // The overlay still counts as up while overlayClosed() runs and is down before the 0.5 s are
    // over, so the notice below shows that visibility is read again at the retry.
    overlayUp = false;
    loop.advance(600ms);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].first, "Ovra 9.1.0 is available");
    EXPECT_EQ(notices.shown[0].second, "Update it with your package manager.");
    EXPECT_FALSE(u.noticeWaiting());

    // The same version again, in this run or the next: no second notice.
    loop.advance(2h);
    // The virtual hours pass at once but the request takes real time, so the test waits for the
    // second one to reach the server.
    loop.runUntil([&] { return server.requestsTo("/feed.json").size() >= 2; }, 1s, 10s);
    loop.runUntilSettled();
    // From here on u refers to a destroyed updater. The next one shares its settings, so the
    // version already told has to be known from there.
    updater.reset();
    Updater& again = make();
    again.start();
    checkAndSettle();
    EXPECT_EQ(again.state().phase, Phase::ready);
    // Long enough for several minute retries, had a notice been left waiting.
    loop.advance(5min);
    EXPECT_EQ(notices.shown.size(), 1u);

    // "What's new" opens the feed's page.
    again.openWhatsNew();
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://example.com/ovra/9.1.0"});
}

TEST_F(UpdaterTest, RequestsCarryNothingAboutTheUserAndFollowNoRedirect)
{
    serve(feedFor("0.0.1"));
    Updater& u = make();
    u.start();
    checkAndSettle();
    EXPECT_EQ(u.state().phase, Phase::upToDate);
    auto requests = server.requests();
    // One check is exactly two requests, the feed first and then its signature.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/feed.json.sig");
    for (const ServedRequest& r : requests) {
        // Fixed values, so that neither the user's language nor the system shows in a request.
        EXPECT_EQ(r.header("Accept-Language"), "*");
        EXPECT_EQ(r.header("User-Agent"), "Ovra");
        EXPECT_FALSE(r.header("Cookie"));
    }

    HttpResponse moved = LoopbackHttpServer::text(302, "");
    // The target is on this same server, so following the redirect would raise its request count.
    moved.headers.push_back({"Location", server.url("/elsewhere.json")});
    server.route("GET", "/feed.json", moved);
    size_t before = server.requestCount();
    checkAndSettle();
    EXPECT_EQ(u.state().phase, Phase::failed);
    EXPECT_NE(u.state().text.find("moved to another address"), std::string::npos) << u.state().text;
    // The one extra request is the feed's own: neither the new address nor the signature is asked
    // for.
    EXPECT_EQ(server.requestCount(), before + 1) << "the redirect is not followed";
}

TEST_F(UpdaterTest, FailedChecksSaySoAndReadNothing)
{
    struct Case {
        const char* what;
        std::function<void()> serve;
        const char* sentence;
    };
    std::string good = feedFor("9.1.0");
    // The bad signature is a genuine one by the same key, but made for another feed. The oversized
    // feed is signed correctly, so its size is what fails.
    const Case cases[] = {
        {"bad signature", [&] { serve(good, key().sign(feedFor("9.9.9"))); }, "signature doesn't match"},
        {"unsigned", [&] { server.route("GET", "/feed.json", LoopbackHttpServer::text(200, good));
                           server.route("GET", "/feed.json.sig", LoopbackHttpServer::text(404, "")); }, "isn't signed"},
        {"over 64 KiB", [&] { serve(std::string(UpdateFeed::maxBytes + 1, ' ')); }, "larger than 64 KiB"},
        {"server error", [&] { server.route("GET", "/feed.json", LoopbackHttpServer::text(503, "")); }, "status 503"},
    };
    // One updater goes through all the cases, so a failed check must not keep the next one from
    // running.
    Updater& u = make();
    u.start();
    for (const Case& c : cases) {
        c.serve();
        checkAndSettle();
        EXPECT_EQ(u.state().phase, Phase::failed) << c.what;
        EXPECT_NE(u.state().text.find(c.sentence), std::string::npos) << c.what << ": " << u.state().text;
        EXPECT_TRUE(notices.shown.empty()) << c.what;
    }
    // A slow server still answers within the time limit.
    serve(good);
    // Replaces only the feed's answer with a delayed one; the signature from serve() stays and
    // still fits, as the text is the same.
    server.route("GET", "/feed.json", LoopbackHttpServer::text(200, good), 300ms);
    checkAndSettle();
    EXPECT_EQ(u.state(), (Updater::State{Phase::ready, "9.1.0"}));
}

TEST_F(UpdaterTest, AnOverrideMustBeHttpsOrOnThisComputer)
{
    serve(feedFor("9.1.0"));
    Updater& u = make();
    u.start();
    settings->set("updateFeedOverride", "http://updates.example.com/feed.json");
    checkAndSettle();
    EXPECT_EQ(u.state().phase, Phase::failed);
    EXPECT_NE(u.state().text.find("must use https"), std::string::npos) << u.state().text;
    // Nothing arrives here either, so a refused override doesn't fall back to the feed address the
    // build was given.
    EXPECT_EQ(server.requestCount(), 0u);
    // The override is read at each check, so the new value counts without a restart.
    settings->set("updateFeedOverride", server.url("/feed.json"));
    checkAndSettle();
    EXPECT_EQ(u.state().phase, Phase::ready);
}

TEST_F(UpdaterTest, ChecksThirtySecondsAfterStartAfterWakesWhenStaleAndHourly)
{
    serve(feedFor("0.0.1"));
    Updater& u = make();
    u.start();
    // 29 s and then 2 s more put the 30 s mark between the two expectations.
    loop.advance(29s);
    EXPECT_EQ(server.requestCount(), 0u);
    loop.advance(2s);
    settle();
    EXPECT_EQ(server.requestsTo("/feed.json").size(), 1u);
    EXPECT_TRUE(u.lastCheck());
    // The time of the check is also kept in the settings, not just in the running updater.
    EXPECT_EQ(settings->date("updateLastCheck"), u.lastCheck());

    // A wake soon after a check checks nothing; one over an hour after it does, 15 s later.
    wake.fire();
    // Past the 15 s a wake check would wait, so the unchanged count means that none was planned.
    loop.advance(20s);
    EXPECT_EQ(server.requestsTo("/feed.json").size(), 1u);
    loop.advance(60min);  // the hourly check
    // Waits for the request itself, because a scheduled check doesn't show in the phase.
    loop.runUntil([&] { return server.requestsTo("/feed.json").size() == 2; }, 1s, 10s);
    loop.runUntilSettled();
    EXPECT_EQ(server.requestsTo("/feed.json").size(), 2u);
    EXPECT_EQ(u.state().phase, Phase::upToDate) << "a scheduled check passes no \"checking\"";
    // Between checks the updater keeps one timer: the next hour's.
    EXPECT_EQ(loop.pendingTimers(), 1u);
}

TEST_F(UpdaterTest, AnUninstalledBuildChecksNothing)
{
    serve(feedFor("9.1.0"));
    Updater& u = make(false);
    u.start();
    u.checkNow();
    loop.advance(2h);
    EXPECT_FALSE(u.isAvailable());
    EXPECT_EQ(u.state().phase, Phase::idle);
    EXPECT_EQ(server.requestCount(), 0u);
    // No timer was ever left waiting, so the two hours above had nothing to set off.
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(UpdaterTest, TheVersionNoteLastsADayAfterAChange)
{
    struct Step {
        const char* what;
        std::optional<std::string> lastRun;
        Duration since;  // from the recorded change to this launch
        bool justUpdated;
    };
    std::string v = Updater::currentVersion();
    const Step steps[] = {
        {"first launch ever", std::nullopt, 0s, false},
        {"a new version", "0.0.1", 0s, true},
        {"a day less a minute later", v, 24h - 1min, true},
        {"a day later", v, 24h + 1s, false},
    };
    // The steps build on each other: the settings carry over from launch to launch and only the
    // updater is new.
    SystemTime changed = loop.now();
    for (const Step& s : steps) {
        // The first launch must find no recorded version at all, so nothing is written for it.
        if (s.lastRun)
            settings->set("lastRunVersion", *s.lastRun);
        if (std::string(s.what) == "a new version")
            changed = loop.now();
        // Times are counted from the change, not from the step before: the last two launches come
        // 23 h 59 min and then 24 h 1 s after it, on either side of the one-day limit.
        loop.advanceTo(changed + s.since);
        Updater& u = make(false);  // the note needs no feed
        u.start();
        EXPECT_EQ(u.justUpdatedTo().has_value(), s.justUpdated) << s.what;
        // Each launch records the running version, so the note must last through later launches by
        // the date of the change, not by a difference in versions.
        EXPECT_EQ(settings->string("lastRunVersion"), v) << s.what;
        // With no earlier version there was no change, so no date may be recorded.
        if (std::string(s.what) == "first launch ever")
            EXPECT_FALSE(settings->date("updatedAt")) << s.what;
    }
}

// The Updates section: each state's status line and control, and a picture of each row.
#include "service/UpdateSection.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <filesystem>

namespace {

// Lists a parent before its children and adds to what out already holds. Unnamed elements are
// skipped unless they are buttons, which would show as empty brackets.
void labelsOf(const std::vector<AccessibilityElement>& elements, std::vector<std::string>& out)
{
    for (const auto& e : elements) {
        if (e.role == AccessibilityRole::Button)
            out.push_back("[" + e.label + "]");
        else if (!e.label.empty())
            out.push_back(e.label);
        labelsOf(e.children, out);
    }
}

std::string renderFolder()
{
    const char* chosen = std::getenv("OVRA_UPDATE_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-update-renders").string();
    std::filesystem::create_directories(dir);
    return dir;
}

// row() draws the fixture's current updater, so make() has to come before it.
class UpdateSectionTest : public UpdaterTest {
protected:
    // What the section says (buttons in brackets), after drawing it in both looks.
    std::vector<std::string> row(const std::string& name)
    {
        std::vector<std::string> labels;
        for (const char* id : {"paper", "midnight"}) {
            OverlayTheme theme = OverlayTheme::named(id);
            Updater* u = updater.get();
            // Compared as std::string, since == on two C strings would compare their addresses.
            Color ground = id == std::string("paper") ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
            // The theme, the pointer and the colour are captured by value, so the builder depends
            // on none of the loop's variables.
            ViewHost host([theme, u, ground] { return UpdateSection{theme, u}.body().padding(16).background(Rectangle(ground)); },
                          {420, 200});
            host.update();
            EXPECT_TRUE(host.writePng(renderFolder() + "/updates-" + name + "-" + id + ".png", 2));
            // The words are read from the first look only; reading both would list each label
            // twice.
            if (labels.empty())
                labelsOf(host.accessibilityTree(), labels);
        }
        return labels;
    }
    using Labels = std::vector<std::string>;
};

} // namespace

TEST(UpdateSectionTimes, TodayShowsTheTimeOtherDaysTheWeekdayToo)
{
    // Berlin, en_US (the suite's pinned zone and locale).
    SystemTime morning = std::chrono::system_clock::from_time_t(1'797'411'900);  // Wed 2026-12-16 10:05 in Berlin
    // The time and AM are joined by a narrow no-break space, so a plain space here would fail.
    EXPECT_EQ(UpdateSection::checked(morning, morning + 3h), "10:05\u202fAM");
    EXPECT_EQ(UpdateSection::checked(morning, morning + 24h), "Wed 10:05\u202fAM");
}

TEST_F(UpdateSectionTest, EachStateHasItsLineAndControl)
{
    std::string v = "Ovra " + Updater::currentVersion();
    make(false).start();
    EXPECT_EQ(row("unavailable"), (Labels{"Updates", v, "Checks for updates once installed"})) << "and no button";

    // With the running version on record, start() sees no update, whose own line would take the
    // place of "Up to date".
    settings->set("lastRunVersion", Updater::currentVersion());
    Updater& u = make();
    u.start();
    EXPECT_EQ(row("up-to-date"), (Labels{"Updates", v, "Up to date", "[Check now]"}));

    serve(feedFor("0.0.1"), std::string(" "));
    // The delay keeps the answer away long enough for the checking row to be drawn. The blank
    // signature set above then makes this same check fail.
    server.route("GET", "/feed.json", LoopbackHttpServer::text(200, feedFor("0.0.1")), 200ms);
    u.checkNow();
    EXPECT_EQ(row("checking"), (Labels{"Updates", v, "Checking…"})) << "a spinner instead of a button";
    settle();
    Labels failed = row("failed");
    // A failure adds a fifth label after the button, holding the reason.
    ASSERT_EQ(failed.size(), 5u);
    EXPECT_EQ(failed[2], "Couldn't check for updates");
    EXPECT_EQ(failed[3], "[Check now]");
    EXPECT_NE(failed[4].find("signature doesn't match"), std::string::npos) << failed[4];

    serve(feedFor("0.0.1"));
    u.checkNow();
    settle();
    Labels checked = row("checked");
    ASSERT_EQ(checked.size(), 4u);
    // Formatted against the virtual loop's time, not the computer's clock.
    EXPECT_EQ(checked[2], "Up to date · checked " + UpdateSection::checked(*u.lastCheck(), loop.now()));

    serve(feedFor("9.1.0"));
    u.checkNow();
    settle();
    EXPECT_EQ(row("ready"), (Labels{"Updates", v, "Ovra 9.1.0 is available. Update it with your package manager.", "[What's new]"}));

    settings->set("lastRunVersion", "0.0.1");
    // Replaces the updater u refers to, so only the new one may be used from here on. It has made
    // no check yet, and the older version on record is what gives it the "Updated to" line.
    Updater& updated = make();
    updated.start();
    EXPECT_EQ(row("just-updated"), (Labels{"Updates", v, "Updated to " + Updater::currentVersion(), "[Check now]"}));
}
