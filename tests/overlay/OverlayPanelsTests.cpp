// Panels and prompts above the overlay: the visible overlay windows and popups go down to the normal
// level and ignore input while the user answers, and get their own levels back on every way out.
#include "OverlayTesting.h"

#include "kit/PopupShell.h"
#include "overlay/OverlayPanels.h"
#include "platform/Task.h"
#include "ui/FilePicker.h"
#include "ui/Window.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ovra {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A menu at the screen-saver level on one screen, an overlay at the pop-up level on another, and an
// open popup above the menu, on the fake backend.
class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tasks and timers in the tests go through the main loop, so this virtual one has to be in
        // place first; time then moves only when a test advances it.
        MainLoop::setMain(&loop);
        menu = std::make_unique<OverlayWindow>(backend, screen("A", {0, 0, 800, 600}, true), WindowLevel::ScreenSaver,
                                               [] { return Text("Menu"); });
        second = std::make_unique<OverlayWindow>(backend, screen("B", {800, 0, 800, 600}), WindowLevel::PopUp,
                                                 [] { return Text("Overlay"); });
        popup = std::make_unique<PopupShell>(backend);
        // One level above PopUp is the third value of raised, so a popup restored to its menu's
        // level or to plain PopUp fails the comparison.
        popup->attach(menu->window(), int(WindowLevel::PopUp) + 1);
        menu->orderFront();
        second->orderFront();
        popup->window().show();
    }
    void TearDown() override
    {
        // The popup is attached to the menu's window, so it goes before the menu. Left to the
        // member destructors, all three would go after setMain(nullptr), with no main loop set.
        popup.reset();
        second.reset();
        menu.reset();
        MainLoop::setMain(nullptr);
    }
    // The order is menu, second, popup, the same as in ignoring(), raised and lowered; a window
    // added to one has to be added to all, at the same index.
    std::vector<WindowLevel> levels() const
    {
        return {menu->level(), second->level(), popup->window().native().level()};
    }
    std::vector<bool> ignoring() const
    {
        return {menu->window().ignoresInput(), second->window().ignoresInput(), popup->window().ignoresInput()};
    }
    const std::vector<WindowLevel> raised{WindowLevel::ScreenSaver, WindowLevel::PopUp, WindowLevel(int(WindowLevel::PopUp) + 1)};
    const std::vector<WindowLevel> lowered{WindowLevel::Normal, WindowLevel::Normal, WindowLevel::Normal};

    // The loop and the backend are declared before the windows that use them, so they are
    // destroyed after them.
    VirtualLoop loop;
    FakeWindowBackend backend;
    std::unique_ptr<OverlayWindow> menu, second;
    std::unique_ptr<PopupShell> popup;
};

TEST_F(PanelsTest, APanelRunsWithEveryOverlayWindowAndPopupLoweredAndTheirLevelsComeBack)
{
    ScriptedFilePicker picker;
    std::string file = (fs::temp_directory_path() / "ovra-panels-chosen.wav").string();
    // The file has to exist on disk: fs::canonical below throws for a path that does not. The
    // temporary stream closes it at the end of this statement.
    std::ofstream(file) << "x";
    std::optional<FilePick> pick;
    bool done = false;
    spawn([&]() -> Task<void> {
        co_await OverlayPanels::runAboveMenu([&]() -> Task<void> {
            FileRequest request{.message = "Pick"};
            pick = co_await FilePicker::open(std::move(request));
        });
        // Set after runAboveMenu has returned, not when the picker has answered, so a false done
        // means the whole call is still waiting.
        done = true;
    });
    loop.runUntilIdle();
    ASSERT_EQ(picker.asked().size(), 1u);
    // The picker recorded these levels when it was asked. The check of levels() further down looks
    // at a later moment and would miss windows lowered too late.
    for (auto [window, level] : picker.asked()[0].levels)
        EXPECT_EQ(level, WindowLevel::Normal) << "every window is at the normal level when the panel asks";
    EXPECT_EQ(levels(), lowered);
    EXPECT_EQ(ignoring(), (std::vector<bool>{true, true, true}));

    // Meanwhile the loop runs on: timers fire, the windows draw.
    int fired = 0;
    Timer t = MainLoop::main().every(std::chrono::milliseconds(100), [&] { ++fired; });
    loop.advance(1s);
    // A 100 ms timer over one second fires 1000 / 100 = 10 times, while the panel's task stays
    // suspended.
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(done);

    picker.answer(FilePick::chosen(file));
    loop.runUntilIdle();
    ASSERT_TRUE(done);
    // The pick is compared with the resolved path, since the temporary directory may itself lie
    // behind a symbolic link.
    EXPECT_EQ(*pick, FilePick::chosen(fs::canonical(file).string()));
    EXPECT_EQ(levels(), raised);
    EXPECT_EQ(ignoring(), (std::vector<bool>{false, false, false}));
    fs::remove(file);
}

