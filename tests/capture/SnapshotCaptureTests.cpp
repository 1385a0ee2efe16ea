// The captures' shared machinery and the board-sheet sequence, on the virtual loop.
#include "capture/PhaseSnapshots.h"
#include "capture/RestoredSettings.h"
#include "capture/SnapshotCapture.h"
#include "board/BoardFilter.h"
#include "board/BoardStore.h"
#include "capture/Snapshots.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OvraClock.h"
#include "platform/ToolRun.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "ui/Image.h"
#include "ui/Font.h"
#include "ui/views/Component.h"
#include "ui/views/Leaves.h"
#include "ui/views/Shapes.h"
#include "ui/views/State.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace ovra;

namespace {

// The folder is removed before it is made again, because several tests assert that a file is
// absent and a leftover would fail them. The path depends on the name alone, so each test needs
// its own.
std::string scratchFolder(const std::string& name)
{
    std::string dir = folders::temporary() + "/capture-tests-" + name;
    files::remove(dir);
    files::makeFolders(dir);
    return dir;
}

// A picture of `height` rows, all of one colour but row `marked`.
Image rows(int height, int marked)
{
    // Ten pixels a row, four bytes each, all 255: opaque white. A marked row loses only its first
    // byte per pixel, the red, and stays opaque; for row 7 those are bytes 280, 284 and so on to
    // 316. A negative mark leaves the picture plain.
    std::vector<std::uint8_t> pixels(std::size_t(4 * 10 * height), 255);
    if (marked >= 0)
        for (int x = 0; x < 10; ++x)
            pixels[std::size_t((marked * 10 + x) * 4)] = 0;
    return *Image::fromPremultipliedRGBA(10, height, pixels);
}

} // namespace

TEST(SnapshotCapture, OnlyOneSafePathComponentNamesAFile)
{
    // Ids end up inside file names, so the refused ones include whatever could lead to another
    // folder. A dot is fine within a name, as in "v1.2_draft", but not in front, which rules out
    // ".hidden" and ".." alike.
    for (auto [id, ok] : std::vector<std::pair<std::string, bool>>{
             {"midnight", true},
             {"my-066b9d34", true},
             {"v1.2_draft", true},
             {"", false},
             {".hidden", false},
             {"..", false},
             {"../escape", false},
             {"a/b", false},
             {"with space", false},
             {"caf\xc3\xa9", false},
         })
        EXPECT_EQ(SnapshotCapture::namesAFile(id), ok) << '"' << id << '"';
}

TEST(SnapshotCapture, WroteFollowsOnlyAWriteThatHappened)
{
    std::string dir = scratchFolder("wrote");
    // A plain file stands where the folder should be, so the write fails whatever permissions the
    // test runs with.
    std::string notAFolder = dir + "/file";
    files::writeAtomically(notAFolder, "x");

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(SnapshotCapture::save(dir, "a.png", std::string("bytes")));
    EXPECT_FALSE(SnapshotCapture::save(notAFolder, "b.png", std::string("bytes")));
    // No bytes stands for a capture that failed earlier; the reason given here ends up in the
    // sentence on standard error.
    EXPECT_FALSE(SnapshotCapture::save(dir, "c.png", std::nullopt, "the window showed no frame"));
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();

    // Compared whole: two of the three saves fail, and neither may add a line of its own to
    // standard output.
    EXPECT_EQ(out, "Wrote a.png\n");
    EXPECT_EQ(files::read(dir + "/a.png"), "bytes");
    EXPECT_NE(err.find("Couldn't write b.png"), std::string::npos) << err;
    EXPECT_NE(err.find("Didn't write c.png: the window showed no frame."), std::string::npos) << err;
    EXPECT_FALSE(files::exists(dir + "/c.png"));
}

