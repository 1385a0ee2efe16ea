// The page's picture chooser: what it asks, what it refuses, and whose picture it changes.
#include "../themes/TestPictures.h"
#include "../themes/ThemeTesting.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "ui/FilePicker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace ovra {
namespace {

namespace fs = std::filesystem;
using testing::ThemeSettingsTest;

// Drives the page's picture chooser with scripted answers and checks what it leaves in the
// settings, the theme library and on disk. A test writes a source file into a scratch folder and
// hands its path to pick, which runs the page's coroutine on the virtual loop until it is done.
// The outcome is then read from the chosen theme id, the shared picture path, the user theme's
// style and the error in the page state. SetUp has to make the loop the main one before a pick can
// run.
class AppearancePictureTest : public ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        MainLoop::setMain(&loop);
        dir = folders::temporary() + "/appearance-pictures";
        // The folder starts empty because mkfifo fails when a pipe of that name is left over from
        // an earlier run.
        fs::remove_all(dir);
        fs::create_directories(dir);
        page.state = std::make_shared<AppearanceView::PageState>(ThemeTier::Minimal);
    }
    void TearDown() override
    {
        // Teardown runs SetUp backwards: the state is released while the loop is still the main
        // one, and the base class goes last.
        page.state.reset();
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        std::string path = dir + "/" + name;
        files::writeAtomically(path, bytes);
        return path;
    }
    // Runs the chooser with the scripted answer and waits for it to finish.
    void pick(FilePick answer, bool select, const std::string& id)
    {
        picker.answer(std::move(answer));
        bool done = false;
        // The copy shares the page's state pointer, so a message set inside the coroutine is
        // visible through error() afterwards.
        AppearanceView copy = page;
        spawn([copy, select, id, &done]() -> Task<void> {
            co_await copy.pickImage(select, id);
            done = true;
        });
        loop.runUntilIdle();
        ASSERT_TRUE(done);
    }
    std::optional<std::string> error() const { return page.state->error.get(); }

    VirtualLoop loop;
    ScriptedFilePicker picker;
    AppearanceView page;
    std::string dir;
};

TEST_F(AppearancePictureTest, AsksForOnePictureAndACancelChangesNothing)
{
    page.state->error.set("an earlier message");
    AppearanceView::setThemeID("ink");
    pick(FilePick::cancelled(), true, "custom");
    // Asserted, not just expected, because the next line indexes the first request.
    ASSERT_EQ(picker.asked().size(), 1u);
    const FileRequest& asked = picker.asked()[0].request;
    EXPECT_EQ(asked.mode, FileRequest::Mode::Open);
    EXPECT_EQ(asked.message, "Choose a background for the meeting overlay");
    EXPECT_NE(std::find(asked.extensions.begin(), asked.extensions.end(), "png"), asked.extensions.end());
    EXPECT_EQ(AppearanceView::themeID(), "ink");
    EXPECT_EQ(AppearanceView::customImagePath(), "");
    EXPECT_EQ(error(), "an earlier message") << "a cancel leaves the earlier message";
}

TEST_F(AppearancePictureTest, APickedPictureBecomesTheUsersPictureAndTheThemeIsChosen)
{
    AppearanceView::setThemeID("ink");
    page.state->error.set("an earlier message");
    pick(FilePick::chosen(file("beach.bmp", testing::bmp(4, 4, 200, 100, 50))), true, "custom");
    std::string stored = AppearanceView::customImagePath();
    ASSERT_FALSE(stored.empty());
    // Compares the bytes and not the path, so the test doesn't depend on where the picture is
    // kept.
    EXPECT_EQ(files::read(stored), testing::bmp(4, 4, 200, 100, 50));
    EXPECT_EQ(AppearanceView::themeID(), "custom");
    EXPECT_FALSE(error());

    // From the style editor (select false) the choice stays.
    AppearanceView::setThemeID("dusk");
    pick(FilePick::chosen(file("hills.bmp", testing::bmp(2, 2))), false, "custom");
    // Dusk is a preset, so its new picture still goes to the shared path; only the theme choice is
    // left alone.
    EXPECT_NE(AppearanceView::customImagePath(), stored);
    EXPECT_EQ(AppearanceView::themeID(), "dusk");
}

TEST_F(AppearancePictureTest, RefusesWhatIsNoPictureFileAndLeavesTheChoice)
{
    std::string fifo = dir + "/pipe.png";
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        std::string path;
        std::string why;
    };
    // The chooser itself turns down what isn't a regular file; what it passes is checked again
    // when it is read, never waiting on a FIFO.
    const Row rows[] = {
        {fifo, "“pipe.png” isn't a file Ovra can open."},
        {dir + "/gone.png", "“gone.png” isn't a file Ovra can open."},
        {file("notes.png", "plain text, not a picture"), "Couldn't use that image: it isn't a picture."},
    };
    // The error is not cleared between rows, but each row expects a different message, so a match
    // proves that this pick set it.
    for (const Row& row : rows) {
        AppearanceView::setThemeID("ink");
        pick(FilePick::chosen(row.path), true, "custom");
        EXPECT_EQ(error(), row.why) << row.path;
        EXPECT_EQ(AppearanceView::themeID(), "ink") << row.path;
        EXPECT_EQ(AppearanceView::customImagePath(), "") << row.path;
    }
}

TEST_F(AppearancePictureTest, TooLargeAFileIsRefused)
{
    std::string big = dir + "/big.bmp";
    {
        std::string head = testing::bmp(2, 2);
        files::writeAtomically(big, head);
        // Grows a valid bitmap to one byte over the limit. Its header still reads as a picture, so
        // size is the only reason left to refuse it.
        fs::resize_file(big, ThemeImages::largestChosen + 1);
    }
    pick(FilePick::chosen(big), true, "custom");
    EXPECT_EQ(error(), "Couldn't use that image: it is larger than 64 MB.");
}

TEST_F(AppearancePictureTest, AUserThemeGetsAPictureOfItsOwnAndACopyKeepsTheOldOne)
{
    ThemeStyle style;
    style.background = BackgroundKind::Image;
    // Both themes below name this one stored file, which makes it a shared picture.
    style.imagePath = ThemeImages::store(testing::bmp(2, 2, 1, 2, 3), "bmp");
    std::string original = ThemeLibrary::add("Mine", style);
    std::string copy = ThemeLibrary::add("Mine copy", style);
    AppearanceView::setThemeID(original);

    // The selected theme is the user's own, so the picture goes into that theme's style even
    // though select is false.
    pick(FilePick::chosen(file("new.bmp", testing::bmp(3, 3, 9, 9, 9))), false, "custom");
    std::string first = *ThemeLibrary::style(original)->imagePath;
    EXPECT_NE(first, *style.imagePath);
    EXPECT_EQ(files::read(first), testing::bmp(3, 3, 9, 9, 9));
    EXPECT_EQ(ThemeLibrary::style(copy)->imagePath, style.imagePath);
    EXPECT_TRUE(files::exists(*style.imagePath)) << "the copy still draws with it";
    EXPECT_EQ(AppearanceView::customImagePath(), "") << "the shared picture is not touched";
    EXPECT_FALSE(error());

    // After this second pick no theme names the first replacement, so its file is deleted, while
    // the shared one above stayed for the copy.
    pick(FilePick::chosen(file("newer.bmp", testing::bmp(5, 5))), false, "custom");
    EXPECT_FALSE(files::exists(first)) << "a picture no other theme names goes";
    EXPECT_TRUE(files::exists(*ThemeLibrary::style(original)->imagePath));
}

} // namespace
} // namespace ovra
