/*
 * Checks that edits two processes make to one board file both survive, and that a running widget
 * shows the other side's promptly. The other process is either this test program started again in
 * a child role or a Node client that drives the connector; the edits pass between them through the
 * board file. Each test sets the main loop before it makes a store, flushes the starting board,
 * starts watching the disk, and then polls on a ten-millisecond timer that updates the host and
 * looks for the next state.
 */
#include "BoardViewsTesting.h"

#include "board-views/BoardWidgetView.h"
#include "board/BoardJson.h"
#include "platform/ChildProcess.h"
#include "platform/Json.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "board-views/NotesArea.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace ovra::testing {

int runGermanChips();

namespace {

// The connector's side of the board file: its own store on the same file.
int runConnectorEdits()
{
    // The exit code tells the parent how far this got: 2 without a board file, 3 when the task
    // can't be added, 4 when the task to retitle or the label to delete isn't there.
    const char* path = std::getenv("OVRA_BOARD_FILE");
    if (!path)
        return 2;
    // The store finds this loop as the main one, but the loop is never run, so the edits reach the
    // file through the flush at the end and not through a later timer.
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    BoardStore store(path);
    if (!store.addTodo("Book the piano tuner"))
        return 3;
    bool retitled = false, deleted = false;
    for (const auto& t : store.todos())
        if (t.title == "Send the invoice") {
            store.updateTodo(t.id, [](BoardStore::Todo& todo) { todo.title = "Send the final invoice"; });
            retitled = true;
        }
    for (const auto& tag : store.tags())
        if (tag.name == "errands") {
            store.deleteTag(tag.id);
            deleted = true;
        }
    store.flush();
    MainLoop::setMain(nullptr);
    return retitled && deleted ? 0 : 4;
}

// Recolours and renames the note "Plan" while the parent's sheet edits its body.
int runNoteEdits()
{
    const char* path = std::getenv("OVRA_BOARD_FILE");
    if (!path)
        return 2;
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    bool found = false;
    {
        BoardStore store(path);
        for (const auto& n : store.notes())
            if (n.title == "Plan") {
                // The edit touches only colour and title. The body stays as this store read it,
                // which is older than what the parent is typing, so the parent must not lose its
                // text to this write.
                store.updateNote(n.id, [](BoardStore::Note& note) {
                    note.color = "sky";
                    note.title = "Plan B";
                });
                found = true;
            }
        store.flush();
    }
    MainLoop::setMain(nullptr);
    return found ? 0 : 4;
}

} // namespace

int runWriterRole(const std::string& role)
{
    // The strings have to match what the tests put into OVRA_BOARD_VIEWS_CHILD, such as
    // "connector" and "note-edits". An unknown role gives 2, and since the tests expect status 0,
    // a mistyped role fails them.
    if (role == "connector")
        return runConnectorEdits();
    if (role == "note-edits")
        return runNoteEdits();
    if (role == "german-chips")
        return runGermanChips();
    return 2;
}

