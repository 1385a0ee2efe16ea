/*
 * Checks when the online library client asks its service again, either with a GET that carries
 * wait= and a revision or with the plain GET of a round. The tests script the replies through
 * service.override, start the client and move the loop's clock by hand, so a pause of 30 s or 600
 * s takes no real time. Advancing the loop only makes timers due; runUntilSettled then lets
 * requests and answers go through, so it has to come before anything is counted.
 */
#include "LibraryTesting.h"

#include "library/WakeablePauses.h"
#include "platform/SystemSignals.h"

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

class WaitingTest : public LibraryTest {
protected:
    // Waits answered by the reply given, the rest as the scripted service answers.
    void answerWaits(std::function<HttpResponse()> reply)
    {
        // Waits and plain reads use the same method and path, so the wait= in the URL tells them
        // apart. The reply is called anew for every wait, and a second call of this helper
        // replaces the first.
        service.override = [this, reply](const HttpRequest& r) {
            if (r.url.find("wait=") != std::string::npos)
                return reply();
            return service.standard(r);
        };
    }
    // Both counters name the same path; the extra argument picks out the waits. A test can so see
    // one number grow while the other stands still.
    size_t waits() const { return count("GET", "api/library", true); }
    size_t reads() const { return count("GET", "api/library"); }
};

TEST_F(WaitingTest, TheWaitersReplyDecidesTheNextStep)
{
    struct Case {
        const char* what;
        int rev;           // the client's revision when the answer comes
        const char* reply;
        bool round;        // the answer starts a round
        // With 0 the next wait must go out at the very time of the answer, not just soon after it.
        Duration pause;    // until the next wait
    };
    const Case cases[] = {
        {"the same revision, still active", 7, R"({"rev":7,"active":true})", false, 0s},
        {"a new revision, active", 6, R"({"rev":7,"active":true})", true, 0s},
        {"no active key", 3, R"({"rev":7})", false, 600s},
        {"a missing revision counts as 0", 0, R"({"active":false})", false, 30s},
        // The round can't reach revision 0, so a second's pause comes before the 30 s one.
        {"a missing revision differs from 3", 3, R"({"active":false})", true, 31s},
        {"not an object", 0, R"([1,2])", false, 30s},
        {"not JSON", 0, "nope", false, 30s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The launch round reads this revision and the client then waits with it; that is how a
        // case puts its starting revision into the client.
        service.document = {{"rev", c.rev}};
        bool answered = false;
        size_t readsAtAnswer = 0;
        size_t answeredWait = 0;
        std::vector<SystemTime> waitTimes;
        service.override = [&](const HttpRequest& r) {
            if (r.url.find("wait=") == std::string::npos)
                return service.standard(r);
            waitTimes.push_back(loop.now());
            // Matching the end of the URL including "wait=" keeps revision 3 from matching a wait
            // for 13.
            if (!answered && r.url.ends_with("wait=" + std::to_string(c.rev))) {
                answered = true;
                readsAtAnswer = reads();
                answeredWait = waitTimes.size() - 1;
                json::Value reply;
                // The service moves to the revision it has just announced, so the round that
                // follows finds 7 and the next wait asks from there. A reply without one leaves
                // the document at the case's own revision.
                if (json::parse(c.reply, reply) && reply.is_object() && reply.contains("rev"))
                    service.document["rev"] = reply["rev"];
                return HttpResponse{200, {}, c.reply};
            }
            // A 503 costs the client a 30 s pause, then it waits again with the revision the round
            // brought. The limit of 2 min below leaves room for that.
            if (!answered)
                return HttpResponse{503, {}, ""};  // before the launch round took its revision
            // Later waits get a revision but no active key, which means 600 s of quiet, so no
            // further wait disturbs the counts below.
            return HttpResponse{200, {}, json::write(json::Value{{"rev", service.document["rev"]}})};
        };
        CloudLibrary& client = make();
        client.start();
        ASSERT_TRUE(loop.runUntil([&] { return answered; }, 2min));
        SystemTime answeredAt = waitTimes[answeredWait];
        loop.runUntilSettled();
        EXPECT_EQ(reads() - readsAtAnswer, c.round ? 1u : 0u);
        if (c.pause == 0s) {
            // This has to stop the test when no further wait came, because the next line indexes
            // that entry.
            ASSERT_GT(waitTimes.size(), answeredWait + 1);
            EXPECT_EQ(waitTimes[answeredWait + 1], answeredAt);
        } else {
            // Brackets the pause from both sides: for 31 s nothing may have gone out at 30.9 s,
            // and exactly one wait must have by 31.1 s.
            loop.advanceTo(answeredAt + c.pause - 100ms);
            loop.runUntilSettled();
            EXPECT_EQ(waitTimes.size(), answeredWait + 1);
            loop.advance(200ms);
            loop.runUntilSettled();
            EXPECT_EQ(waitTimes.size(), answeredWait + 2);
        }
        (void)client;
        // The client goes first and the override after it, both before the pass ends: the override
        // holds references to this pass's locals, and a request answered later would write to
        // variables that no longer exist.
        library.reset();
        loop.runUntilSettled();
        service.override = nullptr;
        from = http.requests().size();
    }
}

TEST_F(WaitingTest, TheWaitAsksForTheRevisionLastSavedAgainst)
{
    service.document = {{"rev", 42}};
    answerWaits([] { return HttpResponse{200, {}, R"({"rev":42})"}; });
    CloudLibrary& client = make();
    client.start();
    loop.runUntilSettled();
    loop.advance(601s);  // the first wait went out with the launch round, before it took 42
    loop.runUntilSettled();
    const HttpRequest* wait = nullptr;
    // The last match wins, since the earlier wait still carries the revision from before the
    // launch round.
    for (const HttpRequest& r : http.requests())
        if (r.url.find("wait=") != std::string::npos)
            wait = &r;
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->url, "http://127.0.0.1:9/api/library?wait=42");
    EXPECT_EQ(wait->timeout, std::chrono::duration_cast<Duration>(50s));
    EXPECT_EQ(wait->maxBodyBytes, CloudLibrary::waitBytes);
    EXPECT_EQ(wait->header("Authorization"), "Bearer t0k");
}

