// The board store at its limits (500 tasks, 300 notes, 50 labels), and a stress run that kills a
// saving process with SIGKILL and checks that the file always reads back whole.
#include "board/BoardCalendar.h"
#include "board/BoardFilter.h"
#include "board/BoardJson.h"
#include "board/BoardStore.h"
#include "board/NoteMarkdown.h"
#include "board/TaskParser.h"

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/JsonDocument.h"
#include "platform/VirtualLoop.h"

#include "Instructions.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace ovra {
namespace {

using Stored = BoardRecords::Stored;

// The query in FilterBoard draws on "roadmap" and on the start of "café", so editing this list can
// change how much that benchmark finds. "café" also puts a multi-byte UTF-8 letter into the
// generated text.
const char* words[] = {"call", "review", "the", "design", "notes", "book", "a", "room", "for", "Thursday", "send",
                       "draft", "roadmap", "launch", "renew", "domain", "printer", "before", "café", "Jory"};

// Picks words with repetition and joins them with single spaces; a count of 0 gives an empty
// string. Each word takes one draw from the shared generator, so changing a count anywhere shifts
// all text generated after it.
std::string sentence(std::mt19937& random, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += words[random() % std::size(words)];
    }
    return out;
}

// The seed fixes the random text and due dates, but ids come from BoardRecords::newId, outside the
// seed. Code that needs two boards with matching ids has to copy one, not call this twice.
Stored boardAtTheLimits(unsigned seed = 7)
{
    std::mt19937 random(seed);
    Stored board;
    // Milliseconds since 1970, here Monday 5 January 2026, 09:00 UTC. SectionTasks and
    // QuickAddParse use the same instant as their "now", so the due dates below fall on both sides
    // of it.
    double now = 1767603600000;
    for (int i = 0; i < 50; ++i)
        board.labels.push_back({"label-" + std::to_string(i), sentence(random, 2), double(i), now - i * 1000, false});
    for (int i = 0; i < 500; ++i) {
        BoardRecords::Todo t;
        t.id = BoardRecords::newId();
        t.title = sentence(random, 6);
        if (i % 3 == 0)
            t.notes = sentence(random, 30);
        // Half the tasks get a due date from 5 days before now to 14 days after: the draw modulo
        // 20 gives 0 to 19, less 5. The cast to int comes before the subtraction because the draw
        // is unsigned, and 3 - 5 would otherwise wrap to a huge number.
        if (i % 2 == 0)
            t.due = BoardRecords::date(now + double(int(random() % 20) - 5) * 86'400'000);
        // Every fourth task has a time of day. Those indices are all even, so each of these tasks
        // also got a due date above.
        t.allDay = i % 4 != 0;
        t.important = i % 9 == 0;
        t.done = i % 6 == 0;
        t.order = -double(i);
        // Labels go round in turn, so each of the 50 is on 10 tasks, and on 6 notes further down.
        // "label-3", the one FilterBoard asks for, is on tasks 3, 53, 103 and so on to 453.
        t.labels = {"label-" + std::to_string(i % 50)};
        t.createdAt = now - i * 60000;
        t.updatedAt = t.createdAt + 1000;
        board.tasks.push_back(std::move(t));
    }
    for (int i = 0; i < 300; ++i) {
        BoardRecords::Note n;
        n.id = BoardRecords::newId();
        n.title = sentence(random, 4);
        // A quarter of the notes, 75 of 300, are checklists and have no body; the others have a
        // body and leave items unset. The empty vector has to be assigned before the loop can
        // append through items.
        if (i % 4 == 0) {
            n.items = std::vector<BoardRecords::ChecklistItem>();
            for (int k = 0; k < 8; ++k)
                n.items->emplace_back(sentence(random, 4), k % 3 == 0);
        } else {
            // Covers a heading, a bullet with bold and italic spans, a numbered item and a plain
            // line ending in a link, so the stored text has markup, line breaks and an address in
            // it.
            n.body = "# " + sentence(random, 3) + "\n- **" + sentence(random, 5) + "** and *" + sentence(random, 3) +
                     "*\n1. " + sentence(random, 12) + "\n" + sentence(random, 40) + " https://example.com/page";
        }
        // Needs BoardStore::colors() to hold at least 8 entries, since the index runs from 0 to 7.
        n.color = BoardStore::colors()[size_t(i) % 8];
        // Pinned and archived overlap on purpose of the arithmetic: 30 notes are pinned, 20
        // archived, and the 10 whose index divides by 30 are both.
        n.pinned = i % 10 == 0;
        n.archived = i % 15 == 0;
        n.order = double(i);
        n.labels = {"label-" + std::to_string(i % 50)};
        n.createdAt = now - i * 90000;
        n.updatedAt = n.createdAt + 500;
        board.notes.push_back(std::move(n));
    }
    return board;
}

