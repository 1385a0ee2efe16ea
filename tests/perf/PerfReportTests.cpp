/*
 * Checks that a PerfReport survives the trip to JSON text and to disk unchanged, and that damaged
 * input is refused. Two fixed results feed the tests, one with its optional members filled and one
 * without, so both forms go through encode and decode. Key order is checked on the raw text, and
 * the content by decoding and comparing whole reports. Text that can't be decoded throws, whereas
 * a missing file reads as nothing. The file tests work in a temporary folder that is removed when
 * they end.
 */
#include "perf/PerfReport.h"

#include "platform/Files.h"
#include "platform/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {
namespace {

using namespace std::chrono;

PerfResult shaderResult()
{
    PerfResult r;
    r.scene = "overlay \u00b7 aurora";
    r.seconds = 3;
    r.refreshHz = 60;
    // Needs all 17 digits to be told apart from 52, so a writer that shortens doubles would fail
    // the comparison after reading back.
    r.minFPS = 52.000000000000007;
    r.avgFPS = 59.9;
    r.worstGapMs = 48.25;
    r.worstGapAt = 1.234;
    r.framesOver75 = 171;
    r.minContentFPS = 28;
    r.slowestLayer = "shader";
    r.mainP50Ms = 1.5;
    r.mainP99Ms = 9.75;
    r.mainMaxMs = 12;
    r.gpuP99Ms = 11.1;
    r.minEffectScale = 0.75;
    r.lastEffectScale = 0.8;
    r.effectSteps = 3;
    r.effectReversals = 1;
    r.mismatchedFrames = 0;
    r.firstFrameMs = 42;
    r.energy = EnergyProbe::Rates{.cpuMsPerSec = 250, .cpuMilliwatts = 1500, .gpuMsPerSec = 80, .wakeupsPerSec = 120};
    r.failures = {"fell to 52 fps", "48 ms hitch"};
    return r;
}

PerfReport report()
{
    PerfReport rep;
    rep.machine = "AMD Ryzen 7 5800X 8-Core Processor";
    rep.refreshHz = 60;
    rep.windows = 2;
    rep.lowPowerMode = false;
    rep.date = sys_days{year{2026} / January / 31} + hours{9} + minutes{5};
    // Sets no optional member, so the encoded text shows that absent values lose their key instead
    // of being written as null.
    PerfResult plain;
    plain.scene = "menu home \u00b7 midnight";
    plain.seconds = 2.5;
    plain.refreshHz = 60;
    rep.results = {shaderResult(), plain};
    return rep;
}

// The names in nlohmann's own sorted order, so this tells which members exist but not how the text
// ordered them.
std::vector<std::string> keys(const nlohmann::json& object)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items())
        out.push_back(key);
    return out;
}

// The keys in the order the text has them, which nlohmann's sorted objects would hide.
std::vector<std::string> keysAsWritten(const std::string& text, int indent)
{
    std::vector<std::string> out;
    // A newline, exactly this many spaces and a quote. Deeper lines have another space where the
    // quote must be, so they don't match. With two spaces per level, 2 finds the report's own keys
    // and 6 those of the results, one result after the other.
    std::string prefix = "\n" + std::string(std::size_t(indent), ' ') + "\"";
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        // The key runs to the next quote, which holds as long as no key contains an escaped one.
        std::size_t start = at + prefix.size();
        out.push_back(text.substr(start, text.find('"', start) - start));
    }
    return out;
}

TEST(PerfReport, WritesSortedKeysAndReadsBackTheSame)
{
    std::string text = report().encode();
    EXPECT_EQ(keysAsWritten(text, 2),
              (std::vector<std::string>{"date", "lowPowerMode", "machine", "refreshHz", "results", "tier", "windows"}));
    EXPECT_EQ(keysAsWritten(text, 6),
              (std::vector<std::string>{"avgFPS", "effectReversals", "effectSteps", "energy", "failures", "firstFrameMs",
                                        "framesOver75", "gpuP99Ms", "lastEffectScale", "mainMaxMs", "mainP50Ms", "mainP99Ms",
                                        "minContentFPS", "minEffectScale", "minFPS", "mismatchedFrames", "refreshHz",
                                        "scene", "seconds", "slowestLayer", "worstGapAt", "worstGapMs",
                                        // the second result's
                                        "avgFPS", "failures", "framesOver75", "mainMaxMs", "mainP50Ms", "mainP99Ms",
                                        "minFPS", "refreshHz", "scene", "seconds", "worstGapMs"}));
    // The fixed date has zero seconds, and they must still be written out, in UTC with a Z.
    EXPECT_NE(text.find("\"date\": \"2026-01-31T09:05:00Z\""), std::string::npos) << text;
    EXPECT_EQ(text.find("null"), std::string::npos) << "absent values are left out";
    json::Value parsed;
    ASSERT_TRUE(json::parse(text, parsed));
    EXPECT_EQ(keys(parsed["results"][0]["energy"]),
              (std::vector<std::string>{"cpuMilliwatts", "cpuMsPerSec", "gpuMsPerSec", "wakeupsPerSec"}));
    EXPECT_EQ(PerfReport::decode(text), report());
}