// Each row: how the panel ends. The levels come back whichever it is.
enum class End { Cancelled, Threw, TaskDestroyed, HiddenMeanwhile };

class WaysOut : public PanelsTest, public ::testing::WithParamInterface<End> {};

TEST_P(WaysOut, TheLevelsComeBack)
{
    End end = GetParam();
    ScriptedFilePicker picker;
    bool threw = false, ended = false;
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame. The
    // function is a local of the test so that end is still there when the panel resumes after the
    // picker's answer.
    std::function<Task<void>()> panel = [end]() -> Task<void> {
        FileRequest request;
        co_await FilePicker::open(std::move(request));
        // The throw comes after the await, so the error arises while the windows are lowered, and
        // not before the panel has opened.
        if (end == End::Threw)
            throw std::runtime_error("the panel failed");
        co_return;
    };
    if (end == End::TaskDestroyed) {
        // Held in a local and started by hand rather than spawned, so the end of this block
        // destroys it while it is suspended in the picker. The picker is never answered on this
        // path.
        Task<void> running = OverlayPanels::runAboveMenu(panel);
        running.start();
        loop.runUntilIdle();
        ASSERT_EQ(levels(), lowered);
    } else { // a running task destroyed here closes its panel
        spawn([&]() -> Task<void> {
            co_await OverlayPanels::runAboveMenu(panel);
            ended = true;
        }, [&](std::exception_ptr) { threw = true; });
        // The second argument receives what escapes the task: for Threw, ended stays false and
        // threw turns true; for Cancelled and HiddenMeanwhile it is the other way round.
        loop.runUntilIdle();
        ASSERT_EQ(levels(), lowered);
        if (end == End::HiddenMeanwhile)
            second->orderOut();
        picker.answer(FilePick::cancelled());
        loop.runUntilIdle();
        EXPECT_TRUE(ended || threw);
    }
    EXPECT_EQ(levels(), raised) << "hidden or not, each window has its own level again";
    EXPECT_EQ(ignoring(), (std::vector<bool>{false, false, false}));
    // Comparing the two flags checks both directions: Threw must deliver its error, and the other
    // three ways out must deliver none.
    EXPECT_EQ(threw, end == End::Threw) << "the panel's error reaches the caller";
    EXPECT_FALSE(OverlayPanels::isRunningPanel());
}

// A new End value runs only once it is listed here as well.
INSTANTIATE_TEST_SUITE_P(PanelsTest, WaysOut,
                         ::testing::Values(End::Cancelled, End::Threw, End::TaskDestroyed, End::HiddenMeanwhile));

TEST_F(PanelsTest, ASecondPanelWhileOneRunsReturnsWithoutItsPanel)
{
    ScriptedFilePicker picker;
    spawn([&]() -> Task<void> { co_await OverlayPanels::runAboveMenu([]() -> Task<void> {
            FileRequest request;
            co_await FilePicker::open(std::move(request));
        });
    });
    // Leaves the first panel suspended in its picker, so the second call below meets one that is
    // still running.
    loop.runUntilIdle();
    bool secondRan = false, secondReturned = false;
    spawn([&]() -> Task<void> {
        co_await OverlayPanels::runAboveMenu([&]() -> Task<void> {
            secondRan = true;
            co_return;
        });
        secondReturned = true;
    });
    loop.runUntilIdle();
    EXPECT_TRUE(secondReturned);
    // The second call completes normally but never calls its function, so a caller can't take the
    // return as proof that its panel ran.
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(levels(), lowered) << "the first panel still runs";
    picker.answer(FilePick::cancelled());
    loop.runUntilIdle();
    // The first panel still restores the levels it saved: the refused call has not replaced them
    // with the lowered ones.
    EXPECT_EQ(levels(), raised);
}

TEST_F(PanelsTest, NothingVisibleNothingLowered)
{
    menu->orderOut();
    second->orderOut();
    popup->window().hide();
    bool ran = false;
    spawn([&]() -> Task<void> {
        co_await OverlayPanels::runAboveMenu([&]() -> Task<void> {
            ran = true;
            // Checked inside the panel, because afterwards the levels would be the raised ones
            // even if hidden windows had been lowered and restored.
            EXPECT_EQ(levels(), raised);
            co_return;
        });
    });
    loop.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(levels(), raised);
}

