/*
 * Checks that a blocked main loop is reported as a hang and counted in the daily report. It uses
 * the real Qt loop and real sleeping, so the test takes over two seconds.
 */
#include "service/HangWatch.h"

#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

TEST(HangWatch, APassOverTwoSecondsIsAHangWithOwnFramesAndTheDailyReportCountsIt)
{
    ensureQtCoreInstance();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    std::vector<nlohmann::json> recorded;
    {
        HangWatch watch(loop, "9.9.9", [&](nlohmann::json e) { recorded.push_back(std::move(e)); });
        // Blocks the loop's own thread for 2.3 s, past the two-second limit.
        loop.post([] { std::this_thread::sleep_for(2300ms); });
        loop.runFor(300ms);
        ASSERT_EQ(recorded.size(), 1u);
        const auto& hang = recorded[0];
        EXPECT_EQ(hang["type"], "hang");
        EXPECT_EQ(hang["version"], "9.9.9");
        // Slightly under the 2.3 s slept, to leave room for measuring error.
        EXPECT_GE(hang["seconds"].get<double>(), 2.2);
        char self[4096];
        // readlink adds no terminating zero, so the string is built from the returned length; a
        // failure of -1 becomes an empty path.
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path(self, std::size_t(std::max<ssize_t>(n, 0)));
        std::string name = path.substr(path.rfind('/') + 1);
        bool own = false;
        for (const auto& f : hang["frames"])
            own = own || f.value("binary", "") == name;
        EXPECT_TRUE(own) << hang["frames"].dump();

        auto daily = watch.daily();
        EXPECT_EQ(daily["type"], "daily");
        EXPECT_EQ(daily["hangs"], 1);
        EXPECT_GT(daily["peakMemoryMB"].get<double>(), 1);
        // Reading the report resets the count, so a second one starts at 0.
        EXPECT_EQ(watch.daily()["hangs"], 0) << "each day counts its own";
    }
    MainLoop::setMain(nullptr);
}
