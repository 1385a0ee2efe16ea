/*
 * Checks the device and application records without depending on the machine that runs the tests.
 * Each device test builds a scratch tree of kernel and distribution files with put and passes that
 * folder to DeviceInfo as its root, while the GPU name, screen rates and power saver state come in
 * as lambdas. The application record is static, so its test needs no tree.
 */
#include "service/DeviceInfo.h"

#include "../platform/TestEnvironment.h"
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ovra;

namespace {

// Creates the parent folders before writing, because each tree starts empty and the files sit
// several levels deep.
void put(const std::string& root, const std::string& relative, const std::string& text)
{
    std::string path = root + "/" + relative;
    files::makeFolders(files::parent(path));
    files::writeAtomically(path, text);
}

} // namespace

TEST(DeviceInfo, TheDeviceRecordComesFromTheSystemFilesAndTheChangingReaders)
{
    test::ScratchHome scratch;
    std::string root = scratch.path() + "/root";
    put(root, "proc/meminfo", "MemTotal:       16384000 kB\nMemFree: 1 kB\n");
    put(root, "etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n");
    put(root, "sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    put(root, "proc/cpuinfo", "processor\t: 0\nmodel name\t: AMD Ryzen 7 7840U\n");
    int rateCalls = 0;
    DeviceInfo info({.root = root,
                     .gpu = [] { return std::optional<std::string>("llvmpipe (LLVM 15.0.6, 256 bits)"); },
                     .screenRates = [&] {
                         // Counted through a reference so the test can tell a fresh read from a
                         // remembered one.
                         ++rateCalls;
                         return std::vector<int>{120, 60};
                     },
                     .powerSaver = [] { return std::optional<bool>(); }});
    auto device = info.deviceInfo();
    // 16384000 / 1024 / 1024 is 15.625, so 16 pins rounding where truncation would give 15.
    EXPECT_EQ(device["ramGB"], 16) << "16,384,000 KiB is 15.6 GiB";
    // Built from ID and VERSION_ID, with the quotes around 12 stripped; PRETTY_NAME does not show
    // up here.
    EXPECT_EQ(device["macOS"], "debian 12");
    EXPECT_EQ(device["model"], "ThinkPad X1 Carbon");
    EXPECT_EQ(device["chip"], "AMD Ryzen 7 7840U");
    EXPECT_EQ(device["gpu"], "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(device["hz"], nlohmann::json({120, 60}));
    EXPECT_EQ(device["lowPower"], false) << "no power daemon reads as off";
    EXPECT_EQ(device["thermal"], "nominal");
    info.deviceInfo();
    EXPECT_EQ(rateCalls, 2) << "the screens are read for every document";

    // Neither the root folder nor the readers exist here: unknown texts are left out of the
    // record, while the rates stay as an empty array.
    DeviceInfo bare({.root = scratch.path() + "/nothing"});
    auto empty = bare.deviceInfo();
    EXPECT_FALSE(empty.contains("model"));
    EXPECT_FALSE(empty.contains("chip"));
    EXPECT_FALSE(empty.contains("gpu"));
    EXPECT_EQ(empty["hz"], nlohmann::json::array());
}

// Temperatures are in thousandths of a degree. 71000 has passed the passive point at 70000 but not
// the hot one at 90000, so it reads as fair; 40000 is below every point and stays nominal.
TEST(DeviceInfo, TheThermalStateIsTheHighestTripPointReached)
{
    struct Case {
        long temp;
        const char* state;
    } cases[] = {{40000, "nominal"}, {71000, "fair"}, {91000, "serious"}, {105000, "critical"}};
    for (const Case& c : cases) {
        test::ScratchHome scratch;
        std::string root = scratch.path();
        std::string zone = "sys/class/thermal/thermal_zone0/";
        put(root, zone + "temp", std::to_string(c.temp) + "\n");
        // Only the first entry spells out std::tuple; the braced ones after it take their type
        // from it.
        for (auto [i, type, at] : {std::tuple{0, "passive", 70000}, {1, "hot", 90000}, {2, "critical", 100000}}) {
            put(root, zone + "trip_point_" + std::to_string(i) + "_type", std::string(type) + "\n");
            put(root, zone + "trip_point_" + std::to_string(i) + "_temp", std::to_string(at) + "\n");
        }
        // A second, cool zone without trip points must not pull the result down from what zone 0
        // reports.
        put(root, "sys/class/thermal/thermal_zone1/temp", "20000\n");
        EXPECT_EQ(DeviceInfo({.root = root}).thermal(), c.state) << c.temp;
    }
}

TEST(DeviceInfo, TheApplicationRecordNamesThisBuild)
{
    auto app = DeviceInfo::appInfo();
    EXPECT_FALSE(app["version"].get<std::string>().empty());
    EXPECT_FALSE(app["build"].get<std::string>().empty());
}
