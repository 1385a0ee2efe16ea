/*
 * Checks how theme pictures are found, decoded, cached, copied in and warmed ahead of use. The
 * fixture points ThemeImages at a scratch resource folder and fills it with generated pictures
 * whose differing sizes reveal which file was loaded. Two caches are involved: cache() holds
 * backgrounds and the user's picture, scaled to the screen, and bitmaps() holds sprites at full
 * size. The folder, the caches and the screen size are shared between tests, so SetUp resets them
 * before each one.
 */
#include "ThemeTesting.h"
#include "TestPictures.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/PictureCodec.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"
#include "platform/VirtualLoop.h"
#include "themes/ThemeImages.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace ovra::testing {
namespace {

class ThemePictures : public ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        // Being static, this is read only once, before the first test swaps the folder. Every
        // later test therefore still restores the real one.
        static const std::string shipped = ThemeImages::resourceFolder();
        shippedFolder = shipped;
        folder = folders::applicationSupport() + "/test-resources";
        files::makeFolders(folder);
        ThemeImages::setResourceFolder(folder);
        // Tests reuse names such as "back" and "sprite", so a picture left by an earlier test
        // would otherwise answer for a file that is no longer there.
        ThemeImages::cache().clear();
        ThemeImages::bitmaps().clear();
        // Large enough that the small test pictures aren't scaled down. It also undoes the limit
        // of 100 that one test sets.
        ThemeImages::setScreenPixels(3840);
    }
    void TearDown() override
    {
        files::remove(folder);
        // The shipped folder goes back before the base class tears down, so later tests don't look
        // in the removed one.
        ThemeImages::setResourceFolder(shippedFolder);
        ThemeSettingsTest::TearDown();
    }
    // The bytes are BMP whatever extension the name has, so the tests also rely on pictures being
    // recognised by content.
    std::string write(const std::string& name, int width, int height)
    {
        std::string path = folder + "/" + name;
        files::writeAtomically(path, bmp(width, height));
        return path;
    }
    // A real JPEG of the given size.
    std::string writeJpeg(const std::string& name, int width, int height)
    {
        std::string source = write(name + ".source.bmp", width, height);
        // The encoder reads from a file, hence the temporary BMP. It is removed at once so that
        // only the JPEG can be found in the folder.
        auto jpeg = PictureCodec::jpegOfFile(source, 100000, 0.8);
        files::remove(source);
        std::string path = folder + "/" + name;
        files::writeAtomically(path, jpeg.value());
        return path;
    }
    // A missing picture gives 0 by 0, so a failed load shows up as a size mismatch instead of a
    // null dereference.
    static std::pair<int, int> size(const ThemePicture& p) { return p ? std::pair{p->width, p->height} : std::pair{0, 0}; }

    std::string folder;
    std::string shippedFolder;
};

TEST_F(ThemePictures, ShippedPicturesPreferJpegAndSpritesPng)
{
    writeJpeg("both.jpg", 40, 20);
    write("both.png", 30, 30);
    // The same name exists as a 40 by 20 JPEG and a 30 by 30 PNG, so the size tells which file
    // each lookup chose.
    EXPECT_EQ(size(ThemeImages::bundled("both")), (std::pair{40, 20}));
    EXPECT_EQ(size(ThemeImages::spriteBitmap("both")), (std::pair{30, 30}));
    EXPECT_EQ(ThemeImages::cache().count(), 1u);
    EXPECT_EQ(ThemeImages::bitmaps().count(), 1u);
    // The cost is four bytes per decoded pixel, here 3200, not the size of the file.
    EXPECT_EQ(ThemeImages::cache().totalCost(), size_t(4 * 40 * 20));
    EXPECT_FALSE(ThemeImages::bundled("missing"));
    EXPECT_FALSE(ThemeImages::bundled("asset:nothere"));
}

TEST_F(ThemePictures, NamesThatLeaveTheFolderGiveNothing)
{
    write("inside.png", 4, 4);
    // A real picture is placed just outside the folder, so "../outside" has to be refused for its
    // name and not because the file is absent.
    files::writeAtomically(folders::applicationSupport() + "/outside.png", bmp(4, 4));
    for (const char* name : {"", "../outside", "a/b", "..inside"}) {
        EXPECT_FALSE(ThemeImages::sprite(name)) << name;
        EXPECT_FALSE(ThemeImages::spriteBitmap(name)) << name;
    }
    EXPECT_TRUE(ThemeImages::sprite("inside"));
}

TEST_F(ThemePictures, PicturesAreDecodedAtScreenSize)
{
    std::string path = writeJpeg("wide.jpg", 400, 200);
    // The limit applies to the longer side and keeps the proportions: 400 by 200 becomes 100 by
    // 50. The 30 by 20 picture below is not enlarged.
    ThemeImages::setScreenPixels(100);
    EXPECT_EQ(size(ThemeImages::custom(path)), (std::pair{100, 50}));
    EXPECT_EQ(size(ThemeImages::bundled("wide")), (std::pair{100, 50}));
    write("small.png", 30, 20);
    EXPECT_EQ(size(ThemeImages::bundled("small")), (std::pair{30, 20}));
    // Sprites stay at full size.
    write("sprite.png", 400, 200);
    EXPECT_EQ(size(ThemeImages::spriteBitmap("sprite")), (std::pair{400, 200}));
}

