#include "platform/AudioFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ovra;

namespace {

// A WAV file's bytes, written field by field so each case can bend one of them.
struct Wave {
    unsigned channels = 1;
    std::uint32_t rate = 44100;
    unsigned bits = 16;
    bool extensible = false;
    bool chunkBeforeData = false;     // an odd-sized LIST chunk between the format and the data
    std::uint32_t dataSizeBias = 0;   // the data chunk says this many bytes more than it holds
    std::vector<std::int16_t> samples; // interleaved

    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> b;
        auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
        auto put16 = [&](unsigned v) {
            b.push_back(std::uint8_t(v));
            b.push_back(std::uint8_t(v >> 8));
        };
        auto put32 = [&](std::uint32_t v) {
            put16(v & 0xffff);
            put16(v >> 16);
        };
        unsigned block = channels * bits / 8;
        text("RIFF");
        put32(0); // the readers here don't rely on it
        text("WAVE");
        text("fmt ");
        put32(extensible ? 40 : 16);
        put16(extensible ? 0xFFFE : 1);
        put16(channels);
        put32(rate);
        put32(rate * block);
        put16(block);
        put16(bits);
        if (extensible) {
            put16(22);
            put16(bits);
            put32(channels == 2 ? 3 : 4);
            put16(1); // PCM, then the rest of the sub-format's GUID
            const std::uint8_t guid[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            b.insert(b.end(), guid, guid + 14);
        }
        if (chunkBeforeData) {
            text("LIST");
            put32(5);
            b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});
        }
        text("data");
        std::uint32_t size = std::uint32_t(samples.size() * bits / 8);
        put32(size + dataSizeBias);
        for (std::int16_t s : samples) {
            if (bits == 8)
                b.push_back(std::uint8_t((s >> 8) + 128));
            else
                put16(std::uint16_t(s));
        }
        return b;
    }
};

std::vector<std::int16_t> ramp(std::size_t n, int step)
{
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = std::int16_t(int(i % 200) * step - 100 * step);
    return s;
}

std::vector<std::int16_t> readAll(AudioFile& file, std::size_t piece = 1000)
{
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buffer(piece * AudioFile::channels);
    while (std::size_t got = file.read(buffer.data(), piece))
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got * AudioFile::channels));
    return out;
}

bool mapped(const char* library)
{
    std::ifstream in("/proc/self/maps");
    std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return maps.find(library) != std::string::npos;
}

} // namespace

// WAV files already at 44100 Hz in 16 bits are read as they are, from memory and from a file,
// without loading the decoding libraries; mono plays on both sides. (Each test is its own
// process, so the check of the mapped libraries sees only what this one loaded.)
TEST(AudioFile, PlainWavesAreReadAsTheyAreWithoutTheDecodingLibraries)
{
    struct Case {
        const char* name;
        Wave wave;
        std::size_t frames;
    };
    Wave mono{.samples = ramp(44100, 100)};
    Wave stereo{.channels = 2, .samples = ramp(2 * 22050, 90)};
    Wave extensible = stereo;
    extensible.extensible = true;
    Wave listed = mono;
    listed.chunkBeforeData = true;
    Wave cut = mono; // a recording stopped before its header was finished
    cut.dataSizeBias = 1000;
    const Case cases[] = {
        {"mono", mono, 44100}, {"stereo", stereo, 22050}, {"extensible", extensible, 22050},
        {"a chunk before the data", listed, 44100}, {"data cut short", cut, 44100},
    };
    std::string path = std::filesystem::temp_directory_path() / ("ovra-wave-" + std::to_string(getpid()) + ".wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> expected;
        for (std::size_t i = 0; i < c.frames; ++i) {
            std::int16_t left = c.wave.samples[i * c.wave.channels];
            expected.push_back(left);
            expected.push_back(c.wave.channels == 2 ? c.wave.samples[i * 2 + 1] : left);
        }
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(c.wave.bytes());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        auto fromMemory = AudioFile::open(bytes);
        auto fromFile = AudioFile::open(path);
        if (!c.wave.dataSizeBias) {
            EXPECT_DOUBLE_EQ(fromMemory->duration(), double(c.frames) / 44100);
        }
        EXPECT_EQ(readAll(*fromMemory, 333), expected);
        EXPECT_EQ(readAll(*fromFile), expected);
        EXPECT_EQ(fromFile->read(nullptr, 10), 0u) << "nothing after the end";
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(mapped("libavcodec")) << "a plain wave loaded the decoding libraries";
}

// Other rates and sample sizes still go through the libraries and come out at 44100 Hz stereo.
TEST(AudioFile, OtherWavesAreConvertedByTheLibraries)
{
    Wave fast{.rate = 48000, .samples = ramp(48000, 100)};
    Wave coarse{.bits = 8, .samples = ramp(44100, 100)};
    for (const Wave& w : {fast, coarse}) {
        auto file = AudioFile::open(std::make_shared<const std::vector<std::uint8_t>>(w.bytes()));
        auto samples = readAll(*file);
        EXPECT_NEAR(double(samples.size()) / AudioFile::channels, 44100, 50) << w.rate << " Hz, " << w.bits << " bits";
    }
    EXPECT_TRUE(mapped("libavcodec"));
}
