// Deleting a user theme with a short chance to undo: who becomes active, what comes back, when the
// picture file goes.
#include "../themes/TestPictures.h"
#include "../themes/ThemeTesting.h"

#include "capture/checks/TrashChecks.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "platform/VirtualLoop.h"
#include "support/CheckRowTesting.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/ThemeEditing.h"
#include "theme-editing/ThemeTrash.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "ui/FilePicker.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using testing::ThemeSettingsTest;

// Deletes user themes through the shared trash and follows the deletion to each of its ends:
// undone, run out, pushed out by another, or finished on quitting. remove takes the theme out of
// the library at once and keeps it in last, while its picture file stays until the deletion is
// final. The undo window runs on the virtual loop, so runFor passes seconds without waiting. Only
// one trash exists for the process, so finish is called before and after each test.
class ThemeTrashTest : public ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        MainLoop::setMain(&loop);
        trash().finish();
    }
    void TearDown() override
    {
        trash().finish();
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }
    static ThemeTrash& trash() { return *ThemeTrash::shared(); }
    // A user theme drawing with a picture file of its own.
    std::string withPicture(const std::string& name, std::string& picture)
    {
        // The path goes out through the parameter, because the tests have to ask about the file
        // after the theme that named it is gone.
        picture = ThemeImages::store(testing::bmp(2, 2, 10, 20, 30), "bmp");
        ThemeStyle style;
        style.background = BackgroundKind::Image;
        style.imagePath = picture;
        return ThemeLibrary::add(name, style);
    }
    bool stored(const std::string& id) const
    {
        for (const CustomTheme& t : ThemeLibrary::decoded()->list)
            if (t.id == id)
                return true;
        return false;
    }
    std::string active() { return settings().string("theme"); }

    VirtualLoop loop;
};

TEST_F(ThemeTrashTest, DeletingTheActiveThemeMovesToTheFirstOtherAndUndoComesBack)
{
    std::string a = ThemeLibrary::add("A", ThemeStyle{});
    std::string b = ThemeLibrary::add("B", ThemeStyle{});
    settings().set("theme", b);
    trash().remove(b);
    EXPECT_FALSE(stored(b));
    EXPECT_EQ(active(), a);
    ASSERT_TRUE(trash().last.get());
    EXPECT_EQ(trash().last.get()->theme.name, "B");
    EXPECT_TRUE(trash().last.get()->wasActive);
    EXPECT_EQ(ThemeLibrary::deleted().count(b), 1u) << "a tombstone while the deletion is pending";

    trash().undo();
    EXPECT_TRUE(stored(b));
    EXPECT_EQ(active(), b);
    EXPECT_FALSE(trash().last.get());
    EXPECT_EQ(ThemeLibrary::deleted().count(b), 0u) << "no tombstone once restored";

    // The only user theme gives way to Midnight.
    trash().remove(a);
    // Removing "A" left the active "B" chosen, since "A" wasn't in use. Now no user theme is left
    // to move to, so the choice falls back to Midnight.
    trash().remove(b);
    EXPECT_EQ(active(), "midnight");
}

TEST_F(ThemeTrashTest, AnInactiveThemeComesBackWithoutChangingTheChoice)
{
    std::string picture;
    std::string a = withPicture("A", picture);
    // A copy by value, so it still holds the old content after the theme has left the library and
    // come back.
    CustomTheme before = ThemeLibrary::decoded()->list.front();
    settings().set("theme", "ink");
    trash().remove(a);
    EXPECT_EQ(active(), "ink");
    EXPECT_TRUE(files::exists(picture)) << "the picture stays while Undo can bring it back";
    // Five seconds lie inside the six-second window, so this is a late undo, but still one in
    // time.
    loop.runFor(5s);
    trash().undo();
    EXPECT_EQ(active(), "ink");
    const CustomTheme& after = ThemeLibrary::decoded()->list.front();
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.style, before.style);
    EXPECT_TRUE(files::exists(picture));
}

TEST_F(ThemeTrashTest, TheWindowEndsAfterSixSecondsAndTakesThePicture)
{
    std::string picture;
    std::string a = withPicture("A", picture);
    trash().remove(a);
    // The two runs stand on either side of the limit: 5.9 s is still inside the window, and 0.2 s
    // more makes 6.1 s, which is past it.
    loop.runFor(5900ms);
    EXPECT_TRUE(trash().last.get());
    loop.runFor(200ms);
    EXPECT_FALSE(trash().last.get());
    EXPECT_FALSE(files::exists(picture));
    trash().undo();
    EXPECT_FALSE(stored(a)) << "an undo after the window does nothing";
}

