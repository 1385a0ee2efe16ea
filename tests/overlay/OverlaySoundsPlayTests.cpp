// What the overlay plays, as the private PulseAudio null sink hears it, and the custom-sound import.
#include "PulseAudioPeer.h"

#include "overlay/OverlaySounds.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace ovra;
using namespace ovra::testing;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Keeps Qt's event loop turning for at least the given time. Each pass is capped at 5 ms so the
// deadline is checked often; with no events pending it spins instead of sleeping.
void pump(double seconds)
{
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int sox(std::vector<std::string> arguments)
{
    ChildProcess::Options o;
    o.executable = "/usr/bin/sox";
    o.arguments = std::move(arguments);
    o.pipeOutput = true;
    o.errorToOutput = true;
    ChildProcess child(o);
    // Reading to the end before waiting keeps sox from blocking on a full pipe. The text is thrown
    // away; only the exit code counts.
    child.readAllOutput();
    return child.wait();
}

class OverlaySoundsPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so nothing is measured against
        // a server that didn't start.
        ASSERT_TRUE(peer.ok()) << "pulseaudio did not start";
        // Each test starts with these keys unset, whatever an earlier one stored; the checks of
        // default levels rely on it.
        for (const char* key : {"sound", "soundVolume", "theme", "pauseMusic", "customSoundPath", "customSoundName"})
            Settings::standard().remove(key);
        // The process id keeps test programs running side by side out of each other's folder.
        folder = fs::temp_directory_path() / ("ovra-overlay-sounds-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        quiet = OverlayTheme::named("midnight");
        // Without a sound of its own the theme can't decide what is heard; a test that wants one
        // sets it on a copy.
        quiet.sound.reset();
    }
    void TearDown() override
    {
        OverlaySounds::stop();
        fs::remove_all(folder);
    }

    // The peak of what plays once something has sounded for a while (none heard: 0).
    double heardPeak(const std::function<void()>& play)
    {
        // Recording has to run before the sound starts, or the first part could be missed.
        peer.startRecording();
        play();
        auto asked = Clock::now();
        // Waits until the samples louder than 1000 of 32768 span 0.3 s. Pumping rather than
        // sleeping lets Qt's events run meanwhile. After five seconds it gives up without failing,
        // so it is the caller's check of the peak that catches silence.
        while (peer.heardSoFar(1000) < 0.3 && Clock::now() - asked < std::chrono::seconds(5))
            pump(0.01);
        OverlaySounds::stop();
        return PulseAudioPeer::peak(peer.stopRecording());
    }

    std::string makeTone(const std::string& name, const char* volume = "0.5")
    {
        std::string path = (folder / name).string();
        // A mono 660 Hz sine of 0.6 s, longer than the 0.3 s heardPeak waits for. At the default
        // volume argument it peaks at half of full scale.
        EXPECT_EQ(sox({"-n", "-r", "44100", "-c", "1", path, "synth", "0.6", "sine", "660", "vol", volume}), 0);
        return path;
    }

    PulseAudioPeer& peer = PulseAudioPeer::shared();
    fs::path folder;
    OverlayTheme quiet;
};

} // namespace

TEST_F(OverlaySoundsPlay, WithNothingSetGlassPlaysAtFourFifthsAndTheStartChimeAtFourFifthsOfThat)
{
    const double full = 25600.0 / 32768; // every chime and system sound peaks there
    double overlay = heardPeak([&] { OverlaySounds::playForOverlay(&quiet); });
    EXPECT_NEAR(overlay, 0.8 * full, 0.015);
    double start = heardPeak([] { OverlaySounds::playStart("aurora"); });
    // The start chime takes the four fifths twice: 0.8 × 0.8 = 0.64, and 0.64 × 0.78125 is a peak
    // of 0.5, against 0.625 for the overlay.
    EXPECT_NEAR(start, 0.64 * full, 0.015);
    // The two tolerances above would together admit ratios from about 0.76 to 0.84; this holds the
    // relation a little tighter.
    EXPECT_NEAR(start / overlay, 0.8, 0.03);

    // The volume setting, clamped, and its fallback when it isn't a number.
    struct Case {
        Settings::Json volume;
        double level;
    };
    // Expected peaks: 0.5 × 0.78125 is about 0.39, 3 is cut to 1 and gives 0.78, and the string
    // gives 0.625, the same as no setting.
    const Case cases[] = {{0.5, 0.5}, {3, 1.0}, {"loud", 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume.dump());
        Settings::standard().set("soundVolume", c.volume);
        EXPECT_NEAR(heardPeak([] { OverlaySounds::play("Glass"); }), c.level * full, 0.015);
    }
}