// The file is written once before the loop, so an iteration covers only reading and decoding.
// Encoding and reading are dereferenced without a check: a failure of either has no fallback here.
void LoadAndDecode(benchmark::State& state)
{
    bench::TemporaryFolder folder("board", folders::temporary());
    std::string path = folder.path() + "/board.json";
    files::writeAtomically(path, *BoardJson::encode(boardAtTheLimits()));
    for (auto _ : bench::counted(state)) {
        auto board = BoardJson::decode(*files::read(path));
        benchmark::DoNotOptimize(board);
    }
    state.counters["bytes"] = double(files::read(path)->size());
}
BENCHMARK(LoadAndDecode)->Unit(benchmark::kMillisecond);

void MergeWithARemoteCopy(benchmark::State& state)
{
    Stored local = boardAtTheLimits();
    // Copied so that both sides hold the same ids; the edits below then make records that differ,
    // records on one side only, and records that are equal.
    Stored remote = local;
    // Changes 100 tasks and makes them newer than the local ones. The notes below go the other
    // way, 43 of them becoming older, so the merge meets differences in both directions.
    for (size_t i = 0; i < remote.tasks.size(); i += 5) {
        remote.tasks[i].title += " (edited elsewhere)";
        remote.tasks[i].updatedAt += 10;
    }
    for (size_t i = 0; i < remote.notes.size(); i += 7)
        remote.notes[i].updatedAt -= 10;
    // Runs after the edits, so 10 of the 100 edited tasks go too. With the 40 added below, the
    // remote has 490 tasks, 450 of them shared with the local board, and 540 distinct ids meet in
    // the merge.
    remote.tasks.erase(remote.tasks.begin(), remote.tasks.begin() + 50);
    for (int i = 0; i < 40; ++i) {
        BoardRecords::Todo t;
        t.id = BoardRecords::newId();
        t.title = "new remotely";
        t.updatedAt = 1767603600000;
        remote.tasks.push_back(std::move(t));
    }
    for (auto _ : bench::counted(state)) {
        auto merged = local.merged(remote);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(MergeWithARemoteCopy)->Unit(benchmark::kMillisecond);

void SortTasks(benchmark::State& state)
{
    auto sort = allTaskSorts()[size_t(state.range(0))];
    auto tasks = boardAtTheLimits().tasks;
    // The sort returns its result and leaves the input alone, so each iteration starts from the
    // same unsorted order.
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(BoardSort::tasks(tasks, sort));
    state.SetLabel(std::string(rawValue(sort)));
}
// DenseRange includes both ends, giving five runs. allTaskSorts() must have at least five entries,
// and a further one is measured only if this range grows with it.
BENCHMARK(SortTasks)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void SortNotes(benchmark::State& state)
{
    auto sort = allNoteSorts()[size_t(state.range(0))];
    auto notes = boardAtTheLimits().notes;
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(BoardSort::notes(notes, sort));
    state.SetLabel(std::string(rawValue(sort)));
}
BENCHMARK(SortNotes)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void SectionTasks(benchmark::State& state)
{
    // Sorted before the loop, so that only the splitting into sections is timed.
    auto tasks = BoardSort::tasks(boardAtTheLimits().tasks, TaskSort::Smart);
    auto now = BoardRecords::date(1767603600000);
    auto today = BoardCalendar::startOfDay(now);
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(BoardSort::sections(tasks, today, now));
}
BENCHMARK(SectionTasks)->Unit(benchmark::kMicrosecond);

void FilterBoard(benchmark::State& state)
{
    Stored board = boardAtTheLimits();
    BoardFilter filter;
    // The first argument turns the query on and the second the label, so the four registered pairs
    // time neither, the query alone, the label alone and both. "caf" stops just before the
    // accented letter of "café".
    filter.query = state.range(0) ? "roadmap caf" : "";
    filter.label = state.range(1) ? std::optional<std::string>("label-3") : std::nullopt;
    for (auto _ : bench::counted(state)) {
        size_t kept = 0;
        for (const auto& t : board.tasks)
            kept += filter.matches(t);
        for (const auto& n : board.notes)
            kept += filter.matches(n);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(FilterBoard)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

void Save(benchmark::State& state)
{
    bench::TemporaryFolder folder("board", folders::temporary());
    std::string path = folder.path() + "/board.json";
    Stored board = boardAtTheLimits();
    // From the second iteration on, the write replaces an existing file, as a save of a board in
    // use does.
    for (auto _ : bench::counted(state))
        files::writeAtomically(path, *BoardJson::encode(board));
}
BENCHMARK(Save)->Unit(benchmark::kMillisecond);

void QuickAddParse(benchmark::State& state)
{
    // Fixes the zone so that phrases such as "tomorrow 3pm" don't depend on the machine's own.
    BoardCalendar::useZone("UTC");
    const char* lines[] = {"Call Jory tomorrow 3pm !", "Plan the party fri", "Pay rent !!!", "Lunch next monday 12:30"};
    auto now = BoardRecords::date(1767603600000);
    size_t i = 0;
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(TaskParser::parse(lines[i++ % 4], now));
}
BENCHMARK(QuickAddParse)->Unit(benchmark::kMicrosecond);

// Bodies at the store's 8,000-character limit that make a reader look far ahead for a closing
// mark at every opening one. The reference is a plain body of the same length, parsed in the same
// run; `ratio` is the multiple of it.
void ParseMarkHeavyBody(benchmark::State& state)
{
    // DenseRange(0, 5) below indexes this array, so a piece added here needs the range widened.
    const char* pieces[] = {"a *", "*a ", "~~a ", "<u>a ", "[a ", "[a](x"};
    const char* piece = pieces[state.range(0)];
    auto body = [](std::string_view unit) {
        std::string out;
        // Adds whole units only, so a body never passes the limit: "a *" fits 2,666 times for
        // 7,998 bytes, "aaa " 2,000 times for exactly 8,000.
        while (out.size() + unit.size() <= BoardStore::maxNoteBody)
            out += unit;
        return out;
    };
    std::string heavy = body(piece), plain = body("aaa ");
    // Takes the middle of 21 timings, so a few runs interrupted by the system don't move it. Both
    // bodies go through it, which keeps the ratio independent of how the benchmark library
    // averages its own loop.
    auto median = [](const std::string& text) {
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(NoteMarkdown::parse(text));
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    double reference = median(plain);
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(NoteMarkdown::parse(heavy));
    double measured = median(heavy);
    state.SetLabel(std::string("\"") + piece + "\" repeated");
    state.counters["ms"] = measured;
    state.counters["plain_ms"] = reference;
    state.counters["ratio"] = measured / reference;
}
BENCHMARK(ParseMarkHeavyBody)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// One line at the store's 8,000-character limit of linked addresses side by side, which the writer
// can't leave bare (each would read on into the next), against a line of plain words of the same
// length, written in the same run; `ratio` is the multiple of it.
void SerializeAdjacentAddresses(benchmark::State& state)
{
    auto line = [](bool linked) {
        NoteMarkdown::Block b;
        std::size_t size = 0;
        // Stops once the size reaches the limit, so the line may pass it by less than one address.
        // The size counts the visible text alone, which makes the linked and the plain line
        // equally long.
        for (int i = 0; size < BoardStore::maxNoteBody; ++i) {
            std::string address = "https://example.org/page" + std::to_string(i) + "/";
            size += address.size();
            b.runs.push_back({address, {}, linked ? std::optional(address) : std::nullopt});
        }
        return std::vector<NoteMarkdown::Block>{b};
    };
    auto heavy = line(true), plain = line(false);
    auto median = [](const std::vector<NoteMarkdown::Block>& blocks) {
        std::vector<double> times;
        for (int i = 0; i < 11; ++i) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(NoteMarkdown::serialize(blocks));
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    double reference = median(plain);
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(NoteMarkdown::serialize(heavy));
    double measured = median(heavy);
    state.counters["ms"] = measured;
    state.counters["plain_ms"] = reference;
    state.counters["ratio"] = measured / reference;
}
BENCHMARK(SerializeAdjacentAddresses)->Unit(benchmark::kMillisecond);

// The saver: edits and saves without pause until it is killed.
[[noreturn]] void runSaver(const char* path)
{
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    BoardStore store(path);
    // Seeded by process id, so successive savers choose different tasks and lengths.
    std::mt19937 random(unsigned(::getpid()));
    for (int i = 0;; ++i) {
        auto todos = store.todos();
        // Adds tasks up to 400 and then only edits, which bounds the file. Notes of 200 to 2,199
        // characters make its length vary.
        if (todos.size() < 400)
            store.addTodo({.title = "task " + std::to_string(i), .notes = std::string(200 + random() % 2000, 'n')});
        else
            store.updateTodo(todos[random() % todos.size()].id, [&](BoardRecords::Todo& t) { t.title = "edit " + std::to_string(i); });
        // Nothing in this loop advances the virtual clock, so the explicit flush is what writes
        // each change out.
        store.flush();
    }
}

// Runs while the program's globals are initialised, before main. A child started with the variable
// set turns into the saver here and never reaches the benchmarks, because runSaver doesn't return;
// the parent just gets false.
const bool saverRole = [] {
    if (const char* path = std::getenv("OVRA_BOARD_SAVER"))
        runSaver(path);
    return false;
}();

void KilledInTheMiddleOfSaves(benchmark::State& state)
{
    // One folder serves all iterations, so each saver opens the file that the last killed one left
    // behind.
    bench::TemporaryFolder folder("board", folders::temporary());
    std::string path = folder.path() + "/board.json";
    std::mt19937 random(11);
    size_t unreadable = 0, kills = 0;
    for (auto _ : state) {
        ChildProcess saver({ChildProcess::selfExecutable(), {}, {{"OVRA_BOARD_SAVER", path}}, false, false, false, std::nullopt});
        // Waits 2 to just under 22 ms, so the kill lands at varying points of the child's start
        // and saves.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        // SIGKILL can't be caught, so no handler or destructor in the child gets to finish a save.
        saver.kill(9);
        // The child must be gone before the file is read, or it could still be changing it.
        saver.wait();
        ++kills;
        auto contents = JsonDocument(path).read();
        // Counts a file that can't be read and one that is there but doesn't decode. A missing
        // file isn't counted, as a child may die before its first save.
        if (contents.state == JsonDocument::State::Unreadable ||
            (contents.state == JsonDocument::State::Present && !BoardJson::decode(contents.text)))
            ++unreadable;
    }
    state.counters["kills"] = double(kills);
    state.counters["unreadable"] = double(unreadable);
    if (unreadable)
        state.SkipWithError("a killed save left a board file that doesn't read back");
    auto board = BoardJson::decode(*files::read(path));
    // -1 marks a final file that doesn't decode, which keeps it apart from a board with 0 tasks.
    state.counters["tasks"] = board ? double(board->tasks.size()) : -1;
}
BENCHMARK(KilledInTheMiddleOfSaves)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ovra
