// The "When a meeting starts" section: its choices, what a sound change does with the file panel,
// what it shows for each setting, and its pictures (light and dark).
#include "../platform/BusTesting.h"
#include "../platform/MpvPlayers.h"
#include "OverlayTesting.h"
#include "PulseAudioPeer.h"

#include "kit/OvraPicker.h"
#include "kit/ThemeFont.h"
#include "overlay/ChimeSynth.h"
#include "overlay/MeetingStartSection.h"
#include "overlay/OverlayPanels.h"
#include "overlay/OverlaySounds.h"
#include "platform/Folders.h"
#include "platform/MediaPlayers.h"
#include "platform/Task.h"
#include "themes/OverlaySounds.h"
#include "themes/services/MusicControl.h"
#include "ui/FilePicker.h"
#include "ui/Image.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

using namespace ovra;
using namespace ovra::testing;
namespace fs = std::filesystem;

namespace {

// Pictures land in the directory the tests run from and outlast the run, as TearDown removes the
// temporary folder alone. An existing folder is no error, so repeated calls are fine.
std::string pngFolder()
{
    std::string dir = (fs::current_path() / "png").string();
    fs::create_directories(dir);
    return dir;
}

// Flattens the accessibility tree depth first, a parent before its children, so one search finds a
// text however deep it sits. An element without a label adds nothing itself, but its children are
// still visited.
void collect(const std::vector<AccessibilityElement>& elements, std::vector<std::string>& out)
{
    for (const auto& e : elements) {
        if (!e.label.empty())
            out.push_back(e.label);
        collect(e.children, out);
    }
}

// Gives each test a virtual main loop, a settings store, a temporary folder and a scripted file
// picker. MeetingStartSection's static functions get none of these passed in: they reach them
// through the global main loop and Settings::standard(), so SetUp must put them in place before a
// test body runs.
class SectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the store's and the folder's name keeps two test processes running at
        // once from sharing either.
        MainLoop::setMain(&loop);
        // A store of its own: the launch values one test registers stay in it.
        store = std::make_shared<Settings>("meeting-start-" + std::to_string(::getpid()));
        Settings::redirectStandard(store);
        // Comes after the redirect: before it, this would wipe whatever store was the standard one
        // until now.
        Settings::standard().removePersistentDomain();
        folder = fs::temp_directory_path() / ("ovra-section-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // Leaves a picker in place for tests that never call answerNext. A panel opened there by
        // surprise is cancelled.
        answerNext(std::nullopt);
    }
    // The store and the folder go while the loop is still the main one, so whatever they or the
    // picker need of it is there until the last line.
    void TearDown() override
    {
        picker.reset();
        // Ends a sound a test may have left playing before the folder with the test's sound files
        // is deleted.
        OverlaySounds::stop();
        // Must run while the redirect still holds, or it would clear the store that was standard
        // before the test.
        Settings::standard().removePersistentDomain();
        Settings::redirectStandard(nullptr);
        fs::remove_all(folder);
        MainLoop::setMain(nullptr);
    }
    // What the section shows, as its texts and controls read.
    std::vector<std::string> shown(const OverlayTheme& theme = OverlayTheme::named("midnight"))
    {
        MeetingStartSection section{theme};
        // The lambda keeps its own copy of the section. The width is fixed at 340 and the height
        // left to the content.
        ViewHost host([section] { return section.body().frame(340, std::nullopt); }, {340, 700});
        // Updated on both sides of the idle run: the first pass builds the section, the second
        // takes in what the work queued meanwhile has changed.
        host.update();
        loop.runUntilIdle();
        host.update();
        std::vector<std::string> labels;
        collect(host.accessibilityTree(), labels);
        return labels;
    }
    // Compares whole labels, not parts of them. A check that a text is absent also passes when the
    // section has merely reworded it, so a changed text has to be changed in these tests too.
    static bool has(const std::vector<std::string>& labels, const std::string& text)
    {
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    // Makes a real, decodable sound from the "Chime" preset, so the tests need no sound file
    // beside them. The preset must exist, as its result is used unchecked.
    std::string wav(const std::string& name)
    {
        std::string path = (folder / name).string();
        auto bytes = ChimeSynth::wav(*ChimeSynth::preset("Chime"));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string corrupt(const std::string& name)
    {
        std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << "RIFF\x10\0\0\0WAVEnot really a sound";
        return path;
    }
    Settings& settings() { return Settings::standard(); }

    // A fresh scripted picker whose first panel is answered with the file (none: cancelled).
    void answerNext(std::optional<std::string> file)
    {
        // A new picker also starts with an empty list of asked panels, so panels() counts from
        // here.
        picker = std::make_unique<ScriptedFilePicker>();
        // Given before a panel opens, so the panel ends without the test stepping in. The table
        // test below does it the other way round and answers a panel that is already waiting.
        picker->answer(file ? FilePick::chosen(*file) : FilePick::cancelled());
    }
    // One message for each panel asked for since the picker was made, so the size is the number of
    // panels opened.
    std::vector<std::string> panels() const
    {
        std::vector<std::string> messages;
        for (const auto& a : picker->asked())
            messages.push_back(a.request.message);
        return messages;
    }
    // Runs the task on the loop until it ends.
    bool finish(Task<bool> task)
    {
        // Empty until the task ends, which tells a task that returned false from one that never
        // finished.
        std::optional<bool> out;
        // The coroutine writes to a local of this function, so the task has to end within the idle
        // run below.
        spawn([&]() -> Task<void> { out = co_await std::move(task); });
        loop.runUntilIdle();
        EXPECT_TRUE(out) << "the task ended";
        // A task that did not end has already failed the test above and then reads as false, so
        // the caller can go on.
        return out.value_or(false);
    }
    void finish(Task<void> task)
    {
        bool ended = false;
        spawn([&]() -> Task<void> {
            co_await std::move(task);
            ended = true;
        });
        loop.runUntilIdle();
        EXPECT_TRUE(ended);
    }

    // Declared first and so destroyed last, after the store and the picker.
    VirtualLoop loop;
    std::shared_ptr<Settings> store;
    fs::path folder;
    std::unique_ptr<ScriptedFilePicker> picker;
    // How many panels were waiting while OverlayPanels::isRunningPanel() was true. The table test
    // expects this to equal the number of panels opened.
    int aboveMenu = 0;
};

} // namespace

TEST(SoundOptions, ChoicesInOrderWithTheirHeadingsAndIcons)
{
    auto options = MeetingStartSection::soundOptions("");
    // Two fixed rows lead and two close the list, with the chimes and system sounds between. This
    // is an assert because the rows below index the list by these sizes.
    ASSERT_EQ(options.size(), 2 + OverlaySounds::chimes().size() + OverlaySounds::system().size() + 2);
    // A heading sits on the first option of its group and nowhere else, which is why Bells and
    // Hero expect none.
    struct Row {
        std::size_t at;
        const char* value;
        const char* label;
        std::optional<std::string> icon, section;
    };
    // Index of the first system sound, past the two fixed rows and the chimes: with six chimes it
    // would be 8, and Tink would be at 16.
    std::size_t classic = 2 + OverlaySounds::chimes().size();
    const Row rows[] = {
        {0, "None", "None", "speaker.slash", {}},
        {1, "theme", "Theme's sound", "paintpalette", {}},
        {2, "Chime", "Chime", {}, "Ovra chimes"},
        {3, "Bells", "Bells", {}, {}},
        {classic, "Glass", "Glass", {}, "Classic sounds"},
        {classic + 1, "Hero", "Hero", {}, {}},
        {classic + 8, "Tink", "Tink", {}, {}},
        {options.size() - 2, "custom", "Audio file…", "waveform", "Your own"},
        {options.size() - 1, "spotify", "Spotify song", "music.note", {}},
    };
    for (const Row& r : rows) {
        const auto& o = options[r.at];
        EXPECT_EQ(o.value, r.value) << r.at;
        EXPECT_EQ(o.label, r.label) << r.at;
        EXPECT_EQ(o.icon, r.icon) << r.value;
        EXPECT_EQ(o.section, r.section) << r.value;
        EXPECT_FALSE(o.dividerBefore) << r.value;
    }
    // The argument is the name of the stored file. Empty leaves the row at "Audio file…", while
    // "Rooster" relabels that same row.
    EXPECT_EQ(MeetingStartSection::soundOptions("Rooster")[options.size() - 2].label, "File: Rooster");
}

TEST(SoundPanel, AcceptsTheImportableAudioFilesInEitherCase)
{
    FileRequest panel = MeetingStartSection::soundPanel();
    EXPECT_EQ(panel.message, "Choose a sound for the meeting overlay");
    std::string filter = panel.nameFilter();
    // Each pattern is looked for with a space after it, so a longer pattern that merely starts the
    // same does not count. It also means that none of these may be the last in the list, where a
    // bracket would follow.
    for (const char* pattern : {"*.wav", "*.WAV", "*.mp3", "*.flac", "*.m4a", "*.aiff", "*.caf", "*.aac"})
        EXPECT_NE(filter.find(std::string(pattern) + " "), std::string::npos) << pattern << " in " << filter;
    // With position 0, rfind looks at the very start and nowhere else, which makes this a test for
    // a prefix.
    EXPECT_EQ(filter.rfind("Audio files (", 0), 0u) << filter;
}

// Each row: what is stored, what the user picks, what the panel answers; then what is stored and
// whether a panel opened.
TEST_F(SectionTest, ChangingTheSoundPicksAFileOnlyForAFirstCustomChoice)
{
    std::string good = wav("Rooster.wav");
    std::string broken = corrupt("Broken.wav");
    struct Case {
        const char* name;
        bool storedFile;
        const char* to;
        std::optional<std::string> answer;
        const char* sound;  // afterwards
        int panels;
        bool error;
        bool customChanged;
    };
    // "Hero" is passed to soundChanged below as the sound before the change, so a row that ends
    // with Hero had its choice taken back. The answer is used just where a panel opens: the last
    // three rows name a good file that must stay untouched.
    const Case cases[] = {
        {"cancelled first file", false, "custom", std::nullopt, "Hero", 1, false, false},
        {"a good first file", false, "custom", good, "custom", 1, false, true},
        {"a corrupt first file", false, "custom", broken, "Hero", 1, true, false},
        {"custom with a stored file", true, "custom", good, "custom", 0, false, false},
        {"a chime", false, "Bells", good, "Bells", 0, false, false},
        {"spotify", false, "spotify", good, "spotify", 0, false, false},
    };
    for (const Case& c : cases) {
        // Without this, a file stored by one row would count as the stored file of the next and no
        // panel would open.
        settings().removePersistentDomain();
        aboveMenu = 0;
        // Stays empty when the row stores no file, so that any path found afterwards counts as
        // changed.
        std::string storedPath;
        if (c.storedFile) {
            // setCustom reports a failure, so nullopt means that the file was taken.
            ASSERT_EQ(OverlaySounds::setCustom(wav("Stored.wav")), std::nullopt);
            storedPath = settings().string("customSoundPath");
        }
        settings().set("sound", c.to);  // as the picker writes it, then tells the section
        // Holds no answer yet, which keeps the panel open long enough to look at the overlay's
        // state behind it.
        picker = std::make_unique<ScriptedFilePicker>();
        // Shared with the coroutine, which may write its error after it has been suspended and
        // resumed by the loop.
        auto shared = std::make_shared<MeetingStartSection::State>();
        bool ended = false;
        spawn([&]() -> Task<void> {
            co_await MeetingStartSection::soundChanged("Hero", c.to, shared);
            ended = true;
        });
        loop.runUntilIdle();
        if (picker->waiting()) {
            // Adds 0 or 1, and has to be read before the answer, as the panel has ended after it.
            aboveMenu += OverlayPanels::isRunningPanel();
            picker->answer(c.answer ? FilePick::chosen(*c.answer) : FilePick::cancelled());
            loop.runUntilIdle();
        }
        EXPECT_TRUE(ended) << c.name;
        const MeetingStartSection::State& state = *shared;
        EXPECT_EQ(settings().string("sound"), c.sound) << c.name;
        EXPECT_EQ(int(panels().size()), c.panels) << c.name;
        EXPECT_EQ(aboveMenu, c.panels) << c.name << ": panels run above the overlay";
        EXPECT_EQ(state.error.has_value(), c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(state.error->rfind("Couldn't use that sound: ", 0), 0u) << *state.error;
        }
        std::string path = settings().string("customSoundPath");
        // A cancelled first file leaves the path empty and a kept file leaves it equal to
        // storedPath; both give false here.
        EXPECT_EQ(!path.empty() && path != storedPath, c.customChanged) << c.name;
        if (c.customChanged) {
            EXPECT_EQ(settings().string("customSoundName"), "Rooster");
            EXPECT_TRUE(fs::is_regular_file(path)) << "a copy in our folder";
            EXPECT_NE(path, good);
        }
    }
}

// The three picks share one state and one store, and each starts from what the last one left: the
// error of the failed file is what the cancel must not clear, and the good file then clears it.
TEST_F(SectionTest, ChangeFileKeepsCustomAndTheOldFileWhenTheNewOneFails)
{
    ASSERT_EQ(OverlaySounds::setCustom(wav("Rooster.wav")), std::nullopt);
    settings().set("sound", "custom");
    std::string before = settings().string("customSoundPath");
    // Starts with an error so that a fresh message can be told from one that was left standing.
    auto shared = std::make_shared<MeetingStartSection::State>(MeetingStartSection::State{.error = "an earlier failure"});
    const MeetingStartSection::State& state = *shared;

    answerNext(corrupt("Broken.mp3"));
    EXPECT_FALSE(finish(MeetingStartSection::pickSound(shared)));
    EXPECT_EQ(settings().string("sound"), "custom");
    EXPECT_EQ(settings().string("customSoundPath"), before);
    ASSERT_TRUE(state.error);
    EXPECT_NE(*state.error, "an earlier failure");

    // A cancel returns false just as a bad file does, so the return value alone does not tell them
    // apart.
    answerNext(std::nullopt);
    EXPECT_FALSE(finish(MeetingStartSection::pickSound(shared)));
    EXPECT_TRUE(state.error) << "a cancel says nothing and clears nothing";

    answerNext(wav("Owl.wav"));
    EXPECT_TRUE(finish(MeetingStartSection::pickSound(shared)));
    EXPECT_FALSE(state.error) << "a good file clears the failure";
    EXPECT_EQ(settings().string("customSoundName"), "Owl");
    // The earlier copy was still the stored one after both failed picks; it goes when a new file
    // has taken its place.
    EXPECT_FALSE(fs::exists(before)) << "the replaced copy is gone";
}

// What the section shows for the stored settings.
TEST_F(SectionTest, RowsFollowTheSettings)
{
    // A new user: the launch values, not the section's fallbacks.
    settings().registerDefaults({{"snoozeMinutes", 1}, {"sound", "theme"}, {"displays", "all"}, {"soundVolume", 0.8},
                                 {"pauseMusic", false}});
    auto labels = shown();
    EXPECT_TRUE(has(labels, "Theme's sound"));
    EXPECT_TRUE(has(labels, "All displays"));
    EXPECT_FALSE(has(labels, "Change file…"));
    EXPECT_FALSE(has(labels, "Paste a Spotify song or playlist link"));

    // A null takes the registered sound away, so neither the stored nor the registered values have
    // one and the section's own fallback shows.
    settings().registerDefaults({{"sound", nullptr}});
    EXPECT_TRUE(has(shown(), "Glass")) << "nothing stored or registered";

    struct Case {
        Settings::Json stored;
        std::vector<std::string> present, absent;
    };
    // The second row holds where no Spotify is installed for the test. The next test adds one and
    // removes it again at its end.
    const Case cases[] = {
        {{{"sound", "custom"}, {"customSoundName", "Rooster"}}, {"File: Rooster", "Change file…"}, {}},
        {{{"sound", "spotify"}},
         {"Spotify song", "Spotify isn't installed, so Ovra will play Glass instead."},
         {"Change file…"}},
        {{{"sound", "None"}}, {"None"}, {"Spotify isn't installed, so Ovra will play Glass instead."}},
    };
    for (const Case& c : cases) {
        settings().setPersistentDomain(c.stored);
        auto now = shown();
        for (const auto& p : c.present)
            EXPECT_TRUE(has(now, p)) << p << " for " << c.stored.dump();
        for (const auto& a : c.absent)
            EXPECT_FALSE(has(now, a)) << a << " for " << c.stored.dump();
    }
}

TEST_F(SectionTest, SpotifyCaptionsFollowTheLinkWhenSpotifyIsInstalled)
{
    // An empty variable counts as unset, as in the XDG base directory rules, and both then mean
    // .local/share in the home folder.
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path apps = (data && *data ? fs::path(data) : fs::path(folders::home()) / ".local/share") / "applications";
    fs::create_directories(apps);
    // The desktop entry alone makes Spotify count as installed; no program has to be behind it.
    std::ofstream(apps / "spotify.desktop") << "[Desktop Entry]\nType=Application\nName=Spotify\nExec=spotify %U\n";
    // No link yet is not a mistake and gets the normal caption. A language part in the path and a
    // query are accepted too. The last host merely begins with open.spotify.com, so it is refused:
    // the host has to match whole.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Plays in the Spotify app, and stops when you join, snooze or dismiss."},
        {"https://open.spotify.com/intl-de/track/4uLU6hMCjMI75M1A2tKUQC?si=x",
         "Plays in the Spotify app, and stops when you join, snooze or dismiss."},
        {"https://open.spotify.com.evil.example/track/x", "That doesn't look like a Spotify link. In Spotify: Share → Copy link."},
    };
    for (const auto& [link, caption] : cases) {
        settings().setPersistentDomain({{"sound", "spotify"}, {"spotifyLink", link}});
        EXPECT_TRUE(has(shown(), caption)) << link;
    }
    // TearDown clears the temporary folder but not this one, and a leftover entry would change
    // what other tests see.
    fs::remove(apps / "spotify.desktop");
}