namespace {

using namespace std::chrono_literals;

TEST(SecondWriter, TheLiveWidgetShowsAnotherProcesssChangesWithinASecond)
{
    std::string folder = makeTestFolder();
    std::string path = folder + "/board.json";
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        BoardStore store(path);
        auto errands = store.addTag("errands");
        ASSERT_TRUE(errands);
        store.addTodo({.title = "Water the plants", .labels = {errands->id}});
        store.addTodo("Send the invoice");
        store.flush();
        store.watchDisk();

        OverlayTheme look = theme("daylight");
        ViewHost host([&] { return BoardWidgetView(look, "tasks", std::nullopt, true, Size{520, 560}, store).body(); },
                      {520, 560});
        host.update();
        // Both texts are seen before the child starts, so that their absence later is a real
        // change and not a widget that never drew them.
        ASSERT_TRUE(hasText(host.accessibilityTree(), "Send the invoice"));
        ASSERT_TRUE(hasText(host.accessibilityTree(), "errands"));

        // The child is this same program, told by its environment which role to play and on which
        // file. Its limit of 30 seconds is longer than the 20 the test waits, so the test's own
        // deadline passes first.
        ChildProcess child({.executable = ChildProcess::selfExecutable(),
                            .environment = {{"OVRA_BOARD_VIEWS_CHILD", "connector"}, {"OVRA_BOARD_FILE", path}},
                            .timeLimit = 30000ms});
        std::optional<int> status;
        std::optional<std::chrono::steady_clock::time_point> wrote;
        std::optional<double> seenAfter;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        Timer poll = loop.every(10ms, [&] {
            auto now = std::chrono::steady_clock::now();
            // The clock starts when the child's end is noticed, not when it wrote. The exit is
            // looked at before the widget, so changes already on show in that same turn count as 0
            // seconds.
            if (!status) {
                status = child.waitFor(0ms);
                if (status)
                    wrote = now;
            }
            host.update();
            auto tree = host.accessibilityTree();
            bool seen = hasText(tree, "Book the piano tuner") && hasText(tree, "Send the final invoice") &&
                        !hasText(tree, "errands");
            if (seen && wrote) {
                seenAfter = std::chrono::duration<double>(now - *wrote).count();
                loop.quit();
            } else if (now > deadline || (wrote && now - *wrote > 3s)) {
                // Gives up after 20 seconds in all or 3 after the child's end, leaving seenAfter
                // empty for the assertion below to report.
                loop.quit();
            }
        });
        loop.run();
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(seenAfter) << "the widget never showed the other process's changes";
        EXPECT_LE(*seenAfter, 1.0);
    }
    MainLoop::setMain(nullptr);
    files::remove(folder);
}

TEST(SecondWriter, AnotherProcesssColourAndTitleAndTheSheetsBodyAllSurvive)
{
    Settings::standard().set(noteSortKey, std::string("recent"));
    std::string folder = makeTestFolder();
    std::string path = folder + "/board.json";
    std::string typed;  // what the sheet's body got after "one"
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        BoardStore store(path);
        store.addNote({.title = "Plan", .body = "one"});
        store.flush();
        store.watchDisk();

        OverlayTheme look = theme("daylight");
        ViewHost host([&] { return BoardWidgetView(look, "notes", std::nullopt, true, Size{460, 700}, store).body(); },
                      {460, 700});
        host.update();
        auto tree = host.accessibilityTree();
        const AccessibilityElement* card = findElement(tree, "Plan");
        ASSERT_TRUE(card);
        Point p{card->frame.midX(), card->frame.midY()};
        for (auto type : {WindowEvent::Type::PointerMove, WindowEvent::Type::PointerDown, WindowEvent::Type::PointerUp})
            host.handle(WindowEvent{type, p, {}, type == WindowEvent::Type::PointerMove ? 0 : 1, 0, {}, 0});

        // Each name says what has been reached: Opening until the sheet can take keys, Typed once
        // the first key is in and the child has started, Written once the child's title has
        // arrived and "two" is typed, Saved once the store holds the full body.
        enum class Step { Opening, Typed, Written, Saved } step = Step::Opening;
        std::unique_ptr<ChildProcess> child;
        std::optional<int> status;
        auto started = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> since, lastKey;
        // Keys go in one character at a time and are also added to typed, so the expected body is
        // known however many fill-in letters were needed: two of them give "one xxtwo".
        auto type = [&](const std::string& text) {
            for (char c : text)
                host.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, std::string(1, c), 0});
            typed += text;
            lastKey = std::chrono::steady_clock::now();
        };
        Timer poll = loop.every(10ms, [&] {
            host.update();
            auto now = std::chrono::steady_clock::now();
            if (now - started > 20s) {
                loop.quit();
                return;
            }
            auto note = store.notes().empty() ? std::optional<BoardStore::Note>() : store.notes().front();
            switch (step) {
            case Step::Opening:
                if (now - started > 600ms) {
                    // The sheet is open with the body focused: type into it, and let the other process write.
                    type(" ");
                    child = std::make_unique<ChildProcess>(ChildProcess::Options{
                        .executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_BOARD_VIEWS_CHILD", "note-edits"}, {"OVRA_BOARD_FILE", path}},
                        .timeLimit = 30000ms});
                    step = Step::Typed;
                }
                break;
            case Step::Typed:
                if (!status)
                    status = child->waitFor(0ms);
                // Both are needed: the child has ended, and its title has come into this store.
                // Only then is "two" typed, so the sheet saves again after the outside change,
                // when writing back a whole old copy of the note would restore the old title.
                if (status && note && note->title == "Plan B") {
                    type("two");
                    step = Step::Written;
                } else if (now - *lastKey > 250ms) {
                    // Still typing, so the body is unsaved when the other process writes, however slow it is.
                    type("x");
                }
                break;
            case Step::Written:
                if (note && note->body == "one" + typed) {
                    step = Step::Saved;
                    since = now;
                }
                break;
            case Step::Saved:
                // Waits another 800 ms without typing, so that a late save that undid something
                // would have landed before the checks.
                if (now - *since > 800ms)
                    loop.quit();
                break;
            }
        });
        loop.run();
        ASSERT_EQ(status, 0);
        EXPECT_EQ(step, Step::Saved);
        store.flush();
    }
    BoardStore reread(path);
    ASSERT_EQ(reread.notes().size(), 1u);
    const BoardStore::Note note = reread.notes().front();
    EXPECT_EQ(note.body, "one" + typed);
    EXPECT_EQ(note.title, "Plan B");
    EXPECT_EQ(note.color, "sky");
    MainLoop::setMain(nullptr);
    Settings::standard().remove(noteSortKey);
    files::remove(folder);
}