// Each row: what happens while a prompt asks; then the levels.
TEST_F(PanelsTest, APromptRestoresOnItsAnswerOrAfterSixtySecondsAndOnlyOnce)
{
    struct Case {
        const char* name;
        std::chrono::seconds answerAfter; // 0: never answered
        bool hideSecond;
        bool showNewWindow;
    };
    const Case cases[] = {
        {"answered at once", 0s, false, false},
        {"answered after 5 s", 5s, false, false},
        {"never answered", 0s, false, false},
        {"a window hidden meanwhile keeps the normal level", 2s, true, false},
        {"a window shown first while asking is not touched", 2s, false, true},
    };
    // The rows share the fixture's windows, so each round has to leave them as it found them; the
    // last lines of the loop see to that.
    for (const Case& c : cases) {
        std::function<void()> done;
        bool asked = false;
        // The asking function is called before whileAsking returns, as asked is checked without
        // running the loop. Its done is moved out so that the test can answer later.
        OverlayPanels::whileAsking([&](std::function<void()> d) {
            asked = true;
            done = std::move(d);
            EXPECT_EQ(levels(), lowered) << c.name;
        });
        ASSERT_TRUE(asked) << c.name;
        std::unique_ptr<OverlayWindow> late;
        if (c.showNewWindow) {
            late = std::make_unique<OverlayWindow>(backend, screen("C", {0, 600, 800, 600}), WindowLevel::AboveAll,
                                                   [] { return Text("Late"); });
            late->orderFront();
        }
        if (c.hideSecond)
            second->orderOut();
        // The name picks the branch, because "answered at once" and "never answered" both have 0
        // s. Renaming the latter would send it down the answered path.
        bool answered = std::string(c.name) != "never answered";
        if (answered) {
            loop.advance(c.answerAfter);
            done();
            std::vector<WindowLevel> expected = raised;
            // Index 1 is the second window. Here a window hidden meanwhile stays at the normal
            // level, whereas runAboveMenu gives it its own level back.
            if (c.hideSecond)
                expected[1] = WindowLevel::Normal;
            EXPECT_EQ(levels(), expected) << c.name;
            // Lowered again by hand: neither a second done nor the time-out touches them now.
            menu->setLevel(WindowLevel::Floating);
            // Floating is neither the menu's own level nor the lowered one, so a second restore
            // would show up as ScreenSaver.
            done();
            loop.advance(OverlayPanels::askingLimit);
            EXPECT_EQ(menu->level(), WindowLevel::Floating) << c.name;
        } else {
            // No time has passed since the prompt asked, so this stops one second short of the
            // limit, and the next advance lands exactly on it.
            loop.advance(OverlayPanels::askingLimit - 1s);
            EXPECT_EQ(levels(), lowered) << c.name;
            loop.advance(1s);
            EXPECT_EQ(levels(), raised) << c.name;
            menu->setLevel(WindowLevel::Floating);
            done();
            EXPECT_EQ(menu->level(), WindowLevel::Floating) << c.name << ": done after the time-out does nothing";
        }
        if (late)
            EXPECT_EQ(late->level(), WindowLevel::AboveAll) << c.name;
        // The menu was left at Floating, and the second window may be hidden at Normal. It must be
        // in front again too, since a hidden window is not lowered and the next round expects all
        // three lowered.
        menu->setLevel(WindowLevel::ScreenSaver);
        second->setLevel(WindowLevel::PopUp);
        second->orderFront();
    }
}

TEST_F(PanelsTest, LoweredWindowsIgnoreInputUntilTheyAreBack)
{
    int taps = 0;
    // The comma operator counts the key first and then returns true.
    menu->keyHandler = [&](const WindowEvent&) { return ++taps, true; };
    // The downcast holds because the fixture makes its windows on the fake backend.
    auto& native = static_cast<FakeWindow&>(menu->native());
    std::function<void()> done;
    OverlayPanels::whileAsking([&](std::function<void()> d) { done = std::move(d); });
    native.send({.type = WindowEvent::Type::KeyDown, .key = 0x41});
    EXPECT_EQ(taps, 0);
    done();
    // The same event again: only done() lies between the two, so the count going from 0 to 1 is
    // due to the restore.
    native.send({.type = WindowEvent::Type::KeyDown, .key = 0x41});
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace ovra
