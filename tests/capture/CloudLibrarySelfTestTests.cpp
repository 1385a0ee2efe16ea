// The online library's self-test against the real merge: all of its checks pass, also when the steps
// before the remote deletion took longer than its minute's lead.
#include "capture/CloudLibrarySelfTest.h"
#include "capture/SelfTestReport.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ovra {
namespace {

struct Printed {
    std::string text;
    long long failures = 0;
};

Printed runAt(double now)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    Printed printed;
    {
        SelfTestReport report(out);
        CloudLibrarySelfTest::run(report, now);
        printed.failures = report.failures();
    }
    std::fclose(out);
    printed.text.assign(buffer, size);
    std::free(buffer);
    return printed;
}

// The time the theme library stamps its edits with.
double nowMs() { return std::round(std::chrono::duration<double, std::milli>(systemNow().time_since_epoch()).count()); }

TEST(CloudLibrarySelfTest, TheRemoteDeleteWinsEvenWhenTheLocalEditCameAfterItsMinute)
{
    // Documents dated two minutes back: the local rename, made now, is past their tombstone's
    // `now` + 60 s, as on a machine where the renders before it took that long.
    Settings::standard().set("theme", "zen");
    Printed run = runAt(nowMs() - 120'000);
    EXPECT_EQ(run.failures, 0) << run.text;
    EXPECT_NE(run.text.find("ok   cloud: the assistant's delete applied\n"), std::string::npos) << run.text;
    EXPECT_EQ(Settings::standard().string("theme"), "zen") << "the nine keys are put back";
    EXPECT_FALSE(Settings::standard().contains("cloudActiveAt"));
}

TEST(CloudLibrarySelfTest, TheTombstoneLeadsTheLaterOfNowAndTheLocalEdit)
{
    EXPECT_EQ(CloudLibrarySelfTest::tombstoneTime(1000, 500), 61000);
    EXPECT_EQ(CloudLibrarySelfTest::tombstoneTime(1000, 90000), 150000);
}

} // namespace
} // namespace ovra