// The real connector, `ovra --mcp`, driven one call at a time by the MCP SDK's client under Node
// (tests/peers/mcp-steps.mjs), writing the board file of this run's data folder.
class ConnectorSession {
public:
    static bool available()
    {
        return files::exists(std::string(OVRA_PEERS_DIR) + "/node_modules/@modelcontextprotocol/sdk/package.json");
    }

    explicit ConnectorSession(const std::string& home)
    {
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/mcp-steps.mjs", OVRA_EXECUTABLE};
        options.environment = {{"HOME", home}, {"XDG_CACHE_HOME", home + "/cache"}, {"QT_QPA_PLATFORM", std::nullopt}};
        // Calls go out through the client's input and answers come back through its output, one
        // JSON value a line. The 60 seconds outlast the 40 that runSteps allows.
        options.pipeInput = true;
        options.pipeOutput = true;
        options.timeLimit = std::chrono::milliseconds(60000);
        child_ = std::make_unique<ChildProcess>(options);
        // Only this thread reads; the test's thread only writes calls.
        reader_ = std::thread([this] {
            // readLine can block, so it runs outside the lock. The lock is held only to add the
            // line, which keeps next() from waiting for the client. The loop ends when readLine
            // has no more to give.
            while (auto line = child_->readLine()) {
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(*line));
            }
        });
    }
    // Needed when a failed assertion leaves the test early: destroying a std::thread that hasn't
    // been joined ends the program.
    ~ConnectorSession() { finish(); }

    void call(const std::string& name, const json::Value& arguments)
    {
        child_->write(json::write(json::Value{{"name", name}, {"arguments", arguments}}) + "\n");
    }
    // The next line the client printed, if there is one yet.
    std::optional<json::Value> next()
    {
        // Doesn't wait for a line. One that isn't JSON is noted as a failure but still taken off
        // the queue, or each later turn would meet it again.
        std::lock_guard lock(mutex_);
        if (lines_.empty())
            return std::nullopt;
        json::Value v;
        bool fine = json::parse(lines_.front(), v);
        EXPECT_TRUE(fine) << lines_.front();
        lines_.pop_front();
        return v;
    }
    // Ends the session: the client's exit status.
    int finish()
    {
        // The order matters: closing the input lets the client end, its output then ends too, and
        // the reader leaves its loop and can be joined. Joining first would wait on a client still
        // waiting for calls. The stored status makes a second call, such as the destructor's,
        // return at once.
        if (!status_) {
            child_->closeInput();
            reader_.join();
            status_ = child_->wait();
        }
        return *status_;
    }

private:
    std::unique_ptr<ChildProcess> child_;
    std::thread reader_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::optional<int> status_;
};

