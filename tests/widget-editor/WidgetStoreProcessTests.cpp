/*
 * Saves the widget editor's boards in one process while a second one keeps writing another key to
 * the same settings, and checks that both writes survive. The test starts its own binary again as
 * the child, which polls the stored record until the edits appear. The two keep in step through
 * the child's output: it prints "ready" before its first write and "seen N" after its last, and N
 * must still be stored at the end.
 */
#include "platform/ChildProcess.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "widget-editor/HomeWidgetEditor.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace ovra::testing {

namespace {

constexpr const char* ticksKey = "readerTicks";
constexpr const char* inspectorLabel = "Typed in the inspector";

// Decodes the stored bytes anew on each call; missing or undecodable bytes count as not yet saved,
// so the child just polls again.
bool marked(Settings& settings)
{
    auto bytes = settings.data(MyWidgets::key);
    if (!bytes)
        return false;
    auto record = MyWidgets::Stored::decode(*bytes);
    if (!record)
        return false;
    auto board = record->boards.find("widgets");
    // The breathing guide added from the gallery and the note's label typed in the inspector.
    return board != record->boards.end() && board->second.size() > 1 && board->second.back().kind == WidgetKind::Breathe &&
           board->second.front().options && board->second.front().options->label == inspectorLabel;
}

} // namespace

// Writes its own key every 10 ms, as the connector writes its own, and reports once the stored
// widgets hold a breathing guide on the Widgets board.
int readMyWidgetsUntilMarked()
{
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    Settings& settings = Settings::standard();
    std::printf("ready\n");
    // The parent reads this through a pipe, where stdout is block buffered: without the flush it
    // would wait for a line still held here.
    std::fflush(stdout);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int tick = 1; std::chrono::steady_clock::now() < until; ++tick) {
        // Written before the check, so the number reported is the last one stored: seen at tick 7,
        // the key holds 7 and the loop ends.
        settings.set(ticksKey, tick);
        if (marked(settings)) {
            std::printf("seen %d\n", tick);
            std::fflush(stdout);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 1;
}

namespace {

TEST(WidgetStoreProcesses, AnotherProcessSeesTheSavedBoardsAndNeitherWriteIsLost)
{
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    Settings& settings = Settings::standard();
    settings.removePersistentDomain();
    MyWidgets::Stored start;
    WidgetSpot note(WidgetKind::Text, 0.1, 0.1);
    note.w = 224;
    note.h = 144;
    start.boards["widgets"] = {note};
    start.pages = std::map<std::string, Size>{{"widgets", {1440, 900}}};
    settings.setData(MyWidgets::key, start.encode());
    MyWidgets store(settings);

    // The limit of 20 s lies above the reader's own 10 s, so a reader that sees nothing ends by
    // itself with 1.
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_EDITOR_CHILD", "reader"}},
                        .pipeOutput = true,
                        .timeLimit = std::chrono::milliseconds(20000)});
    ASSERT_EQ(child.readLine(), "ready");
    // The child is writing its key by now; the editor saves meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WidgetEditSession session(OverlayTheme::named("midnight"), std::make_shared<WidgetEditState>(), WidgetScreen::Widgets,
                              {&store, [] {}});
    session.add(WidgetKind::Breathe);
    WidgetSpot edited = session.scene().widgets.front();
    edited.options = WidgetOptions{};
    edited.options->label = inspectorLabel;
    // The binding takes a shared pointer, but the session lives on the stack: the empty deleter
    // keeps the pointer from freeing it. Index 0 is the note.
    HomeWidgetEditor::spotBinding(std::shared_ptr<WidgetEditSession>(&session, [](WidgetEditSession*) {}), 0).set(edited);
    auto done = std::chrono::steady_clock::now();
    session.save();
    auto seen = child.readLine();
    auto after = std::chrono::steady_clock::now() - done;
    ASSERT_TRUE(seen && seen->starts_with("seen ")) << (seen ? *seen : "no line");
    EXPECT_LT(after, std::chrono::seconds(2));
    ASSERT_EQ(child.wait(), 0);

    // Read afresh: both processes' writes are in the file.
    EXPECT_TRUE(marked(settings)) << "the child's writes kept the saved widgets";
    auto ticks = settings.value(ticksKey);
    ASSERT_TRUE(ticks);
    // Dropping the five characters of "seen " leaves the tick: "seen 12" gives "12".
    EXPECT_EQ(std::to_string(ticks->get<int>()), seen->substr(5)) << "the save kept the child's key";
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra::testing