TEST_F(ThemePictures, YourImage)
{
    EXPECT_FALSE(ThemeImages::custom(std::nullopt));
    EXPECT_FALSE(ThemeImages::custom(std::string()));

    // The name has no extension, so the stored copy gets ".img".
    std::string chosen = write("chosen", 10, 10);
    ThemeImages::setCustom(chosen);
    // The setting holds the path of the copy, and custom() without an argument reads the picture
    // from there.
    std::string first = settings().string("customImagePath");
    EXPECT_EQ(first.substr(first.size() - 4), ".img");
    EXPECT_EQ(size(ThemeImages::custom(std::nullopt)), (std::pair{10, 10}));

    // A failed pick leaves the previous picture in place.
    EXPECT_ANY_THROW(ThemeImages::setCustom(folder + "/gone.png"));
    EXPECT_EQ(settings().string("customImagePath"), first);
    EXPECT_TRUE(files::exists(first));

    std::string next = write("next.png", 20, 10);
    ThemeImages::setCustom(next);
    std::string second = settings().string("customImagePath");
    // Decoded custom pictures are cached under their path. A different path for the second copy
    // keeps the first picture's 10 by 10 entry from answering for it.
    EXPECT_NE(second, first);
    EXPECT_EQ(second.substr(second.size() - 4), ".png");
    EXPECT_TRUE(files::exists(second));
    EXPECT_FALSE(files::exists(first));
    EXPECT_TRUE(files::exists(chosen)) << "the user's own file is never touched";
    EXPECT_EQ(size(ThemeImages::custom(std::nullopt)), (std::pair{20, 10}));

    // A setting naming a file of the user's own is switched away from but not deleted.
    settings().set("customImagePath", chosen);
    ThemeImages::setCustom(next);
    EXPECT_TRUE(files::exists(chosen));
}

TEST_F(ThemePictures, OnlyARegularPictureFileOfAtMost64MiBIsCopiedIn)
{
    std::string fifo = folder + "/pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text = folder + "/notes.png";
    files::writeAtomically(text, "plain text");
    std::string big = write("big.bmp", 2, 2);
    // Growing the file keeps its valid BMP header, so one byte over the limit is the only ground
    // for refusing it.
    std::filesystem::resize_file(big, ThemeImages::largestChosen + 1);
    struct Row {
        std::string path;
        std::string why;
    };
    const Row rows[] = {
        {fifo, "it isn't a regular file."},  // refused without waiting for a writer
        {text, "it isn't a picture."},
        {big, "it is larger than 64 MB."},
        {folder + "/gone.png", "the file is gone."},
    };
    std::string kept = write("kept.bmp", 4, 4);
    // A good pick comes first, so each refused one has an earlier setting and file that must
    // survive it.
    ThemeImages::setCustom(kept);
    std::string before = settings().string("customImagePath");
    for (const Row& row : rows) {
        try {
            ThemeImages::setCustom(row.path);
            ADD_FAILURE() << row.path << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.why) << row.path;
        }
        EXPECT_EQ(settings().string("customImagePath"), before) << row.path;
    }
    EXPECT_TRUE(files::exists(before));
}

TEST_F(ThemePictures, StoringPictureBytes)
{
    std::string path = ThemeImages::store("bytes", "");
    EXPECT_EQ(files::parent(path), ThemeImages::folder());
    EXPECT_EQ(path.substr(path.size() - 4), ".img");
    EXPECT_EQ(files::read(path), std::optional<std::string>("bytes"));
    EXPECT_NE(ThemeImages::store("bytes", "jpg"), path);
}