std::string resultText(const json::Value& event)
{
    // Joins the text parts of the answer in order. An answer without a result, or whose content
    // isn't a list, gives an empty string, and parts without text are passed over.
    std::string out;
    if (auto r = event.find("result"); r != event.end())
        if (auto c = r->find("content"); c != r->end() && c->is_array())
            for (const auto& part : *c)
                if (part.is_object() && part.contains("text") && part["text"].is_string())
                    out += part["text"].get<std::string>();
    return out;
}

bool isError(const json::Value& event)
{
    auto r = event.find("result");
    return r != event.end() && r->value("isError", false);
}

// The steps of a session: each call, then what the views must show once its answer is in.
struct ConnectorStep {
    // Sent as the name of the tool to call. Functions left unset are skipped: without ready the
    // call goes out at once, and without shown the answer alone ends the step.
    std::string name;
    json::Value arguments;
    std::function<bool()> ready;       // the call waits for it
    std::function<void()> before;      // the views' own edits, racing the call
    std::function<void()> during;      // at each turn until the step is done
    std::function<bool()> shown;
    std::function<void()> afterwards;  // the views' own writes between the connector's
};

// Runs the steps on a real main loop, timing from each answer to the views showing it.
std::vector<double> runSteps(QtMainLoop& loop, ConnectorSession& session, std::vector<ConnectorStep>& steps,
                             std::vector<json::Value>& answers, const std::function<void()>& update)
{
    // Gets one entry for each finished step, in order, so a result shorter than the list of steps
    // tells where the run stopped. With two entries for four steps, the third never finished.
    std::vector<double> seconds;
    size_t step = 0;
    bool started = false, asked = false;
    std::optional<std::chrono::steady_clock::time_point> answered;
    auto deadline = std::chrono::steady_clock::now() + 40s;
    Timer poll = loop.every(10ms, [&] {
        auto now = std::chrono::steady_clock::now();
        update();
        // All the steps share 40 seconds, and the views get 3 after each answer. While a step
        // still waits for ready or for its answer, only the 40 count, since answered is empty
        // then.
        if (now > deadline || (answered && now - *answered > 3s)) {
            loop.quit();
            return;
        }
        // At most one line is taken a turn. Nothing is sent before the client says it is
        // initialized; each "call" line after that answers the one call under way, since the next
        // goes out only when this step is done.
        if (auto line = session.next()) {
            if (!started && (*line)["event"] == "initialized") {
                started = true;
            } else if ((*line)["event"] == "call") {
                answers.push_back(*line);
                answered = now;
            }
        }
        if (!started)
            return;
        if (step == steps.size()) {
            loop.quit();
            return;
        }
        if (!asked) {
            // ready is asked again each turn. before runs in the same turn as the call, right
            // ahead of it, so that the views' edit and the connector's overlap; during and shown
            // start with the next turn.
            if (steps[step].ready && !steps[step].ready())
                return;
            if (steps[step].before)
                steps[step].before();
            session.call(steps[step].name, steps[step].arguments);
            asked = true;
            return;
        }
        if (steps[step].during)
            steps[step].during();
        // What already shows when the answer comes in counts as 0 seconds; until then shown isn't
        // asked. Clearing answered below stops the 3-second limit until the next answer.
        if (answered && (!steps[step].shown || steps[step].shown())) {
            seconds.push_back(std::chrono::duration<double>(now - *answered).count());
            if (steps[step].afterwards)
                steps[step].afterwards();
            ++step;
            asked = false;
            answered.reset();
        }
    });
    loop.run();
    return seconds;
}

