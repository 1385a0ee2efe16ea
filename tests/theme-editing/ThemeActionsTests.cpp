// The Customize panel's theme actions: copies and their names and pictures, rename, the share link,
// the theme file in and out, match colours.
#include "../themes/TestPictures.h"
#include "../themes/ThemeTesting.h"

#include "platform/Clipboard.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/ThemeActions.h"
#include "theme-editing/ThemeTrash.h"
#include "themes/Scene.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeSharing.h"
#include "ui/FilePicker.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace ovra {
namespace {

namespace fs = std::filesystem;
using testing::ThemeSettingsTest;

// Runs the theme actions against a temporary folder, with a scripted file picker, a fake clipboard
// and a virtual loop. Import and export are coroutines, so the helpers queue the picker's answer,
// spawn the task and drain the loop before a test looks at anything. An import reports through two
// callbacks, which fill selected and message. The tests then read back from the library, the
// clipboard or the disk what was really stored.
class ThemeActionsTest : public ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        // Has to be in place before a test body spawns a task, so that the task runs on a loop the
        // test can drain with runUntilIdle.
        MainLoop::setMain(&loop);
        dir = folders::temporary() + "/theme-actions";
        // The folder's name is the same for each test, so leftovers of an interrupted run have to
        // go first. A leftover pipe, for one, would make mkfifo fail.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The trash is shared by the whole process, so a pending deletion would reach into the
        // next test. It is ended while the loop and the settings still stand, and the loop is
        // taken out of use before the fixture that owns it goes away.
        ThemeTrash::shared()->finish();
        fs::remove_all(dir);
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }
    // Returns the full path, so a call can stand directly inside FilePick::chosen. A file of the
    // same name is replaced, which the test that writes coded.ovratheme twice relies on.
    std::string file(const std::string& name, const std::string& bytes)
    {
        std::string path = dir + "/" + name;
        files::writeAtomically(path, bytes);
        return path;
    }
    // Runs an import with the scripted answer to its end.
    void import(FilePick answer)
    {
        // The answer is queued before the task starts, because the task asks for it while the loop
        // runs and nothing answers later.
        picker.answer(std::move(answer));
        // The first callback gets the id of an added theme. The second gets an optional in which
        // nullopt clears the shown message; when it isn't called at all, as on a cancel, the
        // member keeps its earlier text.
        spawn(ThemeActions::importFile(
            model, [this](const std::string& id) { selected = id; },
            [this](const std::optional<std::string>& m) { message = m; }));
        loop.runUntilIdle();
    }
    // Gives the failure text of an export, or nullopt both for a written file and for a cancelled
    // picker. The done flag is needed because a task that is still suspended would leave the
    // result empty too.
    std::optional<std::string> exported(const OverlayTheme& theme, FilePick answer)
    {
        picker.answer(std::move(answer));
        std::optional<std::string> result;
        bool done = false;
        // Named, so the captures outlive the suspended task.
        auto run = [&]() -> Task<void> {
            result = co_await ThemeActions::exportTheme(theme);
            done = true;
        };
        spawn(run());
        loop.runUntilIdle();
        EXPECT_TRUE(done);
        return result;
    }
    std::size_t userThemes() const { return ThemeLibrary::decoded()->list.size(); }

    VirtualLoop loop;
    ScriptedFilePicker picker;
    FakeClipboard clipboard;
    // importFile is handed the shared pointer and confirmImport a plain reference. Between the two
    // calls, an import that needs an answer waits in the model's pendingImport.
    std::shared_ptr<ThemeActions::Model> model = std::make_shared<ThemeActions::Model>();
    std::optional<std::string> selected;
    // Starts with a text, so that a test can tell a cleared message (nullopt) from one that nobody
    // touched (still this text).
    std::optional<std::string> message = std::string("an earlier message");
    std::string dir;
};