// Without a library nothing wakes the loop; a token starts the rounds and the waiter at once, and
// forgetting it stops them again.
TEST_F(WaitingTest, WithoutATokenNothingWakesAndATokenStartsTheWaiterAtOnce)
{
    service.document = {{"rev", 1}};
    answerWaits([] { return HttpResponse{200, {}, R"({"rev":1,"active":false})"}; });
    CloudLibrary& client = make(std::nullopt);
    client.start();
    loop.runUntilSettled();
    EXPECT_EQ(loop.pendingTimers(), 0u) << "a timer runs without a library";
    loop.advance(10min);
    loop.runUntilSettled();
    EXPECT_TRUE(http.requests().empty());
    // Adopting a token starts the client's work without another call of start: one wait and one
    // read follow with no time passing.
    spawn(client.adopt("late"));
    loop.runUntilSettled();
    EXPECT_EQ(waits(), 1u);
    EXPECT_EQ(reads(), 1u);
    loop.advance(std::chrono::seconds(int(CloudLibrary::roundSeconds)));
    loop.runUntilSettled();
    EXPECT_EQ(reads(), 2u) << "the round timer runs with a library";
    client.forget();
    loop.advance(10min);
    loop.runUntilSettled();
    EXPECT_EQ(loop.pendingTimers(), 0u) << "a timer outlived the library";
    // The count is taken after the timers have run dry, so a single request during the next hour
    // would show.
    size_t asked = http.requests().size();
    loop.advance(1h);
    loop.runUntilSettled();
    EXPECT_EQ(http.requests().size(), asked);
}

TEST_F(WaitingTest, ABurstOfLocalChangesGivesOneRoundThreeSecondsAfterTheLast)
{
    service.document = {{"rev", 1}};
    answerWaits([] { return HttpResponse{200, {}, R"({"rev":1})"}; });  // then 600 s of quiet
    CloudLibrary& client = make();
    CloudLibrary::reportSoon();  // before start: nothing
    loop.advance(1s);
    loop.runUntilSettled();
    EXPECT_TRUE(http.requests().empty());
    client.start();
    loop.runUntilSettled();
    size_t before = reads();
    for (int i = 0; i < 10; ++i) {
        // Each change restarts the 3 s delay. The tenth comes at 9 s and the loop stands at 10 s
        // afterwards, so 1.9 s more makes 2.9 s since the last change and the next 0.2 s passes
        // the mark.
        CloudLibrary::localChanged();
        loop.advance(1s);
        loop.runUntilSettled();
    }
    EXPECT_EQ(reads(), before);
    loop.advance(1900ms);
    loop.runUntilSettled();
    EXPECT_EQ(reads(), before);
    loop.advance(200ms);
    loop.runUntilSettled();
    EXPECT_EQ(reads(), before + 1);
    // A report soon brings the next round forward; a local change after it pushes it back.
    CloudLibrary::localChanged();
    // Lets the local change take effect first, so that the report has a 3 s delay to cut short;
    // the read then comes within 300 ms.
    loop.runUntilIdle();
    CloudLibrary::reportSoon();
    loop.advance(300ms);
    loop.runUntilSettled();
    EXPECT_EQ(reads(), before + 2);
}

TEST_F(WaitingTest, APauseThatSleptPastItsDeadlineEndsOnWaking)
{
    ManualSignal wake;
    service.document = {{"rev", 1}};
    answerWaits([] { return HttpResponse{503, {}, ""}; });
    CloudLibrary::Services services;
    services.http = &http;
    services.wake = &wake;
    // The boot clock is the loop's time plus sleptSeconds, so a test can let the computer sleep
    // without making any loop timer due.
    services.bootClock = [this] { return std::chrono::duration<double>(loop.now().time_since_epoch()).count() + sleptSeconds; };
    secrets->write(Keychain::service, Keychain::account, "library", "t0k");
    library = std::make_unique<CloudLibrary>(std::move(services), hooks);
    library->start();
    loop.runUntilSettled();
    ASSERT_EQ(waits(), 1u);  // and a 30 s pause after its failure
    // Waking alone must not end the pause: no time has passed on either clock, so the 30 s still
    // stand.
    wake.fire();
    loop.runUntilSettled();
    EXPECT_EQ(waits(), 1u);  // not yet due
    // 45 s on the boot clock is past the 30 s deadline while the loop's own time hasn't moved, so
    // only the wake signal can bring the second wait.
    sleptSeconds = 45;  // the computer slept; the loop's timers didn't count it
    wake.fire();
    loop.runUntilSettled();
    EXPECT_EQ(waits(), 2u);
}

} // namespace
} // namespace ovra::testing