TEST(SnapshotCapture, FilesGoIntoTheFolderByName)
{
    // The same joining rule as for the renders: one slash between folder and name, and none for an
    // empty folder, which would otherwise point at the root.
    EXPECT_EQ(SnapshotCapture::fileIn("shots", "a.png"), "shots/a.png");
    EXPECT_EQ(SnapshotCapture::fileIn("shots/", "a.png"), "shots/a.png");
    EXPECT_EQ(SnapshotCapture::fileIn("", "a.png"), "a.png");
}

TEST(SnapshotCapture, PngOfAnOpaquePictureDecodesToTheSamePixels)
{
    // Opaque on purpose. PNG stores colours that aren't multiplied by alpha, so translucent pixels
    // could come back rounded; at alpha 255 both forms are equal and the bytes can be compared
    // exactly.
    Image picture = rows(20, 7);
    auto bytes = SnapshotCapture::png(picture);
    ASSERT_TRUE(bytes);
    auto decoded = Image::decode(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->premultipliedRGBA(), picture.premultipliedRGBA());
    // A picture without pixels gives no bytes rather than an empty file.
    EXPECT_FALSE(SnapshotCapture::png(Image()));
}

TEST(SnapshotCapture, TheWindowCaptureTakesTheComposedFrameAtOnePixelAPoint)
{
    auto frame = SnapshotCapture::windowFrame(Rectangle(Color::rgb(1, 0, 0)), {120, 80});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelWidth(), 120);
    EXPECT_EQ(frame->pixelHeight(), 80);
    // The centre pixel, well away from the edges. The tolerance of 0.01 is about two and a half
    // steps of 255.
    Color c = frame->pixel(60, 40);
    EXPECT_NEAR(c.red, 1, 0.01);
    EXPECT_NEAR(c.green, 0, 0.01);
}

TEST(BoardSheets, SameRowsComparesOnlyTheBand)
{
    Image plain = rows(100, -1);
    struct Case {
        const char* what;
        std::optional<Image> a, b;
        double from, to;
        bool same;
    };
    // The band is given in fractions of the height and its end is exclusive: 0 to 0.3 of 100 rows
    // is rows 0 to 29, so a mark on 29 counts and one on 30 doesn't. From 0.86 to 1 it is rows 86
    // to 99, which holds row 90. Pictures of different heights never match, even if the rows in
    // the band look alike, and neither does a missing one.
    for (const Case& c : std::vector<Case>{
             {"equal pictures", plain, plain, 0, 1, true},
             {"a change below the band", plain, rows(100, 40), 0, 0.3, true},
             {"a change on the band's last row", plain, rows(100, 29), 0, 0.3, false},
             {"a change on the row after the band", plain, rows(100, 30), 0, 0.3, true},
             {"a change in the bottom band", plain, rows(100, 90), 0.86, 1, false},
             {"a missing picture", plain, std::nullopt, 0, 1, false},
             {"different heights", plain, rows(101, -1), 0, 0.3, false},
         })
        EXPECT_EQ(Snapshots::sameRows(c.a, c.b, c.from, c.to), c.same) << c.what;
}

TEST(BoardSheets, TypingEndsAsExpectedAndAnUntouchedSheetDoesntMove)
{
    markToolRun();
    std::string dir = scratchFolder("sheets");
    ::testing::internal::CaptureStdout();
    Snapshots::renderBoardSheets(dir);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Each theme's verdicts are looked for by name in the output, and the output is printed on a
    // failure, since the sequence reports through its lines and not through a return value.
    for (const char* t : {"midnight", "paper"}) {
        std::string theme = t;
        EXPECT_NE(out.find("ok   board: typing makes lists and saves stars as stars (" + theme + ")"), std::string::npos) << out;
        EXPECT_NE(out.find("ok   board: typing moves nothing above or beyond the sheet (" + theme + ")"), std::string::npos)
            << out;
        EXPECT_NE(out.find("ok   board: nothing moves under an open sheet (" + theme + ")"), std::string::npos) << out;
        EXPECT_TRUE(files::exists(dir + "/board-sheet-note-3-typed-" + theme + ".png")) << theme;
        // The "moved" picture is kept as evidence of a failure, so after a check that passed it
        // has to be absent.
        EXPECT_FALSE(files::exists(dir + "/board-sheet-note-4-moved-" + theme + ".png")) << theme;
    }
    EXPECT_TRUE(files::exists(dir + "/board-sheet-new-1-opening6-midnight.png"));
    EXPECT_FALSE(files::exists(dir + "/board-sheet-list-1-opening1-midnight.png"));
    EXPECT_FALSE(files::exists(dir + "/board-sheet-note-1-opening1-paper.png"));
}