TEST(SecondWriter, TheRealConnectorsWritesShowAtOnceAndTheViewsWritesStay)
{
    if (!ConnectorSession::available())
        GTEST_SKIP() << "the MCP SDK isn't installed (scripts/setup installs it)";
    std::string home = makeTestFolder();
    // The session isn't given a board path, so the test uses the one the store itself names, and
    // removes any board left there to start from an empty one.
    std::string path = BoardStore::file();
    files::remove(path);
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        BoardStore store(path);
        auto errands = store.addTag("errands");
        ASSERT_TRUE(errands);
        store.addTodo({.title = "Water the plants", .labels = {errands->id}});
        auto invoice = store.addTodo("Send the invoice");
        ASSERT_TRUE(invoice);
        store.flush();
        store.watchDisk();

        OverlayTheme look = theme("daylight");
        ViewHost host([&] { return BoardWidgetView(look, "tasks", std::nullopt, true, Size{520, 560}, store).body(); },
                      {520, 560});
        host.update();
        ASSERT_TRUE(hasText(host.accessibilityTree(), "errands"));
        auto shows = [&](const std::string& text) { return hasText(host.accessibilityTree(), text); };

        ConnectorSession session(home);
        // After the first answer the widget's store adds a task of its own. The connector's later
        // edits and its final list must build on that file, or the task would be missing from the
        // list, the widget or the file checked at the end.
        std::vector<ConnectorStep> steps = {
            {.name = "add_task",
             .arguments = {{"title", "Book the piano tuner"}},
             .shown = [&] { return shows("Book the piano tuner"); },
             // The widget's own write, saved while the connector works.
             .afterwards =
                 [&] {
                     store.addTodo("Call Jory");
                     store.flush();
                 }},
            {.name = "update_task",
             .arguments = {{"id", invoice->id}, {"title", "Send the final invoice"}},
             .shown = [&] { return shows("Send the final invoice") && !shows("Send the invoice"); }},
            {.name = "update_label",
             .arguments = {{"name", "errands"}, {"delete", true}},
             .shown = [&] { return !shows("errands"); }},
            {.name = "list_tasks", .arguments = json::Value::object()},
        };
        std::vector<json::Value> answers;
        auto seconds = runSteps(loop, session, steps, answers, [&] { host.update(); });
        EXPECT_EQ(session.finish(), 0);
        ASSERT_EQ(seconds.size(), steps.size()) << "the views didn't follow step " << seconds.size() + 1;
        // The last step only lists and has nothing to show, so it isn't timed. Writing the bound
        // as i + 1 keeps it right for an empty list, where size() - 1 would wrap around.
        for (size_t i = 0; i + 1 < seconds.size(); ++i)
            EXPECT_LE(seconds[i], 1.0) << steps[i].name;
        ASSERT_EQ(answers.size(), steps.size());
        for (const auto& a : answers)
            EXPECT_FALSE(isError(a)) << resultText(a);
        // The connector read the widget's write, and the widget kept the connector's.
        std::string listed = resultText(answers.back());
        for (const char* title : {"Water the plants", "Send the final invoice", "Book the piano tuner", "Call Jory"})
            EXPECT_NE(listed.find(title), std::string::npos) << title << " in " << listed;
        EXPECT_TRUE(shows("Call Jory"));
        store.flush();
    }
    MainLoop::setMain(nullptr);
    auto stored = BoardJson::decode(files::read(path).value_or(""));
    ASSERT_TRUE(stored);
    std::vector<std::string> titles;
    // Deleted tasks can stay in the file with a mark, so they are left out. The titles are sorted
    // because their order isn't what is tested.
    for (const auto& t : stored->tasks)
        if (!t.deleted)
            titles.push_back(t.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Book the piano tuner", "Call Jory", "Send the final invoice",
                                                "Water the plants"}));
    for (const auto& tag : stored->labels)
        EXPECT_TRUE(tag.name != "errands" || tag.deleted) << "the label is gone";
    files::remove(path);
    files::remove(home);
}

