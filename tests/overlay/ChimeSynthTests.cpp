// The chimes against the synthesis formula written out directly, and their WAV files as sox
// reads them.
#include "overlay/ChimeSynth.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>

using namespace ovra;
using namespace ovra::ChimeSynth;

namespace {

// Works each chime out a second time by adding decaying sine partials literally, and holds the
// library's samples and WAV bytes against the result. partialsOf and lengthOf supply the voice
// tables and the buffer length, and direct turns them into 16-bit samples. The sample tests allow
// a difference of one step, while lengths must match exactly. The tables here stand apart from the
// library's, so a deliberate change to a voice has to be made in both places.
struct Partial {
    double ratio, weight, divisor;
};

// Each row scales the note: ratio times its frequency, weight times its amplitude, and its decay
// divided by divisor. Bell's {2, 0.5, 1.6} on a 440 Hz note with decay 0.8 s gives 880 Hz at half
// the amplitude, dying away with a time constant of 0.5 s.
std::vector<Partial> partialsOf(Voice v)
{
    switch (v) {
    case Voice::Bell: return {{1, 1, 1}, {2, 0.5, 1.6}, {3, 0.25, 2.2}, {4.2, 0.15, 3.0}, {5.4, 0.08, 4.0}};
    case Voice::Marimba: return {{1, 1, 1}, {4, 0.35, 3.0}, {9.2, 0.08, 6.0}};
    case Voice::Harp: return {{1, 1, 1}, {2, 0.3, 1.5}, {3, 0.12, 2.2}};
    case Voice::Bowl: return {{1, 1, 1}, {1.003, 0.8, 1.0}, {2.71, 0.4, 1.4}, {5.15, 0.15, 2.0}};
    case Voice::Arcade: return {{1, 1, 1}, {3, 0.33, 1.0}, {5, 0.2, 1.0}, {7, 0.14, 1.0}};
    case Voice::Glass: return {{1, 1, 1}, {2.76, 0.3, 1.8}, {5.4, 0.1, 3.0}};
    case Voice::Rhodes: return {{1, 1, 1}, {2, 0.35, 1.8}, {3, 0.1, 2.6}, {7, 0.04, 5.0}};
    }
    // A value outside the listed voices has no partials, so direct renders it as silence.
    return {};
}

std::size_t lengthOf(const Preset& p)
{
    // With no notes there is no end to measure, so the length is fixed at 1.05 s: 1.05 × 44100 =
    // 46305.
    if (p.notes.empty())
        return 46305;
    double end = 0;
    // The longest-lasting note decides, not the last in the list. A note at 0.5 s with decay 0.2 s
    // ends at 1.7 s, where its fundamental has fallen to e^-6, about 0.0025.
    for (const Note& n : p.notes)
        end = std::max(end, n.at + 6 * n.decay);
    return std::size_t((end + 0.05) * 44100);
}

// Every term straight from the formula: sin and exp at each sample.
std::vector<std::int16_t> direct(const Preset& p)
{
    std::vector<double> buffer(lengthOf(p), 0.0);
    for (const Note& note : p.notes) {
        // The start is cut down to a whole sample, and both phase and envelope count from there,
        // so a note begins at zero.
        std::size_t s0 = std::size_t(note.at * 44100);
        for (const Partial& q : partialsOf(p.voice)) {
            // A partial at half the sample rate or above would fold back as a false lower tone.
            if (note.freq * q.ratio >= 22050)
                continue;
            for (std::size_t n = 0; s0 + n < buffer.size(); ++n) {
                double a = double(n) / 44100;
                // A linear attack of 4 ms multiplies the decay, which avoids a click: 2 ms in, the
                // factor is 0.5.
                double e = std::exp(-a / (note.decay / q.divisor)) * std::min(a / 0.004, 1.0);
                // The envelope is 0 at the first sample because of the attack, so without the 10
                // ms guard each partial would end before it sounded.
                if (a > 0.01 && e < 0.0005)
                    break;
                buffer[s0 + n] += note.amp * q.weight * std::sin(2 * std::numbers::pi * note.freq * q.ratio * double(n) / 44100) * e;
            }
        }
    }
    double peak = 0;
    for (double x : buffer)
        peak = std::max(peak, std::abs(x));
    // Scales the loudest sample to 0.8, whatever the number of notes. Silence has no peak to
    // divide by and keeps a gain of 0.
    double g = peak > 0 ? 0.8 / peak : 0;
    std::vector<std::int16_t> out;
    for (double x : buffer) {
        double y = g * x;
        // The conversion drops the fraction instead of rounding, so tiny differences in the sum
        // can move a sample by one step. That is why the tests allow 1.
        out.push_back(y >= 1 ? std::int16_t(32000) : std::int16_t(std::max(y, -1.0) * 32000));
    }
    return out;
}

std::vector<const Preset*> everyChime()
{
    std::vector<const Preset*> all;
    for (const Preset& p : presets())
        all.push_back(&p);
    for (const auto& [id, p] : starts())
        all.push_back(&p);
    return all;
}

// A start is recognised by its address, which is why everyChime gathers pointers to the
// containers' own elements. A copy would get its plain name.
std::string label(const Preset& p)
{
    for (const auto& [id, s] : starts())
        if (&s == &p)
            return "start of " + id;
    return p.name;
}

std::string run(const std::string& executable, const std::vector<std::string>& arguments)
{
    std::string out;
    ovra::testing::runTool(executable, arguments, &out);
    return out;
}

// The top byte is widened before the shift, since 0x80 or more moved up by 24 bits doesn't fit a
// signed int. The caller must make sure that four bytes exist at the position.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

} // namespace