// Each pass copies the same shipped theme while the earlier copies stay stored. The shipped
// theme's own name doesn't count as taken, so the first copy is plain "Midnight" and the numbers
// start at 2.
TEST_F(ThemeActionsTest, CopiesTakeTheFirstFreeName)
{
    OverlayTheme midnight = OverlayTheme::named("midnight");
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto id = ThemeActions::duplicate(midnight);
        ASSERT_TRUE(id);
        // With position 0, rfind can match only at the very start, so a result of 0 means that the
        // id begins with "my-".
        EXPECT_EQ(id->rfind("my-", 0), 0u);
        names.push_back(OverlayTheme::named(*id).name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Midnight", "Midnight 2", "Midnight 3"}));
    EXPECT_EQ(ThemeLibrary::style(ThemeLibrary::decoded()->list[0].id), ThemeLibrary::style("midnight"));

    OverlayTheme unknown;
    unknown.id = "my-gone";
    EXPECT_FALSE(ThemeActions::duplicate(unknown)) << "no stored style, no copy";
}

TEST_F(ThemeActionsTest, ACopyOfTheUsersPictureThemeKeepsAPictureOfItsOwn)
{
    std::string yours = ThemeImages::store(testing::bmp(2, 2, 90, 10, 10), "bmp");
    settings().set(ThemeImages::customImagePathKey, yours);
    auto id = ThemeActions::duplicate(OverlayTheme::named("custom"));
    ASSERT_TRUE(id);
    std::optional<std::string> own = ThemeLibrary::style(*id)->imagePath;
    ASSERT_TRUE(own);
    // A different path with the same bytes shows that the file itself was copied, not just the
    // reference to it.
    EXPECT_NE(*own, yours);
    EXPECT_EQ(files::read(*own), testing::bmp(2, 2, 90, 10, 10));
    // The custom theme finds its picture through this setting, while the copy has a path in its
    // own stored style. A change here therefore reaches only the custom theme.
    settings().set(ThemeImages::customImagePathKey, std::string());
    EXPECT_TRUE(ThemeActions::hasPicture(*id)) << "a later change of the user's picture leaves the copy's";
    EXPECT_FALSE(ThemeActions::hasPicture("custom"));
    EXPECT_FALSE(ThemeActions::hasPicture("midnight"));
}

TEST_F(ThemeActionsTest, ABlankNameLeavesTheStoredOne)
{
    std::string id = ThemeLibrary::add("Mine", ThemeStyle{});
    // rename returns the name in force afterwards, not the one asked for: "Ours" when it was
    // accepted, and "Ours" again when only blanks were given.
    EXPECT_EQ(ThemeActions::rename(id, "Ours"), "Ours");
    EXPECT_EQ(ThemeActions::rename(id, "   "), "Ours");
    EXPECT_EQ(OverlayTheme::named(id).name, "Ours");
}

TEST_F(ThemeActionsTest, TheLinkGoesToTheClipboardWithANoticeForTheUsersPicture)
{
    struct Row {
        const char* name;
        std::optional<std::string> bundled;
        std::optional<std::string> path;
        bool notice;
    };
    // A bundled picture needs no notice. The other two rows do: one names a file by its path, and
    // an image background with neither field set counts as the user's picture too.
    const Row rows[] = {
        {"Shipped", "zen", std::nullopt, false},
        {"Yours", std::nullopt, "/somewhere/beach.jpg", true},
        {"Users", std::nullopt, std::nullopt, true},
    };
    for (const Row& row : rows) {
        ThemeStyle style;
        style.background = BackgroundKind::Image;
        style.bundledImage = row.bundled;
        style.imagePath = row.path;
        std::string id = ThemeLibrary::add(row.name, style);
        auto notice = ThemeActions::copyLink(OverlayTheme::named(id));
        EXPECT_EQ(notice.has_value(), row.notice) << row.name;
        EXPECT_EQ(clipboard.text().rfind("ovra://theme?", 0), 0u) << row.name;
        // The prefix check says nothing about the content, so the link is read back to see that
        // the name survives the round trip.
        EXPECT_EQ(ThemeSharing::readLink(clipboard.text()).name, row.name);
    }
    std::string plain = ThemeLibrary::add("Plain", ThemeStyle{});
    EXPECT_FALSE(ThemeActions::copyLink(OverlayTheme::named(plain)));
}

TEST_F(ThemeActionsTest, AnImportWithoutCodeIsAddedAtOnce)
{
    ThemeStyle style;
    style.accent = "#FF8800";
    // ThemeSharing makes the bytes, so the import reads a real theme file and the accent below can
    // be compared after a full round trip.
    std::string path = file("warm.ovratheme", *ThemeSharing::fileData("Warm", style));
    import(FilePick::chosen(path));
    ASSERT_EQ(picker.asked().size(), 1u);
    EXPECT_EQ(picker.asked()[0].request.message, "Choose a .ovratheme file");
    ASSERT_TRUE(selected);
    EXPECT_EQ(OverlayTheme::named(*selected).name, "Warm");
    EXPECT_EQ(ThemeLibrary::style(*selected)->accent, "#FF8800");
    EXPECT_FALSE(message) << "a shown message is cleared";
}

TEST_F(ThemeActionsTest, AnImportCarryingCodeWaitsForAddTheme)
{
    ThemeStyle effect;
    // Code can sit in two places: in an effect's source directly in the style, or in a script
    // inside its scene. Either one makes carriesCode true and holds the import back.
    effect.customEffect = CustomEffect{.name = "Glow", .source = "void main() {}"};
    ThemeStyle script;
    Scene scene;
    scene.script = SceneScript{.source = "ovra.onTick(() => {});"};
    script.scene = scene;
    // The second pass reuses the file name and starts with the first import still pending. Neither
    // is confirmed, so the count of user themes stays at 0 throughout.
    for (const ThemeStyle& style : {effect, script}) {
        ASSERT_TRUE(ThemeActions::carriesCode(style));
        auto data = ThemeSharing::fileData("Coded", style);
        ASSERT_TRUE(data);
        import(FilePick::chosen(file("coded.ovratheme", *data)));
        EXPECT_EQ(userThemes(), 0u) << "nothing is added before the answer";
        ASSERT_TRUE(model->pendingImport.get());
        EXPECT_EQ(model->pendingImport.get()->name, "Coded");
        // Waiting for an answer neither sets nor clears a message, so the fixture's first text is
        // still there.
        EXPECT_EQ(message, "an earlier message");
    }
    // Cancel: still nothing.
    model->pendingImport.set(std::nullopt);
    EXPECT_EQ(userThemes(), 0u);
    import(FilePick::chosen(dir + "/coded.ovratheme"));
    // The file still holds the script style, the last one the loop wrote. confirmImport needs no
    // run of the loop: by the time it returns, the theme is added, pendingImport is empty, the new
    // id is selected and the message is cleared.
    ThemeActions::confirmImport(*model, [this](const std::string& id) { selected = id; },
                                [this](const std::optional<std::string>& m) { message = m; });
    EXPECT_FALSE(model->pendingImport.get());
    ASSERT_EQ(userThemes(), 1u);
    EXPECT_EQ(selected, ThemeLibrary::decoded()->list[0].id);
    EXPECT_FALSE(message);
}

TEST_F(ThemeActionsTest, ImportRefusesWhatItCantRead)
{
    std::string fifo = dir + "/pipe.ovratheme";
    // An ordinary open of a FIFO for reading blocks until a writer comes, and none does here. The
    // refusal has to come from the file's type, or the test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Ten bytes over the limit, and blanks are no theme either. The expected message is the one
    // for size, so size has to be judged before content.
    std::string big(ThemeSharing::maxFileBytes + 10, ' ');
    struct Row {
        std::string path;
        std::string message;
    };
    try {
        ThemeActions::readThemeFile(fifo);
        ADD_FAILURE() << "a FIFO is never read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't import that theme: it isn't a regular file.");
    }
    const Row rows[] = {
        {file("big.ovratheme", big),
         "Couldn't import that theme: " + ThemeSharing::message(ThemeSharing::Failure::TooBig)},
        {file("junk.ovratheme", "not a theme"),
         "Couldn't import that theme: " + ThemeSharing::message(ThemeSharing::Failure::Unreadable)},
    };
    for (const Row& row : rows) {
        import(FilePick::chosen(row.path));
        EXPECT_EQ(message, row.message) << row.path;
    }
    // Takes the place of the last row's error, so that a cancel which set or cleared the message
    // would show.
    message = "kept";
    import(FilePick::cancelled());
    EXPECT_EQ(message, "kept") << "a cancel leaves a shown message";
    EXPECT_EQ(userThemes(), 0u);
}

