// The board widget on a real X server (a private Xvfb): keys typed with xdotool (XTEST) reach the
// quick-add field and the note editor, what they leave lands in board.json, and the note editor
// trades with the real clipboard through xclip (HTML as browsers and office suites write it, CRLF
// text, and our own note type).
#include "BoardViewsTesting.h"

#include "board-views/BoardEscape.h"
#include "board-views/BoardWidgetView.h"
#include "board-views/NotesArea.h"
#include "board-views/TaskRail.h"
#include "platform/ChildProcess.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "support/X11Testing.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/XvfbChild.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

int xdotool(std::vector<std::string> arguments) { return runTool("/usr/bin/xdotool", std::move(arguments)); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 520 × 700 window at (60, 40) with the live board widget in the given look, over a store on
// its own board.json, on the X11 backend and the Qt loop.
class BoardOnX : public ::testing::Test {
protected:
    std::string folder = makeTestFolder();
    std::string path = folder + "/board.json";
    QtMainLoop loop;
    std::unique_ptr<WindowBackend> backend;
    std::unique_ptr<BoardStore> store;
    std::unique_ptr<ovra::Window> window;
    std::unique_ptr<ViewHost> host;
    // Keeps serving the clipboard while it lives.
    std::unique_ptr<ChildProcess> clipboardOwner;

    void start(const std::string& look)
    {
        MainLoop::setMain(&loop);
        Settings::standard().set(taskSortKey, std::string("smart"));
        Settings::standard().set(noteSortKey, std::string("recent"));
        backend = makeX11WindowBackend();
        store = std::make_unique<BoardStore>(path);
        WindowOptions o;
        o.frame = {60, 40, 520, 700};
        window = std::make_unique<ovra::Window>(*backend, o);
        OverlayTheme t = theme("daylight");
        host = std::make_unique<ViewHost>(
            [this, t, look] { return BoardWidgetView(t, look, std::nullopt, true, Size{520, 700}, *store).body(); },
            Size{520, 700});
        host->attach(*window);
        window->show();
        window->makeKey();
        ASSERT_TRUE(pumpUntil([&] { return isViewable(xWindow(*window)) && window->framesDrawn() > 0; }, 10));
        ASSERT_TRUE(pumpUntil([&] { return inputFocus() == xWindow(*window); }, 5)) << "the window takes the keyboard";
        pump(0.2);
    }
    void TearDown() override
    {
        clipboardOwner.reset();
        BoardEscape::clear();
        host.reset();
        window.reset();
        backend.reset();
        store.reset();
        if (MainLoop::hasMain())
            MainLoop::setMain(nullptr);
        Settings::standard().remove(taskSortKey);
        Settings::standard().remove(noteSortKey);
        files::remove(folder);
    }

    std::optional<Point> onScreen(const std::string& label)
    {
        auto tree = host->accessibilityTree();
        const AccessibilityElement* e = findElement(tree, label);
        if (!e)
            return std::nullopt;
        Rect win = window->native().frame();
        return Point{win.x + e->frame.midX(), win.y + e->frame.midY()};
    }
    bool clickAt(Point p)
    {
        int status = xdotool({"mousemove", std::to_string(int(std::lround(p.x))), std::to_string(int(std::lround(p.y))),
                              "click", "1"});
        pump(0.3);
        return status == 0;
    }
    bool clickLabel(const std::string& label)
    {
        auto p = onScreen(label);
        EXPECT_TRUE(p) << "nothing labelled " << label;
        return p && clickAt(*p);
    }
    void typeKeys(const std::string& text)
    {
        ASSERT_EQ(xdotool({"type", "--delay", "30", "--", text}), 0);
        pump(0.2);
    }
    void key(const std::string& name)
    {
        ASSERT_EQ(xdotool({"key", name}), 0);
        pump(0.2);
    }
    bool shows(const std::string& text) { return hasText(host->accessibilityTree(), text); }

    // The note bodies board.json holds, read by a store of its own.
    std::vector<std::string> storedBodies()
    {
        BoardStore reader(path);
        std::vector<std::string> out;
        for (const auto& n : reader.notes())
            if (!n.deleted)
                out.push_back(n.body);
        return out;
    }

    // Opens a new note's sheet from the composer; the body editor has the keyboard.
    void openNewNote()
    {
        ASSERT_TRUE(clickLabel("Take a note…"));
        ASSERT_TRUE(pumpUntil([&] { return shows("Done"); }, 5)) << "the sheet opens";
        pump(0.5);
        auto body = host->frameOf("noteBody");
        ASSERT_TRUE(body);
        Rect win = window->native().frame();
        ASSERT_TRUE(clickAt({win.x + body->midX(), win.y + body->y + 10}));
    }
    void closeSheet()
    {
        ASSERT_TRUE(clickLabel("Done"));
        ASSERT_TRUE(pumpUntil([&] { return !shows("Done"); }, 5));
        pump(0.3);
    }

    // Puts data on the clipboard from another client, xclip, which serves it until it goes.
    void offer(const std::string& type, const std::string& file)
    {
        clipboardOwner.reset();
        ChildProcess::Options o;
        o.executable = "/usr/bin/xclip";
        o.arguments = {"-quiet", "-selection", "clipboard", "-t", type, "-i", file};
        o.pipeOutput = true;
        o.errorToOutput = true;
        o.timeLimit = 60s;
        clipboardOwner = std::make_unique<ChildProcess>(o);
        pump(0.4);
    }
    // What another client reads from the clipboard as this type; the loop runs meanwhile, so
    // this process can answer.
    std::optional<std::string> readClipboard(const std::string& type)
    {
        ChildProcess::Options o;
        o.executable = "/usr/bin/xclip";
        o.arguments = {"-o", "-selection", "clipboard", "-t", type};
        o.pipeOutput = true;
        o.errorToNull = true;
        o.timeLimit = 10s;
        ChildProcess reader(o);
        std::optional<int> status;
        if (!pumpUntil([&] { return (status = reader.waitFor(0ms)).has_value(); }, 10) || status != 0)
            return std::nullopt;
        return reader.readAllOutput(1 << 20);
    }
};

TEST_F(BoardOnX, QuickAddTypedOnTheKeyboardShowsAStarredRowAndReachesTheFile)
{
    if (rerunOnXvfb())
        return;
    start("tasks");
    ASSERT_TRUE(clickLabel("Add a task"));
    typeKeys("Call Jory tomorrow 3pm !");
    EXPECT_TRUE(pumpUntil([&] { return shows("Tomorrow 3:00\u202FPM"); }, 3)) << "the chip shows before Return";
    key("Return");
    ASSERT_TRUE(pumpUntil([&] { return shows("Call Jory"); }, 3));
    EXPECT_TRUE(shows("Upcoming"));
    EXPECT_TRUE(shows("Tomorrow 3:00\u202FPM"));
    EXPECT_TRUE(shows("Not important")) << "the row is starred";
    pump(0.5);
    BoardStore reader(path);
    std::optional<BoardStore::Todo> saved;
    for (const auto& t : reader.todos())
        if (t.title == "Call Jory")
            saved = t;
    ASSERT_TRUE(saved) << readFile(path);
    EXPECT_TRUE(saved->important);
    EXPECT_FALSE(saved->allDay);
    ASSERT_TRUE(saved->due);
}

TEST_F(BoardOnX, TypingANoteContinuesAndEndsTheListAndLeavesItsBodyInTheFile)
{
    if (rerunOnXvfb())
        return;
    start("notes");
    openNewNote();
    typeKeys("- milk");
    key("Return");
    typeKeys("eggs");
    key("Return");
    key("Return");
    typeKeys("## Plan");
    key("ctrl+b");
    typeKeys(" x");
    closeSheet();
    // The store writes the closed sheet's note a moment later on a busy machine.
    pumpUntil([&] { return !storedBodies().empty(); }, 3);
    EXPECT_EQ(storedBodies(), std::vector<std::string>{"- milk\n- eggs\n## Plan **x**"}) << readFile(path);
}

TEST_F(BoardOnX, PastingFromTheRealClipboardReadsBrowserAndOfficeHtmlAndCrlfText)
{
    if (rerunOnXvfb())
        return;
    start("notes");
    const std::string data = OVRA_TEST_DATA;
    const std::string sentence = "Buy **fresh** *milk* at [the shop](https://example.com/shop) ~~today~~";
    struct Case {
        std::string type, file, body;
    };
    std::string crlf = folder + "/crlf.txt";
    std::ofstream(crlf, std::ios::binary) << "one\r\ntwo\r\n\r\nthree\x01";
    const Case cases[] = {
        {"text/html", data + "/clipboard-firefox.html", sentence + " now"},
        {"text/html", data + "/clipboard-chromium.html", sentence},
        {"text/html", data + "/clipboard-libreoffice.html", sentence + "\n<u>Then</u> call"},
        {"UTF8_STRING", crlf, "one\ntwo\n\nthree"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        offer(c.type, c.file);
        openNewNote();
        key("ctrl+v");
        closeSheet();
        expected.push_back(c.body);
        // The store writes the closed sheet's note a moment later on a busy machine.
        pumpUntil([&] { return storedBodies().size() >= expected.size(); }, 5);
        auto stored = storedBodies();
        std::sort(stored.begin(), stored.end());
        auto wanted = expected;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(stored, wanted);
    }
}

TEST_F(BoardOnX, CopyingInTheEditorOffersTheSelectionAsNoteText)
{
    if (rerunOnXvfb())
        return;
    start("notes");
    openNewNote();
    typeKeys("# Big day");
    key("Return");
    key("ctrl+b");
    typeKeys("bold");
    key("ctrl+a");
    key("ctrl+c");
    EXPECT_EQ(readClipboard("application/x-ovra-note"), "# Big day\n**bold**");
    EXPECT_EQ(readClipboard("UTF8_STRING"), "Big day\nbold");
    closeSheet();
    EXPECT_EQ(storedBodies(), std::vector<std::string>{"# Big day\n**bold**"});
}

} // namespace
} // namespace ovra::testing