// Each theme is drawn twice by separate hosts and the pictures compared, so nothing in the section
// may depend on the time or on an earlier drawing.
TEST_F(SectionTest, RendersTheSameInLightAndDark)
{
    settings().setPersistentDomain({{"sound", "Hero"}, {"snoozeMinutes", 5}, {"pauseMusic", true}, {"soundVolume", 0.6}});
    for (const char* id : {"daylight", "midnight"}) {
        OverlayTheme theme = OverlayTheme::named(id);
        MeetingStartSection section{theme};
        // As the settings page shows it: its font and text colour, on a page under the text.
        bool darkText = theme.text.red + theme.text.green + theme.text.blue < 1.5;
        // The sum of three channels is under 1.5 when their mean is under one half: text of 0.1
        // each gives 0.3 and gets the light page, text of 0.9 each gives 2.7 and the dark one.
        Color paper = darkText ? Color{0.96, 0.96, 0.97, 1} : Color{0.07, 0.07, 0.09, 1};
        auto page = [section, theme, paper] {
            return section.body()
                .font(themeSystemFont(theme, 13))
                .foreground(theme.text.opacity(0.9))
                .padding(18)
                .frame(380, std::nullopt)
                .background(paper);
        };
        auto draw = [&](const std::string& png) {
            ViewHost host(page, {380, 100});
            // The height of 100 is just a start; the host takes the height its content asks for
            // before anything is drawn.
            host.setSize(host.fittingSize());
            host.update();
            loop.runUntilIdle();
            host.update();
            if (!png.empty())
                host.writePng(png, 2, 0);
            return host.renderImage(2, 0);
        };
        Image first = draw(pngFolder() + "/meeting-start-" + std::string(id) + ".png");
        Image second = draw("");
        // 380 wide, drawn at scale 2.
        ASSERT_EQ(first.pixelWidth(), 760);
        // Different heights settle the answer here, so the loops never read a row that the second
        // image lacks.
        bool same = first.pixelHeight() == second.pixelHeight();
        // A step of 3 both ways samples about one pixel in nine.
        for (int y = 0; same && y < first.pixelHeight(); y += 3)
            for (int x = 0; same && x < first.pixelWidth(); x += 3)
                same = first.pixel(x, y) == second.pixel(x, y);
        EXPECT_TRUE(same) << id;
    }
    // The link field and its caption, for a look.
    settings().setPersistentDomain({{"sound", "spotify"}, {"spotifyLink", "https://example.com/track/1"}});
    OverlayTheme theme = OverlayTheme::named("midnight");
    MeetingStartSection section{theme};
    ViewHost host([section, theme] {
        return section.body().font(themeSystemFont(theme, 13)).foreground(theme.text.opacity(0.9)).padding(18)
            .frame(380, std::nullopt).background(Color{0.07, 0.07, 0.09, 1});
    }, {380, 100});
    host.setSize(host.fittingSize());
    host.update();
    loop.runUntilIdle();
    host.update();
    // Checks that the file could be written. The picture itself is compared with nothing.
    EXPECT_TRUE(host.writePng(pngFolder() + "/meeting-start-spotify.png", 2, 0));
}