namespace {

// Beside the widget, the notes' titles as the store orders them now: a notes area that re-sorts
// whenever the board changes, open sheet or not.
View resortingNotes()
{
    return Component("ResortingNotes", [](Scope& s) {
        BoardStore& store = BoardStore::shared();
        // Observing the store makes this component build again when the board changes. Without it
        // the titles would stay as first drawn, and the test below would have no movement to
        // catch.
        s.observe(observing(store));
        // The sorted list holds pointers to notes, so the vector they point into is kept in a
        // local that outlives the loop.
        std::vector<BoardStore::Note> notes = store.notes();
        std::string titles;
        for (const BoardStore::Note* n : BoardSort::noteRefs(notes, NoteSort::Recent))
            titles += n->title + " · ";
        return Text(titles).font(Font::system(13)).foreground(Color::white()).lineLimit(1);
    });
}

} // namespace

TEST(BoardSheets, AnOutsideChangeThatReachesTheOpenSheetIsCaughtAndItsPictureKept)
{
    markToolRun();
    std::string dir = scratchFolder("sheets-moved");
    ::testing::internal::CaptureStdout();
    // The counterpart of the test above: the same sequence, with the widget wrapped so that an
    // outside change does show beside the sheet. FAIL lines are the expected outcome here; they
    // prove that the check can fail.
    Snapshots::renderBoardSheets(dir, [](View widget) { return widget.overlay(resortingNotes(), Alignment::bottomLeading()); });
    std::string out = ::testing::internal::GetCapturedStdout();
    for (const char* t : {"midnight", "paper"}) {
        std::string theme = t, moved = "board-sheet-note-4-moved-" + theme + ".png";
        EXPECT_NE(out.find("FAIL board: nothing moves under an open sheet (" + theme + ")"), std::string::npos) << out;
        EXPECT_NE(out.find("Wrote " + moved), std::string::npos) << out;
        EXPECT_TRUE(files::exists(dir + "/" + moved)) << theme;
    }
}

TEST(PhaseSnapshots, AThemeWhoseIdIsNoFileNameIsLeftOutWithASentence)
{
    // The theme added below goes into the stored library, so the guard puts the setting back even
    // if an assertion ends the test early.
    RestoredSettings kept({"customThemes"});
    std::string dir = scratchFolder("phases");
    CustomTheme bad;
    bad.id = "../escaped";
    bad.name = "From the library";
    bad.style = ThemePresets::designed().front().style;
    ThemeLibrary::upsert(bad);
    // The theme has to be known first; otherwise it could be left out for not existing, and the
    // test would say nothing about its id.
    ASSERT_TRUE(OverlayTheme::exists("../escaped"));

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Rendering goes one folder deeper so that an escape would be noticed:
    // "inner/../escaped-1-calm.jpg" would land in the scratch folder itself, where the check below
    // looks for it.
    PhaseSnapshots::render(dir + "/inner", {"../escaped", "midnight"});
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();

    // All seven lines belong to "midnight": the refused theme prints nothing on standard output
    // and doesn't stop the one after it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
    EXPECT_EQ(out.find("escaped"), std::string::npos) << out;
    EXPECT_NE(err.find("Left out the theme \"../escaped\": its id can't name a file."), std::string::npos) << err;
    EXPECT_FALSE(files::exists(dir + "/escaped-1-calm.jpg"));
    // The clock must not stay pinned once the renders are done, or later tests would read a fixed
    // time.
    EXPECT_FALSE(OvraClock::override.has_value());
}