TEST_F(ThemePictures, WarmingAndAspect)
{
    write("room.png", 300, 100);
    writeJpeg("back.jpg", 200, 100);
    std::string own = write("own.png", 50, 100);
    // Set directly, without copying, so the cache entry is expected under this very path.
    settings().set("customImagePath", own);

    ThemeStyle layered;
    layered.background = BackgroundKind::Image;
    layered.bundledImage = "back";
    PictureLayer missing;
    missing.image = "missing";
    PictureLayer room;
    room.image = "room";
    layered.layers = std::vector<PictureLayer>{missing, room};
    ThemeStyle yourImage;
    yourImage.background = BackgroundKind::Image;
    auto a = OverlayTheme::resolve(layered, "a", "A", ThemeTier::Custom);
    auto b = OverlayTheme::resolve(yourImage, "b", "B", ThemeTier::Custom);

    // With true the call decodes before it returns, so the caches can be checked right away. Layer
    // pictures go to bitmaps() and backgrounds to cache(), and a missing layer doesn't stop the
    // rest.
    ThemeImages::prewarm({a, b}, true);
    EXPECT_TRUE(ThemeImages::bitmaps().get("room"));
    EXPECT_FALSE(ThemeImages::bitmaps().get("missing"));
    EXPECT_TRUE(ThemeImages::cache().get("back"));
    EXPECT_TRUE(ThemeImages::cache().get(own));

    // The first named layer's picture is missing: the aspect is the background's, not the second layer's.
    EXPECT_EQ(pictureAspect(a), 2.0);
    // This style names no bundled picture, so the user's 50 by 100 one gives 0.5. In the check
    // above, 200 by 100 gives 2.0, where the room layer would have given 3.0.
    EXPECT_EQ(pictureAspect(b), 0.5);
    EXPECT_FALSE(pictureAspect(OverlayTheme::resolve(ThemeStyle{}, "c", "C", ThemeTier::Custom)));
}

TEST_F(ThemePictures, WarmingWithoutWaitingStoresOnTheMainLoop)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    write("sprite.png", 8, 8);
    writeJpeg("back.jpg", 20, 10);
    ThemeStyle style;
    style.background = BackgroundKind::Image;
    style.bundledImage = "back";
    PictureLayer layer;
    layer.image = "sprite";
    style.layers = std::vector<PictureLayer>{layer};
    ThemeImages::prewarm({OverlayTheme::resolve(style, "w", "W", ThemeTier::Custom)}, false);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Decoding takes real time, while results are stored only when the virtual loop is run. Each
    // round therefore sleeps briefly and then pumps the loop, and the deadline keeps a failure
    // from hanging the test.
    while ((!ThemeImages::cache().get("back") || !ThemeImages::bitmaps().get("sprite")) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loop.runUntilIdle();
    }
    EXPECT_EQ(size(ThemeImages::cache().get("back")), (std::pair{20, 10}));
    EXPECT_EQ(size(ThemeImages::bitmaps().get("sprite")), (std::pair{8, 8}));
    // The loop is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    MainLoop::setMain(nullptr);
}

// The decoding runs on the loop's queue: a loop that ends meanwhile waits for it, and what it
// decoded is never stored once the loop is gone.
TEST_F(ThemePictures, ALoopEndingWhileWarmingStoresNothingAfterwards)
{
    writeJpeg("back.jpg", 20, 10);
    ThemeStyle style;
    style.background = BackgroundKind::Image;
    style.bundledImage = "back";
    // The Qt application object must exist before the loop and for the processEvents call below.
    ensureQtCoreInstance();
    auto loop = std::make_unique<QtMainLoop>();
    MainLoop::setMain(loop.get());
    ThemeImages::prewarm({OverlayTheme::resolve(style, "w", "W", ThemeTier::Custom)}, false);
    // The loop is unregistered before it is destroyed, so nothing can reach it through MainLoop
    // while it shuts down.
    MainLoop::setMain(nullptr);
    loop.reset();
    // Gives a store still waiting in the event queue its chance to run. Without this the next
    // check could pass merely because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ThemeImages::cache().get("back"));
    // No loop: nothing is decoded for nobody.
    ThemeImages::prewarm({OverlayTheme::resolve(style, "w", "W", ThemeTier::Custom)}, false);
    EXPECT_FALSE(ThemeImages::cache().get("back"));
}

TEST_F(ThemePictures, TheDesignedThemesPicturesAreThere)
{
    // This test needs the real pictures, so it undoes the scratch folder from SetUp.
    ThemeImages::setResourceFolder(shippedFolder);
    for (const char* name : {"zen", "space", "lofi"})
        EXPECT_TRUE(ThemeImages::bundled(name)) << name;
    for (const char* name : {"lofi-outside", "lofi-room", "lofi-light", "lofi-cat-1"})
        EXPECT_TRUE(ThemeImages::spriteBitmap(name)) << name;
    // The room leaves its window open onto the picture behind it.
    auto room = ThemeImages::spriteBitmap("lofi-room");
    ASSERT_TRUE(room);
    // Samples a point a third of the way down and 40 pixels left of centre. Rows are stepped by
    // bytesPerRow, which may exceed four times the width.
    const std::uint8_t* middle = room->pixels.get() + std::size_t(room->height / 3) * room->bytesPerRow + std::size_t(room->width / 2 - 40) * 4;
    // The fourth byte of a pixel is its alpha, and zero is fully transparent.
    EXPECT_EQ(middle[3], 0);
    for (const OverlayTheme& theme : OverlayTheme::designed()) {
        if (theme.id == "zen" || theme.id == "space" || theme.id == "lofi") {
            // A theme without a picture counts as 0 and fails the comparison instead of throwing.
            EXPECT_NEAR(pictureAspect(theme).value_or(0), 1.6, 0.01) << theme.id;
        }
    }
}

} // namespace
} // namespace ovra::testing