// The sheet edits a note's body while the real connector recolours and renames the note: the
// sheet saves only what it changed, so all three survive, in the file and in what the connector reads.
TEST(SecondWriter, TheRealConnectorsColourAndTitleAndTheSheetsBodyAllSurvive)
{
    if (!ConnectorSession::available())
        GTEST_SKIP() << "the MCP SDK isn't installed (scripts/setup installs it)";
    Settings::standard().set(noteSortKey, std::string("recent"));
    std::string home = makeTestFolder();
    std::string path = BoardStore::file();
    files::remove(path);
    std::string body; // what the sheet's body became
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        BoardStore store(path);
        auto plan = store.addNote({.title = "Plan", .body = "one"});
        ASSERT_TRUE(plan);
        store.flush();
        store.watchDisk();

        OverlayTheme look = theme("daylight");
        ViewHost host([&] { return BoardWidgetView(look, "notes", std::nullopt, true, Size{460, 700}, store).body(); },
                      {460, 700});
        host.update();
        auto tree = host.accessibilityTree();
        const AccessibilityElement* card = findElement(tree, "Plan");
        ASSERT_TRUE(card);
        Point p{card->frame.midX(), card->frame.midY()};
        for (auto type : {WindowEvent::Type::PointerMove, WindowEvent::Type::PointerDown, WindowEvent::Type::PointerUp})
            host.handle(WindowEvent{type, p, {}, type == WindowEvent::Type::PointerMove ? 0 : 1, 0, {}, 0});
        // The sheet grows open with the body focused.
        Timer opened = loop.after(600ms, [&] { loop.quit(); });
        // Updates go on during the 600 ms so that the sheet can open. This timer is then dropped,
        // because runSteps updates the host itself.
        Timer frames = loop.every(10ms, [&] { host.update(); });
        loop.run();
        frames = {};

        // Returns a copy, or a blank note while the board is empty, so that the conditions below
        // are false instead of reading the front of an empty list.
        auto note = [&] { return store.notes().empty() ? BoardStore::Note{} : store.notes().front(); };
        std::string typed; // after "one"
        std::chrono::steady_clock::time_point lastKey;
        auto type = [&](const std::string& text) {
            for (char c : text)
                host.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, std::string(1, c), 0});
            typed += text;
            lastKey = std::chrono::steady_clock::now();
        };
        ConnectorSession session(home);
        // The space typed just before the call starts the sheet's edit, and an x after each pause
        // of 250 ms keeps it going until the new title and colour have arrived; "two" comes after
        // them. With one x the body ends as "one xtwo". The listing flushes the store first, since
        // the connector reads the file.
        std::vector<ConnectorStep> steps = {
            {.name = "update_note",
             .arguments = {{"id", plan->id}, {"color", "sky"}, {"title", "Plan B"}},
             .before = [&] { type(" "); },
             // Still typing, so the body is unsaved when the connector writes, however slow it is.
             .during =
                 [&] {
                     if (std::chrono::steady_clock::now() - lastKey > 250ms)
                         type("x");
                 },
             .shown = [&] { return note().title == "Plan B" && note().color == "sky"; },
             .afterwards = [&] { type("two"); }},
            // Once the sheet has saved after its pause.
            {.name = "list_notes",
             .arguments = json::Value::object(),
             .ready = [&] { return note().body == "one" + typed; },
             .before = [&] { store.flush(); }},
        };
        std::vector<json::Value> answers;
        auto seconds = runSteps(loop, session, steps, answers, [&] { host.update(); });
        EXPECT_EQ(session.finish(), 0);
        ASSERT_EQ(seconds.size(), steps.size()) << "title " << note().title << ", colour " << note().color << ", body "
                                                 << note().body;
        ASSERT_EQ(answers.size(), steps.size());
        for (const auto& a : answers)
            EXPECT_FALSE(isError(a)) << resultText(a);
        std::string listed = resultText(answers.back());
        for (const std::string& part : std::vector<std::string>{"\"Plan B\"", "\"sky\"", "\"one" + typed + "\""})
            EXPECT_NE(listed.find(part), std::string::npos) << part << " in " << listed;
        body = "one" + typed;
        store.flush();
    }
    MainLoop::setMain(nullptr);
    auto stored = BoardJson::decode(files::read(path).value_or(""));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->notes.size(), 1u);
    EXPECT_EQ(stored->notes.front().body, body);
    EXPECT_EQ(stored->notes.front().title, "Plan B");
    EXPECT_EQ(stored->notes.front().color, "sky");
    Settings::standard().remove(noteSortKey);
    files::remove(path);
    files::remove(home);
}