// A session whose bus refuses the application's calls to the only player.
TEST_F(SectionTest, TheMusicWarningShowsWhileBlockedForSpotifyOrPausing)
{
    // The name that the first mpv takes on the bus, and the one the private bus refuses calls to.
    std::string refused = std::string(MediaPlayers::prefix) + "mpv";
    test::PrivateBus bus((folder / "bus.conf").string(), {refused});
    // Declared after the bus, as is the player, so both are gone before the bus they are connected
    // to.
    MediaPlayers players{{.busAddress = bus.address()}};
    test::MpvPlayer player(bus.address(), "", {});
    // The player runs as a process of its own and appears in its own time, so the test waits for
    // each state instead of expecting it at once.
    ASSERT_TRUE(test::waitFor(loop, [&] { return players.running(refused); }));
    MusicControl::setEnvironment({.players = &players});
    // MusicControl learns that it is blocked from a refused call, so one has to be made first.
    MusicControl::pauseAll(false);
    ASSERT_TRUE(test::waitFor(loop, [&] { return MusicControl::blocked(); }));

    const char* warning = "Your desktop is blocking Ovra from controlling your music.";
    struct Case {
        const char* sound;
        bool pauseMusic;
        bool warns;
    };
    // The block lasts through all four rows. The last one neither plays Spotify nor pauses music,
    // so there is nothing to warn about.
    const Case cases[] = {
        {"spotify", false, true},
        {"Hero", true, true},
        {"None", true, true},
        {"Hero", false, false},
    };
    for (const Case& c : cases) {
        settings().setPersistentDomain({{"sound", c.sound}, {"pauseMusic", c.pauseMusic}});
        EXPECT_EQ(has(shown(), warning), c.warns) << c.sound << (c.pauseMusic ? " pausing" : "");
    }

    // A player that takes a call clears it, and the warning goes.
    test::MpvPlayer other(bus.address(), "", {});
    // The plain name is taken, so the second mpv adds its process id, and the bus does not refuse
    // this longer name.
    std::string allowed = refused + ".instance" + std::to_string(other.pid());
    ASSERT_TRUE(test::waitFor(loop, [&] { return players.running(allowed); }));
    // Lets the second mpv stand in for Spotify, so pauseSpotify makes a call that gets through.
    MusicControl::setEnvironment({.players = &players, .spotifyBus = allowed});
    MusicControl::pauseSpotify();
    ASSERT_TRUE(test::waitFor(loop, [&] { return !MusicControl::blocked(); }));
    // Both reasons for the warning are on, so its absence can come from nothing but the lifted
    // block.
    settings().setPersistentDomain({{"sound", "spotify"}, {"pauseMusic", true}});
    EXPECT_FALSE(has(shown(), warning));
    // Takes the pointer to the local players out of MusicControl before they are destroyed.
    MusicControl::setEnvironment({});
}

