// The clipboard the text views copy to and paste from: a fake in memory, and the desktop's on a
// real X server read and written by another client (xclip). Keyboard shortcuts of buttons, after
// the focused views; the progress view's two forms.
#include "platform/ChildProcess.h"
#include "platform/Clipboard.h"
#include "platform/VirtualLoop.h"
#include "ui/Image.h"
#include "ui/XvfbChild.h"
#include "ui/views/ControlTint.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <QCoreApplication>
#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Holds one field's host, the string it edits and a virtual main loop. Tests set value, call
// field() to show and focus the field, then send keys and read value back.
struct ClipboardTest : ::testing::Test {
    VirtualLoop loop;
    std::unique_ptr<ViewHost> host;
    std::string value;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
        // The host goes while the main loop is still set and before value, which its binding
        // refers to, is destroyed.
        host.reset();
        MainLoop::setMain(nullptr);
    }
    // Replaces any earlier host, so a second call starts from fresh views. The ASSERT at the end
    // leaves only this helper; the calling test goes on.
    void field(bool secure, std::function<View(View)> around = {})
    {
        auto binding = Binding<std::string>([this] { return value; }, [this](std::string v) { value = std::move(v); });
        // The closure copies binding and around because the host calls it after this function has
        // returned.
        host = std::make_unique<ViewHost>(
            [=] {
                View input = (secure ? SecureField("Password", binding) : TextField("Name", binding)).frame(200, 20);
                return (around ? around(input) : input).frame(Frame::fill().align(Alignment::top()));
            },
            Size{200, 200});
        host->update();
        // The field is 200 by 20 at the top of the host, so (100, 10) is its middle. A view built
        // by around must keep the field first, or the click misses it.
        WindowEvent down{WindowEvent::Type::PointerDown, {100, 10}, {}, 1, 0, {}, 0};
        WindowEvent up = down;
        up.type = WindowEvent::Type::PointerUp;
        host->handle(down);
        host->handle(up);
        ASSERT_TRUE(host->focused());
    }
    void key(int k, unsigned mods = 0, std::string text = {})
    {
        host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, k, std::move(text), mods});
        // Work the key posted runs first, then the views are brought up to date, so the next key
        // or check sees its full effect.
        loop.runUntilIdle();
        host->update();
    }
};

TEST_F(ClipboardTest, FieldsCopyAndPasteThroughTheClipboardAndASecureOneKeepsItsText)
{
    // While it lives, this is what Clipboard::shared() returns, so the field's copies and pastes
    // land here.
    FakeClipboard clip;
    value = "hello";
    field(false);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clip.text(), "hello");
    clip.setText("one\ntwo");
    // Everything is still selected from Ctrl+A, so the paste replaces "hello" instead of adding to
    // it, and the line break becomes a space.
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(value, "one two") << "a field pastes one line";

    value = "secret";
    field(true);
    // The first field's copy and setText() may already have counted, so the check compares with
    // this number, not with zero.
    int writes = clip.writes();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clip.writes(), writes) << "nothing of a secure field reaches the clipboard";
    EXPECT_EQ(value, "secret");
}

TEST(FakeClipboardTest, DataCarriesItsPlainTextAndReplacesWhatWasThere)
{
    FakeClipboard clip;
    EXPECT_EQ(&Clipboard::shared(), &clip);
    clip.setData("application/x-ovra-note", "{\"runs\":[]}", "plain words");
    EXPECT_EQ(clip.data("application/x-ovra-note"), "{\"runs\":[]}");
    EXPECT_EQ(clip.text(), "plain words");
    clip.setText("other");
    EXPECT_EQ(clip.data("application/x-ovra-note"), std::nullopt);
    EXPECT_EQ(clip.data("text/plain"), "other");
}

// Each row: the keys pressed; then which buttons answered. A focused field keeps its own keys.
TEST_F(ClipboardTest, AShownEnabledButtonAnswersItsShortcutAfterTheFocusedViews)
{
    std::vector<std::string> pressed;
    bool hidden = false, disabled = false;
    // Captures by reference: the flags are read when the views are built, and the buttons write
    // into this test's pressed.
    auto around = [&](View input) {
        return VStack({input,
                       Button("Undo", [&] { pressed.push_back("undo"); }).keyboardShortcut(Qt::Key_Z, Qt::ControlModifier),
                       Button("Save", [&] { pressed.push_back("save"); })
                           .keyboardShortcut(Qt::Key_S, Qt::ControlModifier)
                           .disabled(disabled),
                       Button("Next", [&] { pressed.push_back("next"); })
                           .keyboardShortcut(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier)
                           .hidden(hidden)});
    };
    value = "typed";
    field(false, around);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(pressed.empty()) << "the focused field undoes: " << value;
    key(Qt::Key_S, Qt::ControlModifier);
    // Ctrl+N lacks Shift and must not answer. The next line adds the keypad flag, which is
    // ignored, so "next" appears once.
    key(Qt::Key_N, Qt::ControlModifier);
    key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(pressed, (std::vector<std::string>{"save", "next"})) << "modifiers match exactly";
    disabled = true;
    hidden = true;
    // A new host builds the buttons again with the changed flags.
    field(false, around);
    pressed.clear();
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(pressed.empty()) << "a disabled or hidden button doesn't answer";
}