// The sheet's edit of the body reaches the store, and within the half second before the store saves
// it the real connector retitles the note: both changes are kept, in the views and in the file.
TEST(SecondWriter, TheSheetsBodyAndTheConnectorsTitleInTheSameSecondAreBothKept)
{
    if (!ConnectorSession::available())
        GTEST_SKIP() << "the MCP SDK isn't installed (scripts/setup installs it)";
    Settings::standard().set(noteSortKey, std::string("recent"));
    std::string home = makeTestFolder();
    std::string path = BoardStore::file();
    files::remove(path);
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        BoardStore store(path);
        auto plan = store.addNote({.title = "Plan", .body = "one"});
        ASSERT_TRUE(plan);
        store.flush();
        store.watchDisk();

        OverlayTheme look = theme("daylight");
        ViewHost host([&] { return BoardWidgetView(look, "notes", std::nullopt, true, Size{460, 700}, store).body(); },
                      {460, 700});
        host.update();
        auto tree = host.accessibilityTree();
        const AccessibilityElement* card = findElement(tree, "Plan");
        ASSERT_TRUE(card);
        Point p{card->frame.midX(), card->frame.midY()};
        for (auto type : {WindowEvent::Type::PointerMove, WindowEvent::Type::PointerDown, WindowEvent::Type::PointerUp})
            host.handle(WindowEvent{type, p, {}, type == WindowEvent::Type::PointerMove ? 0 : 1, 0, {}, 0});
        Timer opened = loop.after(600ms, [&] { loop.quit(); });
        Timer frames = loop.every(10ms, [&] { host.update(); });
        loop.run();
        frames = {};

        auto note = [&] { return store.notes().empty() ? BoardStore::Note{} : store.notes().front(); };
        ConnectorSession session(home);
        // The first listing makes sure that the connector is up, so its start-up doesn't use up
        // the short time in which the retitling has to arrive. The second step goes out in the
        // turn where the store is first seen with "one two".
        std::vector<ConnectorStep> steps = {
            // Once the connector is up, the sheet's edit.
            {.name = "list_notes",
             .arguments = json::Value::object(),
             .afterwards =
                 [&] {
                     for (char c : std::string(" two"))
                         host.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, std::string(1, c), 0});
                 }},
            // Sent as soon as the sheet has committed its body, while the store's save is still to come.
            {.name = "update_note",
             .arguments = {{"id", plan->id}, {"title", "Plan B"}},
             .ready = [&] { return note().body == "one two"; },
             // Written, not only taken by the save queue: the connector reads the file next.
             .shown =
                 [&] {
                     // The store in memory must have both changes, no save may be waiting, and the
                     // file itself must hold the full body. Without the last two, the final
                     // listing could read the file before the merged note is in it.
                     return note().title == "Plan B" && note().body == "one two" && !store.savePending() &&
                            files::read(path).value_or("").find("\"one two\"") != std::string::npos;
                 }},
            {.name = "list_notes", .arguments = json::Value::object()},
        };
        std::vector<json::Value> answers;
        auto seconds = runSteps(loop, session, steps, answers, [&] { host.update(); });
        EXPECT_EQ(session.finish(), 0);
        ASSERT_EQ(seconds.size(), steps.size()) << "title " << note().title << ", body " << note().body;
        ASSERT_EQ(answers.size(), steps.size());
        for (const auto& a : answers)
            EXPECT_FALSE(isError(a)) << resultText(a);
        std::string listed = resultText(answers.back());
        for (const char* part : {"\"Plan B\"", "\"one two\""})
            EXPECT_NE(listed.find(part), std::string::npos) << part << " in " << listed;
        store.flush();
    }
    MainLoop::setMain(nullptr);
    auto stored = BoardJson::decode(files::read(path).value_or(""));
    ASSERT_TRUE(stored);
    // A merge that kept the two sides as separate notes would leave two here, so the count is
    // checked before the contents.
    ASSERT_EQ(stored->notes.size(), 1u);
    EXPECT_EQ(stored->notes.front().title, "Plan B");
    EXPECT_EQ(stored->notes.front().body, "one two");
    Settings::standard().remove(noteSortKey);
    files::remove(path);
    files::remove(home);
}

} // namespace
} // namespace ovra::testing