TEST_F(ThemeActionsTest, ExportWritesTheFileWholeOrSaysWhy)
{
    std::string id = ThemeLibrary::add("Shared", ThemeStyle{});
    OverlayTheme theme = OverlayTheme::named(id);
    // The target already holds other bytes, so reading a theme back from it proves that the export
    // replaced them.
    std::string target = file("Shared.ovratheme", "the old file");
    EXPECT_FALSE(exported(theme, FilePick::chosen(target)));
    const FileRequest& asked = picker.asked().back().request;
    EXPECT_EQ(asked.mode, FileRequest::Mode::Save);
    EXPECT_EQ(asked.proposedName, "Shared.ovratheme");
    EXPECT_EQ(asked.message, "Save this theme to share it");
    EXPECT_EQ(ThemeSharing::read(*files::read(target)).name, "Shared");

    EXPECT_FALSE(exported(theme, FilePick::cancelled()));
    // A folder that takes no new file: the write fails before anything is replaced.
    auto failure = ThemeActions::writeThemeFile("/proc/Shared.ovratheme", "bytes");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("Couldn't save the theme: ", 0), 0u) << *failure;
    EXPECT_EQ(ThemeSharing::read(*files::read(target)).name, "Shared");
    // Uses the existing file as if it were a folder. No file can be made below a regular file, so
    // the write has to fail without harming the theme already there.
    EXPECT_TRUE(ThemeActions::writeThemeFile(target + "/inside", "bytes"));
    EXPECT_EQ(ThemeSharing::read(*files::read(target)).name, "Shared") << "the file there stays whole";
}

TEST_F(ThemeActionsTest, MatchColoursStoresAMinimalThemesEditBesideTheOthers)
{
    std::string yours = ThemeImages::store(testing::bmp(8, 8, 200, 40, 40), "bmp");
    settings().set(ThemeImages::customImagePathKey, yours);
    ThemeStyle dusk = *ThemeLibrary::style("dusk");
    // Puts a second minimal theme's edit in the store before custom is matched. If matching wrote
    // its own edit in place of the whole record, the 71 would be lost.
    dusk.titleSize = 71;
    ASSERT_FALSE(AppearanceView::writeStyle("dusk", dusk));
    // Read right before matching, after the picture and the dusk edit are stored, so any
    // difference comes from matchColours alone.
    ThemeStyle before = *ThemeLibrary::style("custom");
    EXPECT_FALSE(ThemeActions::matchColours("custom"));
    EXPECT_NE(*ThemeLibrary::style("custom"), before) << "recoloured from the red picture";
    EXPECT_EQ(ThemeLibrary::style("dusk")->titleSize, 71) << "the other minimal theme's edit stays";
}

} // namespace
} // namespace ovra