TEST_F(OverlaySoundsPlay, WhatPlaysAndWhatStaysSilent)
{
    struct Case {
        const char* what;
        std::optional<std::string> setting;
        std::optional<std::string> themeSound;
        std::function<void(const OverlayTheme&)> play;
        bool sounds;
    };
    auto overlay = [](const OverlayTheme& t) { OverlaySounds::playForOverlay(&t); };
    // Every row stores a setting, so none inherits the one before it.
    const Case cases[] = {
        {"a chime by name", "Harp", std::nullopt, overlay, true},
        {"None", "None", std::nullopt, overlay, false},
        {"a theme whose sound is \"theme\" falls back instead of looping", "theme", "theme", overlay, true},
        {"a theme whose sound is \"custom\" falls back", "theme", "custom", overlay, true},
        {"a theme without a sound", "theme", std::nullopt, overlay, true},
        {"an asset without a resolver", "asset:abcd-1234", std::nullopt, overlay, false},
        {"spotify without a link", "spotify", std::nullopt, overlay, true},
        {"custom without a file", "custom", std::nullopt, overlay, true},
        {"no start chime for a theme without one", "Glass", std::nullopt, [](const OverlayTheme&) { OverlaySounds::playStart("midnight"); }, false},
        {"no start chime when the sound is None", "None", std::nullopt, [](const OverlayTheme&) { OverlaySounds::playStart("aurora"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setting)
            Settings::standard().set("sound", *c.setting);
        OverlayTheme theme = quiet;
        theme.sound = c.themeSound;
        c.play(theme);
        // Asked right after the call, with no events pumped in between, so the state has to change
        // within the call itself.
        EXPECT_EQ(OverlaySounds::isPlaying(), c.sounds);
        // Without this stop, a row that expects silence could find the previous row's sound still
        // playing.
        OverlaySounds::stop();
        EXPECT_FALSE(OverlaySounds::isPlaying());
    }
}

TEST_F(OverlaySoundsPlay, AnImportedFlacPlaysAndACorruptOneKeepsTheOldSound)
{
    std::string flac = makeTone("Evening bell.flac");
    EXPECT_EQ(OverlaySounds::setCustom(flac), std::nullopt);
    std::string stored = Settings::standard().string("customSoundPath");
    EXPECT_EQ(fs::path(stored).parent_path(), fs::path(folders::applicationSupport()));
    EXPECT_TRUE(fs::path(stored).filename().string().starts_with("sound-"));
    EXPECT_EQ(fs::path(stored).extension(), ".flac");
    EXPECT_EQ(Settings::standard().string("customSoundName"), "Evening bell");
    Settings::standard().set("sound", "custom");
    // The tone's own peak of 0.5 times the default volume of 0.8, so 0.4.
    EXPECT_NEAR(heardPeak([&] { OverlaySounds::playForOverlay(&quiet); }), 0.5 * 0.8, 0.02);

    // Not sounds: a sentence, and the old sound stays.
    std::ofstream(folder / "notes.mp3") << "these are words, not a sound\n";
    fs::create_directories(folder / "a folder.wav");
    // Wrong contents, a directory and a missing path, each under a sound's extension, so the name
    // alone can't get a file accepted.
    for (const char* name : {"notes.mp3", "a folder.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        auto said = OverlaySounds::setCustom((folder / name).string());
        ASSERT_TRUE(said);
        EXPECT_FALSE(said->empty());
        EXPECT_EQ(Settings::standard().string("customSoundPath"), stored);
        EXPECT_TRUE(fs::exists(stored));
    }

    // Two imports within a second get names of their own; the older copy goes once the new one is set.
    EXPECT_EQ(OverlaySounds::setCustom(flac), std::nullopt);
    std::string second = Settings::standard().string("customSoundPath");
    EXPECT_EQ(OverlaySounds::setCustom(flac), std::nullopt);
    std::string third = Settings::standard().string("customSoundPath");
    EXPECT_NE(second, third);
    EXPECT_TRUE(fs::exists(third));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(stored));

    // The file the setting names goes only when it is one of ours: not a file elsewhere, nor a
    // link in our folder (nor what it points to).
    std::string elsewhere = makeTone("sound-1.wav");
    // The link has the name and the folder of an imported copy, so only its being a link can spare
    // it; sound-1.wav has the name but lies in another folder.
    fs::path link = fs::path(folders::applicationSupport()) / "sound-link.wav";
    fs::create_symlink(elsewhere, link);
    for (std::string previous : {elsewhere, link.string()}) {
        SCOPED_TRACE(previous);
        Settings::standard().set("customSoundPath", previous);
        EXPECT_EQ(OverlaySounds::setCustom(flac), std::nullopt);
        // symlink_status looks at the link itself; a plain exists would follow it and miss that
        // the link had been removed.
        EXPECT_TRUE(fs::exists(fs::symlink_status(previous)));
    }
    EXPECT_TRUE(fs::exists(elsewhere));
    // TearDown clears only the temporary folder, so the link has to be removed here.
    fs::remove(link);

    // A custom sound whose file went falls back to Glass.
    fs::remove(Settings::standard().string("customSoundPath"));
    // The setting still names the removed file, so this takes the fallback at play time, not the
    // one for an unset path.
    OverlaySounds::play("custom");
    EXPECT_TRUE(OverlaySounds::isPlaying());
}