TEST_F(ThemeTrashTest, ASecondDeletionMakesTheFirstFinalButKeepsASharedPicture)
{
    std::string picture;
    std::string a = withPicture("A", picture);
    // The style is added as it stands, path included, so two themes now name the same picture
    // file.
    std::string copy = ThemeLibrary::add("A copy", *ThemeLibrary::style(a));
    std::string b = ThemeLibrary::add("B", ThemeStyle{});
    trash().remove(a);
    // The trash holds one deletion at a time, so this one makes the first final on the spot. The
    // picture would go with it if the copy didn't still name the file.
    trash().remove(b);
    EXPECT_EQ(trash().last.get()->theme.id, b) << "only the second can be undone";
    EXPECT_TRUE(files::exists(picture)) << "the copy still draws with it";
    trash().undo();
    EXPECT_TRUE(stored(b));
    EXPECT_FALSE(stored(a));
    EXPECT_TRUE(stored(copy));
}

TEST_F(ThemeTrashTest, IdsThatArentStoredUserThemes)
{
    std::string a = ThemeLibrary::add("A", ThemeStyle{});
    trash().remove(a);
    // Designed and minimal ids are ignored and leave the pending deletion pending.
    for (const char* id : {"synthwave", "midnight", ""})
        trash().remove(id);
    ASSERT_TRUE(trash().last.get());
    // A "my-" id that names nothing ends the pending deletion and publishes nothing new.
    trash().remove("my-gone");
    EXPECT_FALSE(trash().last.get());
    // Ten seconds go past the whole window, so a timer left over from either removal would have
    // fired by now.
    loop.runFor(10s);
    EXPECT_FALSE(trash().last.get());
}

TEST_F(ThemeTrashTest, QuittingInsideTheWindowFinishesTheDeletion)
{
    std::string picture;
    std::string a = withPicture("A", picture);
    trash().remove(a);
    // No time passes on the loop here, so the deletion has to be finished by this call itself and
    // not by the end of the window.
    ThemeEditing::finishPending();
    EXPECT_FALSE(trash().last.get());
    EXPECT_FALSE(files::exists(picture)) << "no picture file outlives the process";
    EXPECT_FALSE(stored(a));
}

TEST_F(ThemeTrashTest, ANewPictureForACopyKeepsTheFileOfTheThemeInTheTrash)
{
    std::string picture;
    std::string a = withPicture("A", picture);
    std::string copy = ThemeLibrary::add("A copy", *ThemeLibrary::style(a));
    trash().remove(a);
    // The copy, chosen, gets a picture of its own from the page's chooser: the old file is the
    // trashed theme's too.
    AppearanceView::setThemeID(copy);
    ScriptedFilePicker picker;
    std::string chosen = folders::temporary() + "/trash-new-picture.bmp";
    files::writeAtomically(chosen, testing::bmp(3, 3, 1, 2, 3));
    picker.answer(FilePick::chosen(chosen));
    AppearanceView page;
    page.state = std::make_shared<AppearanceView::PageState>(ThemeTier::Custom);
    // The task works on the local page, which therefore has to stay alive until the loop is idle.
    spawn(page.pickImage(false, copy));
    loop.runUntilIdle();
    // The copy now names another file and the trashed theme is no longer in the library, so no
    // stored theme uses the old picture. It is kept only because the pending deletion counts as a
    // user of it too.
    ASSERT_NE(ThemeLibrary::style(copy)->imagePath, picture);
    EXPECT_TRUE(files::exists(picture));
    trash().undo();
    EXPECT_EQ(ThemeLibrary::style(a)->imagePath, picture);
    EXPECT_TRUE(files::exists(picture)) << "Undo brings the theme back with its picture";
    // The chosen file lies in the temporary folder under a fixed name, so the test clears it away
    // itself.
    files::remove(chosen);
}

TEST_F(ThemeTrashTest, TheSelfTestsRowsPassAndLeaveNothingBehind)
{
    // Twice: the first run's theme, tombstone and picture don't decide the second.
    for (int run = 0; run < 2; ++run) {
        // Adds the run's number to a failure message, which tells a check that fails from the
        // start from one upset by what the first run left.
        SCOPED_TRACE(run);
        testing::expectRowsPass(TrashChecks::all());
        EXPECT_FALSE(files::exists(TrashChecks::picturePath()));
        EXPECT_TRUE(ThemeLibrary::decoded()->list.empty());
        EXPECT_FALSE(trash().last.get());
    }
}

} // namespace
} // namespace ovra