TEST_F(ClipboardTest, ProgressShowsATintedBarOrASpinner)
{
    auto render = [](View v) {
        // The width is 100 and the scale 1, so a pixel's x reads as a percentage of the bar: at
        // 0.5, x 20 is filled and x 80 is track.
        ViewHost h([v] { return v.frame(100, 16).environment(controlTint, Color::hex(0xff0000)); }, {100, 16});
        h.update();
        return h.renderImage(1);
    };
    Image half = render(ProgressView(0.5));
    Color filled = half.pixel(20, 8), empty = half.pixel(80, 8);
    EXPECT_GT(filled.red, 0.9);
    EXPECT_LT(filled.green, 0.1);
    EXPECT_LT(empty.red, 0.5) << "beyond the fraction only the faint track";
    Image over = render(ProgressView(7));
    EXPECT_GT(over.pixel(95, 8).red, 0.9) << "a fraction above one fills the bar";
    Image spinner = render(ProgressView());
    EXPECT_FALSE(spinner.pixel(50, 8) == half.pixel(50, 8));
}

// Reads the clipboard as another client does; the loop runs meanwhile, so this process can answer.
std::optional<std::string> readWithXclip(const std::string& type)
{
    ChildProcess::Options o;
    o.executable = "/usr/bin/xclip";
    o.arguments = {"-o", "-selection", "clipboard", "-t", type};
    o.pipeOutput = true;
    o.errorToNull = true;
    o.timeLimit = 10s;
    ChildProcess reader(o);
    std::optional<int> status;
    auto end = std::chrono::steady_clock::now() + 10s;
    // Polls without blocking: X hands over a selection by asking its owner, so waiting here
    // without running events would leave xclip waiting for this process.
    while (!(status = reader.waitFor(0ms)) && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // An empty status, left when the deadline passes, also differs from 0, so a timeout and a
    // failed xclip both give nullopt.
    if (status != 0)
        return std::nullopt;
    return reader.readAllOutput(1 << 20);
}

TEST(ClipboardOnX, OtherProgramsReadWhatWasPutAndWhatTheyPutIsRead)
{
    // True ends the test here; the rest runs only where the call returns false.
    if (rerunOnXvfb())
        return;
    Clipboard& clip = Clipboard::shared();
    clip.setText("Café at 9 ☕");
    EXPECT_EQ(readWithXclip("UTF8_STRING"), "Café at 9 ☕");
    clip.setData("application/x-ovra-note", "{\"own\":true}", "a note");
    EXPECT_EQ(readWithXclip("application/x-ovra-note"), "{\"own\":true}");
    EXPECT_EQ(readWithXclip("UTF8_STRING"), "a note");

    // xclip itself is the child, so that killing it ends the owner: one left behind by a shell would
    // hold the output of the Xvfb rerun open until its time limit.
    ChildProcess::Options o;
    o.executable = "/usr/bin/xclip";
    // With -quiet xclip stays in the foreground; otherwise it would fork, and kill() would miss
    // the process that owns the clipboard.
    o.arguments = {"-quiet", "-selection", "clipboard", "-i"};
    o.pipeInput = true;
    o.errorToNull = true;
    o.timeLimit = 30s;
    ChildProcess owner(o);
    owner.write("from xclip");
    // xclip reads its input to the end before it takes the clipboard, so the pipe has to be closed
    // first.
    owner.closeInput();
    std::string read;
    auto end = std::chrono::steady_clock::now() + 5s;
    // xclip takes over at some later moment, and until then text() can still give "a note". After
    // five seconds the loop gives up and the check below shows the last text read.
    while ((read = clip.text()) != "from xclip" && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(read, "from xclip");
    // The note put earlier by this process must not outlive its ownership of the clipboard.
    EXPECT_EQ(clip.data("application/x-ovra-note"), std::nullopt);
    owner.kill();
}

} // namespace
