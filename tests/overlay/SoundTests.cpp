// Sounds played into a private PulseAudio null sink and recorded from its monitor.
#include "PulseAudioPeer.h"

#include "overlay/ChimeSynth.h"
#include "platform/ChildProcess.h"
#include "platform/Sound.h"

#include <QAudioSink>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

using namespace ovra;
using namespace ovra::testing;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the loop until the sound has ended (false when it still plays after `limit` seconds).
bool playOut(const Sound& sound, double limit = 8)
{
    auto start = Clock::now();
    while (sound.isPlaying()) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void pump(double seconds)
{
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A mono 44100 Hz 16-bit WAV of a sine at ±amplitude.
std::vector<std::uint8_t> tone(double hz, double seconds, int amplitude)
{
    std::vector<std::int16_t> pcm(std::size_t(seconds * 44100));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / 44100)));
    ChimeSynth::Preset none{"tone", ChimeSynth::Voice::Bell, {}};
    auto bytes = ChimeSynth::wav(none); // a header for 46305 samples, rewritten below
    bytes.resize(44);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = std::uint8_t(v >> (8 * k));
    };
    put32(4, std::uint32_t(36 + 2 * pcm.size()));
    put32(40, std::uint32_t(2 * pcm.size()));
    for (std::int16_t s : pcm) {
        bytes.push_back(std::uint8_t(s & 0xff));
        bytes.push_back(std::uint8_t(std::uint16_t(s) >> 8));
    }
    return bytes;
}

// Frequency from the rising zero crossings of the loud part.
double frequency(const std::vector<std::int16_t>& samples, int level)
{
    std::vector<std::size_t> rising;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0 && std::abs(int(samples[i + 10 < samples.size() ? i + 10 : i])) > 0) {
            int local = 0;
            for (std::size_t k = i; k < std::min(samples.size(), i + 60); ++k)
                local = std::max(local, std::abs(int(samples[k])));
            if (local > level)
                rising.push_back(i);
        }
    if (rising.size() < 10)
        return 0;
    // Periods from one crossing to the next; one spanning a gap in the recording (a sound server
    // late under load) is left out, so the pitch is the tone's, not the gap's.
    std::vector<std::size_t> periods;
    for (std::size_t i = 1; i < rising.size(); ++i)
        periods.push_back(rising[i] - rising[i - 1]);
    std::vector<std::size_t> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double typical = double(sorted[sorted.size() / 2]);
    std::size_t kept = 0, span = 0;
    for (std::size_t p : periods)
        if (double(p) < 1.5 * typical) {
            ++kept;
            span += p;
        }
    return double(kept) * 44100 / double(span);
}

class Sounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer->ok()) << "pulseaudio did not start"; }
    PulseAudioPeer* peer = &PulseAudioPeer::shared();
};