TEST(PerfReport, UnreadableEnergyIsWrittenAsZeroWithAllFourKeys)
{
    PerfReport rep = report();
    // Clears one figure but keeps the energy block. The key has to stay because decode refuses a
    // block that lacks one of the four; the price is that a reader can't tell unreadable from
    // zero.
    rep.results[0].energy->cpuMilliwatts.reset();
    json::Value parsed;
    ASSERT_TRUE(json::parse(rep.encode(), parsed));
    EXPECT_EQ(parsed["results"][0]["energy"]["cpuMilliwatts"], 0);
    EXPECT_EQ(parsed["results"][0]["energy"].size(), 4u);
}

TEST(PerfReport, ReadingIsStrict)
{
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        bool readable;
    };
    // Unknown members and missing optional ones are accepted, so reports with more or fewer fields
    // stay readable. A missing required member or a wrong type is refused, even where a conversion
    // would be possible, as with "2" for windows.
    const Case cases[] = {
        {"as written", [](nlohmann::json&) {}, true},
        {"an unknown member", [](nlohmann::json& j) { j["extra"] = 1; j["results"][0]["later"] = "x"; }, true},
        {"no lowPowerMode", [](nlohmann::json& j) { j.erase("lowPowerMode"); }, true},
        {"no optional result members", [](nlohmann::json& j) { for (auto k : {"gpuP99Ms", "energy", "worstGapAt", "slowestLayer"}) j["results"][0].erase(k); }, true},
        {"no machine", [](nlohmann::json& j) { j.erase("machine"); }, false},
        {"no date", [](nlohmann::json& j) { j.erase("date"); }, false},
        {"a date without Z", [](nlohmann::json& j) { j["date"] = "2026-01-31T09:05:00"; }, false},
        {"a date with fractions", [](nlohmann::json& j) { j["date"] = "2026-01-31T09:05:00.5Z"; }, false},
        {"windows as text", [](nlohmann::json& j) { j["windows"] = "2"; }, false},
        {"windows with a fraction", [](nlohmann::json& j) { j["windows"] = 1.5; }, false},
        {"a result without mainP99Ms", [](nlohmann::json& j) { j["results"][1].erase("mainP99Ms"); }, false},
        {"a result without failures", [](nlohmann::json& j) { j["results"][0].erase("failures"); }, false},
        {"minFPS as a flag", [](nlohmann::json& j) { j["results"][0]["minFPS"] = true; }, false},
        {"energy missing a key", [](nlohmann::json& j) { j["results"][0]["energy"].erase("gpuMsPerSec"); }, false},
        {"results as an object", [](nlohmann::json& j) { j["results"] = nlohmann::json::object(); }, false},
    };
    for (const auto& c : cases) {
        // Parsed afresh for each case, so one case's damage doesn't reach the next.
        auto j = nlohmann::json::parse(report().encode());
        c.change(j);
        bool readable = true;
        // Only a DecodeError counts as unreadable. Any other exception leaves the loop and fails
        // the test.
        try {
            PerfReport::decode(j.dump());
        } catch (const json::DecodeError&) {
            readable = false;
        }
        EXPECT_EQ(readable, c.readable) << c.what;
    }
    // Empty text, a wrong top-level type, cut-off JSON and plain words must all end in the same
    // exception type, so a caller needs one handler.
    for (const char* text : {"", "[]", "{", "not json"})
        EXPECT_THROW(PerfReport::decode(text), json::DecodeError) << text;
}

// Owns a fresh folder under /tmp for its lifetime and removes it with its contents in the
// destructor, also when an ASSERT leaves the test early.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // A writable array rather than a literal, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/ovra-perf-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() { files::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(PerfReport, WriteReplacesTheFileOrLeavesItAlone)
{
    TemporaryFolder folder;
    std::string path = folder.path() + "/perf-report.json";
    PerfReport older = report();
    older.tier = "older";
    older.write(path);
    EXPECT_EQ(PerfReport::read(path), older);

    report().write(path);
    EXPECT_EQ(PerfReport::read(path), report());

    // A path that can't be written throws, leaving the older report as it was.
    files::writeAtomically(folder.path() + "/file", "x");
    // A regular file stands where the path needs a folder, so the write can't succeed, whoever
    // runs the test.
    EXPECT_THROW(report().write(folder.path() + "/file/perf-report.json"), std::system_error);
    older.write(path);
    ::chmod(folder.path().c_str(), 0500);
    // Root may write despite mode 0500, so the check is made only if the mode really takes write
    // access away. Rewriting the existing file in place would still be allowed here; the throw is
    // expected because replacing it needs a new entry in the folder. The mode is put back
    // afterwards so the folder can be emptied.
    if (::access(folder.path().c_str(), W_OK) != 0) {
        EXPECT_THROW(report().write(path), std::system_error);
        EXPECT_EQ(PerfReport::read(path), older);
    }
    ::chmod(folder.path().c_str(), 0700);

    // No file is an ordinary answer, not an error, unlike a file with bad content.
    EXPECT_EQ(PerfReport::read(folder.path() + "/missing.json"), std::nullopt);
}

} // namespace
} // namespace ovra