TEST(ChimeSynth, EveryChimeIsTheFormulaWithinOneStepAndPeaksAt25600)
{
    ASSERT_EQ(presets().size(), 14u);
    ASSERT_EQ(starts().size(), 11u);
    for (const Preset* p : everyChime()) {
        SCOPED_TRACE(label(*p));
        auto got = samples(*p);
        auto want = direct(*p);
        // Stops here on a mismatch, because the loop below indexes both by one counter.
        ASSERT_EQ(got.size(), want.size());
        int worst = 0, peak = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, std::abs(got[i] - want[i]));
            peak = std::max(peak, std::abs(int(got[i])));
        }
        EXPECT_LE(worst, 1);
        // 0.8 × 32000 = 25600.
        EXPECT_EQ(peak, 25600);
    }
    // 6 × 1.8 s + 0.05 s, and the fundamental still sounds at the end.
    auto bowl = samples(*preset("Singing bowl"));
    EXPECT_EQ(bowl.size(), 478485u);
    int tail = 0;
    // 441 samples are 10 ms, a full cycle at 100 Hz, so the check doesn't hang on one sample near
    // a zero crossing.
    for (std::size_t i = bowl.size() - 441; i < bowl.size(); ++i)
        tail = std::max(tail, std::abs(int(bowl[i])));
    EXPECT_GT(tail, 20);
}

TEST(ChimeSynth, SilenceAndPartialsAtNyquist)
{
    auto silence = samples(Preset{"empty", Voice::Bell, {}});
    EXPECT_EQ(silence.size(), 46305u);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](std::int16_t s) { return s == 0; }));
    // 5000 Hz × 5.4 is above 22050 Hz: that partial is left out, the others stay.
    Preset high{"high", Voice::Bell, {{5000, 0, 0.2, 1}}};
    auto got = samples(high), want = direct(high);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::abs(got[i] - want[i]), 1) << "sample " << i;
    // The peak of 25600 is a magnitude and may lie on the negative side, so the positive one need
    // only come close.
    EXPECT_GT(*std::max_element(got.begin(), got.end()), 25000);
    // Exactly 22050 Hz tests the edge: the fundamental itself is already left out.
    Preset alone{"alone", Voice::Bell, {{22050, 0, 0.2, 1}}};
    auto none = samples(alone);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int16_t s) { return s == 0; })) << "every partial at or above Nyquist";
}

TEST(ChimeSynth, WavHeaderOfChime)
{
    auto bytes = wav(*preset("Chime"));
    std::size_t length = lengthOf(*preset("Chime"));
    ASSERT_EQ(bytes.size(), 44 + 2 * length);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size doesn't count its own first eight bytes: 44 − 8 = 36.
    EXPECT_EQ(le32(bytes, 4), 36 + 2 * length);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le32(bytes, 20), 1u | 1u << 16); // PCM, mono
    EXPECT_EQ(le32(bytes, 24), 44100u);
    EXPECT_EQ(le32(bytes, 28), 88200u);
    // Two 16-bit fields in one read: 2 bytes per frame in the low half, 16 bits per sample in the
    // high half.
    EXPECT_EQ(le32(bytes, 32), 2u | 16u << 16);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    auto pcm = samples(*preset("Chime"));
    // Sample 100 begins 200 bytes into the data, low byte first.
    EXPECT_EQ(std::int16_t(bytes[44 + 200] | bytes[45 + 200] << 8), pcm[100]);
}

TEST(ChimeSynth, SoxReadsEveryChime)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ovra-chimes-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const Preset* p : everyChime()) {
        SCOPED_TRACE(label(*p));
        std::string path = (dir / "chime.wav").string();
        auto bytes = wav(*p);
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // soxi opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::string info = run("/usr/bin/soxi", {path});
        EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
        EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
        EXPECT_NE(info.find("= " + std::to_string(lengthOf(*p)) + " samples"), std::string::npos) << info;
        std::string stat = run("/usr/bin/sox", {path, "-n", "stat"});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(stat, m, std::regex("Maximum amplitude:\\s+([0-9.]+)"))) << stat;
        double maximum = std::stod(m[1]);
        ASSERT_TRUE(std::regex_search(stat, m, std::regex("Minimum amplitude:\\s+(-?[0-9.]+)"))) << stat;
        double minimum = std::stod(m[1]);
        // sox measures against 32768, and 25600 / 32768 = 0.78125. The larger of the two sides
        // counts, as the peak may be negative.
        EXPECT_NEAR(std::max(maximum, -minimum), 0.78125, 1e-6) << stat;
    }
    std::filesystem::remove_all(dir);
}