// Qt's own dialog, off screen (no file chooser portal here): what it shows, what accepting or
// cancelling it gives, and the loop running on while it shows, with no loop nested in it.
TEST_F(SectionTest, TheSoundPanelIsARealFileDialogThatLeavesTheLoopRunning)
{
    // With the scripted picker gone, FilePicker::open reaches Qt's dialog.
    picker.reset();
    std::string sound = wav("Rooster.wav");
    std::string fifo = (folder / "pipe.wav").string();
    // Named like a sound so that it passes the name filter and is wrong in its kind alone.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileRequest panel = MeetingStartSection::soundPanel();
    panel.directory = folder.string();

    auto openDialog = [&](std::optional<FilePick>& pick) -> QFileDialog* {
        // Writes into the caller's optional when the dialog ends, so that optional must outlive
        // the dialog.
        spawn([&pick, panel]() -> Task<void> { pick = co_await FilePicker::open(panel); });
        // Gives up with a null pointer after 500 rounds of 5 ms, at least 2.5 s.
        for (int i = 0; i < 500; ++i) {
            // Both loops need a turn: Qt's brings up the dialog, and the virtual one runs the
            // coroutine that asks for it.
            QCoreApplication::processEvents();
            loop.runUntilIdle();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    return d;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    };
    // As the user types a name: the dialog's own selection needs its folder listed first, and it
    // leaves the focused name field alone.
    auto type = [](QFileDialog* dialog, const std::string& path) {
        // The object name Qt gives the field in its own dialog. A native dialog would have no such
        // child.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Leaves this lambda and not the test, which then goes on with an empty name.
        ASSERT_TRUE(name);
        name->setText(QString::fromStdString(path));
    };
    // Returns with pick still empty if the dialog stays open, which the pipe case below relies on.
    auto settle = [&](std::optional<FilePick>& pick) {
        for (int i = 0; i < 500 && !pick; ++i) {
            QCoreApplication::processEvents();
            loop.runUntilIdle();
        }
    };

    std::optional<FilePick> chosen;
    QFileDialog* dialog = openDialog(chosen);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Choose a sound for the meeting overlay");
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_EQ(dialog->nameFilters().first().toStdString(), panel.nameFilter());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    int fired = 0;
    Timer ticking = MainLoop::main().every(std::chrono::milliseconds(100), [&] { ++fired; });
    loop.advance(1s);
    // 1 s in steps of 100 ms.
    EXPECT_EQ(fired, 10) << "timers fire while the dialog shows";
    // Counts the event loops running in this thread. The test pumps events by hand and runs none,
    // so a dialog started with exec() would show up here as at least 1.
    EXPECT_EQ(QThread::currentThread()->loopLevel(), 0) << "no loop runs nested in the dialog";
    type(dialog, sound);
    // accept() is protected in QFileDialog but public in QDialog; through the cast the same
    // virtual function runs.
    static_cast<QDialog*>(dialog)->accept();
    settle(chosen);
    ASSERT_TRUE(chosen);
    // The answer comes with links resolved, so the expected path is resolved as well.
    EXPECT_EQ(*chosen, FilePick::chosen(fs::canonical(sound).string()));

    std::optional<FilePick> cancelled;
    dialog = openDialog(cancelled);
    ASSERT_TRUE(dialog);
    dialog->reject();
    settle(cancelled);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancelled());

    // Opening a pipe for reading waits until something opens it for writing, which would hold up
    // the loop, so it must not come back as a chosen file.
    std::optional<FilePick> pipe;
    dialog = openDialog(pipe);
    ASSERT_TRUE(dialog);
    type(dialog, fifo);
    static_cast<QDialog*>(dialog)->accept();
    settle(pipe);
    if (!pipe) { // Qt's dialog kept it; when it lets it through, the picker refuses it
        dialog->reject();
        settle(pipe);
        ASSERT_TRUE(pipe);
        EXPECT_TRUE(pipe->isCancelled());
    } else {
        EXPECT_TRUE(pipe->isFailed()) << "a pipe is no file to open: " << pipe->path;
    }
}