std::string folder()
{
    auto dir = std::filesystem::temp_directory_path() / ("ovra-sounds-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

int sox(std::vector<std::string> arguments)
{
    ChildProcess::Options o;
    o.executable = "/usr/bin/sox";
    o.arguments = std::move(arguments);
    o.pipeOutput = true;
    o.errorToOutput = true;
    ChildProcess child(o);
    child.readAllOutput();
    return child.wait();
}

} // namespace

TEST_F(Sounds, ToneAtHalfVolumePeaksAtHalfItsLevelAndKeepsItsPitch)
{
    auto sound = Sound::fromData(tone(880, 0.8, 25600));
    ASSERT_TRUE(sound);
    EXPECT_NEAR(sound->duration(), 0.8, 0.01);
    sound->setVolume(0.5);
    peer->startRecording();
    sound->play();
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(playOut(*sound)) << "done at its end";
    auto heard = peer->stopRecording();
    EXPECT_NEAR(PulseAudioPeer::peak(heard), 25600 * 0.5 / 32768, 0.01);
    EXPECT_NEAR(frequency(heard, 3000), 880, 3);
    EXPECT_NEAR(PulseAudioPeer::loudSpan(heard, 3000), 0.8, 0.035) << "all of it, once";
}

TEST_F(Sounds, StopSilencesWithinATenthOfASecond)
{
    auto sound = Sound::fromData(tone(440, 4, 20000));
    ASSERT_TRUE(sound);
    peer->startRecording();
    sound->play();
    // From the moment it is heard, let it play half a second.
    auto asked = Clock::now();
    double before = 0;
    while ((before = peer->heardSoFar(3000)) < 0.02 && Clock::now() - asked < std::chrono::seconds(5))
        pump(0.005);
    ASSERT_GE(before, 0.02) << "it played";
    auto heardFrom = Clock::now();
    pump(0.5);
    sound->stop();
    double letPlay = std::chrono::duration<double>(Clock::now() - heardFrom).count();
    EXPECT_FALSE(sound->isPlaying());
    pump(0.6);
    auto heard = peer->stopRecording();
    // Heard for no longer than it was let play, and a tenth of a second more at most.
    double span = PulseAudioPeer::loudSpan(heard, 3000);
    EXPECT_GT(span, 0.3) << "it played on";
    EXPECT_LT(span, before + letPlay + 0.1) << "still heard after stop()";
}

// The child of the test below: plays a sound, stops it and ends at once, as the application does
// when it quits right after a sound.
TEST(SoundsAtExit, Child)
{
    if (!std::getenv("OVRA_SOUND_EXIT_CHILD"))
        GTEST_SKIP() << "runs only as the child of AStoppedSoundsOutputGoesWithTheApplication";
    auto sound = Sound::fromData(tone(440, 2, 20000));
    ASSERT_TRUE(sound);
    sound->play();
    pump(0.2);
    sound->stop();
    auto sinks = QCoreApplication::instance()->findChildren<QAudioSink*>();
    for (QAudioSink* sink : sinks)
        QObject::connect(sink, &QObject::destroyed, [] { [[maybe_unused]] auto n = ::write(1, "released\n", 9); });
    std::printf("sinks=%zu\n", std::size_t(sinks.size()));
    std::fflush(stdout);
}

// A stopped sound's output lingers a moment; one still lingering when the application ends goes
// with it, while the sound server's connection is up, rather than with the libraries' unloading,
// which races libpulse's own teardown.
TEST_F(Sounds, AStoppedSoundsOutputGoesWithTheApplication)
{
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .arguments = {"--gtest_filter=SoundsAtExit.Child"},
                        .environment = {{"OVRA_SOUND_EXIT_CHILD", "1"}},
                        .pipeOutput = true,
                        .timeLimit = std::chrono::seconds(60)});
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    EXPECT_NE(output.find("sinks=1"), std::string::npos) << output;
    EXPECT_NE(output.find("released"), std::string::npos) << "the output outlived the application\n" << output;
}

TEST_F(Sounds, FilesOfEveryKindPlayAndCorruptOnesAreRefused)
{
    std::string dir = folder();
    struct Case {
        std::string name;
        bool plays;
    };
    // Made by sox: a tone at half the full scale.
    for (const char* ext : {"flac", "wav", "aiff"}) {
        SCOPED_TRACE(ext);
        std::string path = dir + "/tone." + ext;
        ASSERT_EQ(sox({"-n", "-r", "48000", "-c", "2", path, "synth", "0.6", "sine", "660", "vol", "0.5"}), 0);
        for (Sound::Source source : {Sound::Source::Copy, Sound::Source::Reference}) {
            auto sound = Sound::fromFile(path, source);
            ASSERT_TRUE(sound);
            peer->startRecording();
            sound->play();
            EXPECT_TRUE(playOut(*sound));
            auto heard = peer->stopRecording();
            EXPECT_NEAR(PulseAudioPeer::peak(heard), 0.5, 0.03);
            EXPECT_NEAR(frequency(heard, 3000), 660, 3);
            EXPECT_NEAR(PulseAudioPeer::loudSpan(heard, 3000), 0.6, 0.035);
        }
    }
    // Text under a sound's name, and nothing at all.
    std::ofstream(dir + "/notes.mp3") << "these are not sounds, only words in a file\n";
    std::ofstream(dir + "/empty.flac");
    for (const char* name : {"notes.mp3", "empty.flac", "missing.wav"}) {
        SCOPED_TRACE(name);
        for (Sound::Source source : {Sound::Source::Copy, Sound::Source::Reference}) {
            try {
                (void)Sound::fromFile(dir + "/" + name, source);
                ADD_FAILURE() << "accepted";
            } catch (const AudioError& e) {
                EXPECT_STRNE(e.what(), "");
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Sounds, TheNineSystemSoundsAreThere)
{
    for (const char* name : {"Glass", "Hero", "Submarine", "Ping", "Purr", "Funk", "Blow", "Pop", "Tink"}) {
        auto sound = Sound::named(name);
        ASSERT_TRUE(sound) << name << " in " << Sound::systemSoundFolder();
        EXPECT_GT(sound->duration(), 0.1) << name;
    }
    EXPECT_FALSE(Sound::named("Basso"));
    EXPECT_FALSE(Sound::named("../Glass"));
}


