// The photo import through the scripted file chooser, with pictures made by ImageMagick and the
// stored photo read back by it.
#include "DetailsTesting.h"

#include "platform/Base64.h"
#include "platform/ChildProcess.h"
#include "ui/FilePicker.h"

#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

// Runs a tool to its end and returns what it printed. A non-zero exit throws, so a missing or
// failing ImageMagick fails the test at this call and not at some later comparison.
std::string run(const std::string& program, std::vector<std::string> arguments)
{
    ChildProcess::Options options;
    options.executable = program;
    options.arguments = std::move(arguments);
    options.pipeOutput = true;
    options.timeLimit = std::chrono::milliseconds(60000);
    ChildProcess child(options);
    // The output is drained before the wait: a child that fills its pipe would block on writing,
    // and waiting for its exit first would then never end on its own.
    std::string out = child.readAllOutput();
    if (child.wait() != 0)
        throw std::runtime_error(program + " failed");
    return out;
}

// Each test starts with one image widget that shows the built-in picture "zen" and with an empty
// temporary folder. A test can thus tell an untouched widget ("zen", no photo) from one the import
// has written to.
class DetailsPhoto : public testing::DetailsTest {
protected:
    void SetUp() override
    {
        DetailsTest::SetUp();
        // mkdtemp writes the folder's final name over the X characters, so the pattern has to be a
        // writable string. It returns a pointer into that string, which is copied into `folder`.
        std::string pattern = (fs::temp_directory_path() / "ovra-photo-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        picker = std::make_unique<ScriptedFilePicker>();
        WidgetSpot s(WidgetKind::Image, 0.1, 0.1);
        s.options = WidgetOptions{};
        s.options->image = "zen";
        open({s});
    }
    void TearDown() override
    {
        picker.reset();
        DetailsTest::TearDown();
        // The folder goes last, once the host and the session have been torn down.
        fs::remove_all(folder);
    }
    // Makes a gradient of the given size, such as "300x900", and returns its path. ImageMagick
    // takes the format from the extension, so "tall.png" becomes a PNG and "large.jpg" a JPEG.
    std::string made(const std::string& name, const std::string& size)
    {
        std::string path = folder + "/" + name;
        run("/usr/bin/convert", {"-size", size, "gradient:#3a6ea5-#f5c16c", path});
        return path;
    }
    // Answers the chooser with `pick` and waits for the import to finish.
    void import(FilePick pick)
    {
        // The answer is laid down before the task starts, so it is there when pickPhoto asks for a
        // file.
        picker->answer(std::move(pick));
        bool finished = false;
        auto binding = HomeWidgetEditor::spotBinding(session, 0);
        spawn([binding, &finished]() -> Task<void> {
            co_await WidgetDetails::pickPhoto(binding);
            finished = true;
        });
        waitFor(finished);
        ASSERT_TRUE(finished);
        settle();
    }
    // The decoding runs on a worker: real time passes until its answer reaches the loop.
    void waitFor(const bool& finished)
    {
        // The limit runs on the steady clock because the loop's own time moves by the advance
        // below. Each turn runs what is ready, moves the loop on by 10 ms and sleeps 2 ms of real
        // time to let the worker get on. After 30 seconds it gives up, and the caller has to check
        // `finished`.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished && std::chrono::steady_clock::now() < until) {
            loop.runUntilIdle();
            loop.advance(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Width, height and format of the stored photo as ImageMagick reads it.
    std::string storedPhoto()
    {
        // Precondition: the widget has a photo, since the optional is dereferenced; callers assert
        // that first. The photo is held as base64 text of an encoded picture.
        auto bytes = base64::decode(*options().photo);
        std::string path = folder + "/stored";
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // out before identify opens the file. The name has no extension, which leaves ImageMagick
        // to judge the format by the content.
        std::ofstream(path, std::ios::binary) << *bytes;
        return run("/usr/bin/identify", {"-format", "%w %h %m", path});
    }

    std::string folder;
    std::unique_ptr<ScriptedFilePicker> picker;
};

// A cancelled pick is enough to look at the request, as the picker records what it was asked. The
// same run shows that cancelling leaves both the widget and the undo history alone.
TEST_F(DetailsPhoto, TheChooserAsksForOnePictureOfTheDecodersTypes)
{
    // Checked before the import so that the later "zen" proves something was kept.
    ASSERT_EQ(options().image, "zen");
    import(FilePick::cancelled());
    ASSERT_EQ(picker->asked().size(), 1u);
    const FileRequest& asked = picker->asked()[0].request;
    EXPECT_EQ(asked.message, "Choose a picture for the widget");
    auto has = [&](const char* e) { return std::find(asked.extensions.begin(), asked.extensions.end(), e) != asked.extensions.end(); };
    EXPECT_TRUE(has("jpg") && has("jpeg") && has("png"));
    EXPECT_FALSE(has("gif")) << "the photo decoder reads PNG and JPEG only";
    EXPECT_EQ(options().image, "zen") << "a cancel changes nothing";
    EXPECT_TRUE(session->history().empty());
}

// The longer side is brought down to 640 and the other follows in proportion. 4000 × 3000 is
// scaled by 0.16 to 640 × 480; 300 × 900 is scaled by 640/900 to 213.3 × 640, stored as 213 × 640.
TEST_F(DetailsPhoto, ALargeJpegAndAPngAreStoredAsJpegsOfAtMost640Pixels)
{
    import(FilePick::chosen(made("large.jpg", "4000x3000")));
    ASSERT_TRUE(options().photo);
    EXPECT_EQ(storedPhoto(), "640 480 JPEG");
    EXPECT_FALSE(options().image) << "the photo replaces the picture";
    // The import sets the photo and clears the built-in picture. One undo has to bring back both,
    // or the widget would be left with neither.
    EXPECT_EQ(session->history().size(), 1u) << "both writes undo together";
    session->undo();
    settle();
    EXPECT_EQ(options().image, "zen");
    EXPECT_FALSE(options().photo);

    import(FilePick::chosen(made("tall.png", "300x900")));
    ASSERT_TRUE(options().photo);
    EXPECT_EQ(storedPhoto(), "213 640 JPEG");
}

// Four paths go through the same import: plain text under a .jpg name, a JPEG with an enormous
// declared size, a named pipe and a file that doesn't exist. For each one the import still has to
// finish, and the widget and its history stay as they were.
TEST_F(DetailsPhoto, UnusableFilesChangeNothing)
{
    std::string text = folder + "/notes.jpg";
    std::ofstream(text) << "not a picture at all";

    // A small JPEG whose frame header declares 60000 × 60000 pixels.
    std::string huge = made("huge.jpg", "64x64");
    std::string bytes;
    {
        std::ifstream in(huge, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // FF C0 is the marker of a baseline JPEG's frame header. After the two marker bytes come a
    // two-byte length and one byte of precision, which puts the height at offset 5 and the width
    // at offset 7.
    auto sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    for (std::size_t at : {sof + 5, sof + 7}) {
        // Both sizes are stored high byte first: 0xEA60 is 60000.
        bytes[at] = char(0xEA);
        bytes[at + 1] = char(0x60);
    }
    std::ofstream(huge, std::ios::binary | std::ios::trunc) << bytes;

    std::string fifo = folder + "/pipe.jpg";
    // The pipe has no writer, so a plain blocking open for reading would hang on it. `import`
    // would then run into its time limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& path : {text, huge, fifo, folder + "/missing.jpg"}) {
        import(FilePick::chosen(path));
        EXPECT_EQ(options().image, "zen") << path;
        EXPECT_FALSE(options().photo) << path;
    }
    // Checked once after all four, since a step left by any of them would still be there.
    EXPECT_TRUE(session->history().empty());
}

// The binding is taken from the session before anything is torn down, then outlives first the host
// and then the session itself. The import has to reach its end in both cases.
TEST_F(DetailsPhoto, AnImportThatEndsAfterThePopoverClosedStillReachesTheWidget)
{
    picker->answer(FilePick::chosen(made("late.jpg", "800x600")));
    // This one binding serves both imports, so the second one still holds a binding to a session
    // that is gone.
    auto binding = HomeWidgetEditor::spotBinding(session, 0);
    bool finished = false;
    spawn([binding, &finished]() -> Task<void> {
        co_await WidgetDetails::pickPhoto(binding);
        finished = true;
    });
    // The import has been spawned but not waited for, so the view disappears while it is still
    // pending. The photo is read through the session, which is still there.
    host.reset();  // the popover and its inspector are gone
    waitFor(finished);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(options().photo);

    // After the session has gone, a late import is dropped.
    picker->answer(FilePick::chosen(made("later.jpg", "800x600")));
    finished = false;
    spawn([binding, &finished]() -> Task<void> {
        co_await WidgetDetails::pickPhoto(binding);
        finished = true;
    });
    // From here on options() and widget() can't be called, because they read the session. What
    // remains to check is that the task ends.
    session.reset();
    waitFor(finished);
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace ovra
