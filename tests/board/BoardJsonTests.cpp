/*
 * Checks how board text is read and written: decode turns JSON into a board of tasks, notes and
 * labels, and encode turns a board back into JSON. Reading has two levels of strictness: a bad
 * document gives no board, while a bad record is left out and its neighbours stay. Later tests
 * build boards in memory, encode them and decode the result, so both directions must agree on
 * defaults, absent fields and number formats.
 */
#include "board/BoardJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace ovra {
namespace {

using json = nlohmann::json;

TEST(BoardJson, DocumentsThatReadAsAWholeOrNot)
{
    struct Case {
        const char* text;
        bool readable;
        size_t tasks;
    };
    // A wrong type anywhere inside a known field drops the whole record: in the first mixed row
    // only "a" and "c" survive, since a missing or null id, a text for done and a bare 7 each lose
    // their entry. Unknown fields are ignored whatever they hold. When a key is repeated the null
    // id that comes last decides, so that task goes too.
    const Case cases[] = {
        {"{}", true, 0},
        {R"({"tasks":null,"notes":null,"labels":null})", true, 0},
        {R"({"tasks":5})", false, 0},
        {R"({"labels":{}})", false, 0},
        {"[]", false, 0},
        {"not json", false, 0},
        {R"({"tasks":[{"id":"a"},{"title":"no id"},{"id":null},{"id":"b","done":"yes"},{"id":"c"},7]})", true, 2},
        {R"({"tasks":[{"id":"a","labels":["x",3]},{"id":"b","labels":"x"},{"id":"c","due":"soon"}]})", true, 0},
        {R"({"extra":{"tasks":5},"more":[[1]],"tasks":[{"id":"a","x":{"deep":[1,{"id":2}]}}]})", true, 1},
        {R"({"tasks":[{"id":"a","title":{"t":1}},{"id":"b","labels":[null]},[{"id":"c"}],{"id":"d"}]})", true, 1},
        {R"({"tasks":[{"id":"a","id":null}]})", true, 0},
        {R"({"tasks":[{"id":"a"}]} trailing)", false, 0},
        {"5", false, 0},
        {"", false, 0},
        {"{\"tasks\":[{\"id\":\"bad \xff utf-8\"}]}", false, 0},
    };
    for (const auto& c : cases) {
        auto board = BoardJson::decode(c.text);
        EXPECT_EQ(board.has_value(), c.readable) << c.text;
        if (board) {
            EXPECT_EQ(board->tasks.size(), c.tasks) << c.text;
        }
    }
}

TEST(BoardJson, MissingFieldsTakeTheirDefaults)
{
    auto board = BoardJson::decode(R"({"tasks":[{"id":"t"}],"notes":[{"id":"n","title":"Old","updatedAt":4}],
        "labels":[{"id":"l"}]})");
    ASSERT_TRUE(board);
    // Comparing whole records covers the fields not named here; allDay is then checked by itself,
    // because the comparison would hold for either default.
    BoardRecords::Todo expected;
    expected.id = "t";
    EXPECT_EQ(board->tasks.at(0), expected);
    EXPECT_TRUE(board->tasks[0].allDay);
    const auto& note = board->notes.at(0);
    EXPECT_EQ(note.title, "Old");
    EXPECT_EQ(note.color, "default");
    // No items and an empty list are different states: this one marks a note without a checklist.
    EXPECT_FALSE(note.items.has_value());
    EXPECT_TRUE(note.labels.empty());
    EXPECT_EQ(note.body, "");
    EXPECT_EQ(note.updatedAt, 4);
    EXPECT_EQ(board->labels.at(0).name, "");
}

TEST(BoardJson, ChecklistItemsReadAsOneList)
{
    // One bad item drops its whole note, so "b" and "c" go. An item without fields is fine, and an
    // empty list is kept as a list, which leaves "a" and "d".
    const char* text = R"({"notes":[{"id":"a","items":[{}]},{"id":"b","items":[{"text":"x","done":"no"}]},
        {"id":"c","items":[5]},{"id":"d","items":[]}]})";
    auto first = BoardJson::decode(text);
    auto second = BoardJson::decode(text);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->notes.size(), 2u);
    EXPECT_EQ(first->notes[0].id, "a");
    const auto& item = first->notes[0].items->at(0);
    EXPECT_EQ(item.id.size(), 36u);
    EXPECT_EQ(item.id, [&] {
        std::string lower = item.id;
        for (auto& ch : lower)
            ch = char(std::tolower(ch));
        return lower;
    }());
    EXPECT_EQ(item.text, "");
    EXPECT_FALSE(item.done);
    // An item without an id gets a new one at each read, so two reads of the same text differ
    // there.
    EXPECT_NE(item.id, second->notes[0].items->at(0).id);
    EXPECT_EQ(first->notes[1].id, "d");
    EXPECT_TRUE(first->notes[1].items.has_value());
}

TEST(BoardJson, WritesEveryFieldAndLeavesOutAbsentOptionals)
{
    BoardRecords::Stored empty;
    EXPECT_EQ(json::parse(*BoardJson::encode(empty)), json::parse(R"({"tasks":[],"notes":[],"labels":[]})"));

    BoardRecords::Stored board;
    BoardRecords::Todo t;
    t.id = "t";
    t.due = BoardRecords::date(1767603600000);
    board.tasks.push_back(t);
    BoardRecords::Todo undated;
    undated.id = "u";
    board.tasks.push_back(undated);
    BoardRecords::Note n;
    n.id = "n";
    board.notes.push_back(n);
    auto written = json::parse(*BoardJson::encode(board));
    EXPECT_EQ(written["tasks"][0]["due"].get<double>(), 1767603600000.0);
    EXPECT_FALSE(written["tasks"][1].contains("due"));
    EXPECT_FALSE(written["tasks"][1].contains("notes"));
    EXPECT_FALSE(written["tasks"][1].contains("doneAt"));
    EXPECT_FALSE(written["notes"][0].contains("items"));
    // The exact set also catches a field added by mistake, or notes and doneAt written without a
    // value.
    std::set<std::string> keys;
    for (auto& [key, value] : written["tasks"][0].items())
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"id", "title", "due", "allDay", "important", "done", "order", "labels",
                                           "createdAt", "updatedAt", "deleted"}));
    auto back = BoardJson::decode(*BoardJson::encode(board));
    EXPECT_EQ(*back, board);
    EXPECT_EQ(*BoardJson::encode(*back), *BoardJson::encode(board));
}

TEST(BoardJson, NonFiniteNumbersWriteNothing)
{
    BoardRecords::Stored board;
    board.tasks.push_back(BoardRecords::Todo{});
    // JSON has no number for infinity, so one such value makes encode return nothing for the whole
    // board.
    board.tasks[0].order = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(BoardJson::encode(board));
}

TEST(BoardJson, TextsComeOutInCanonicalForm)
{
    // "é" written decomposed in the file equals the composed one typed in memory.
    auto board = BoardJson::decode("{\"labels\":[{\"id\":\"l\",\"name\":\"Cafe\xcc\x81\"}]}");
    ASSERT_TRUE(board);
    // The plain e followed by cc 81 becomes c3 a9, so six bytes shrink to five.
    EXPECT_EQ(board->labels[0].name, "Caf\xc3\xa9");
}

TEST(BoardJson, OutsideCopiesAreCapped)
{
    json doc = {{"tasks", json::array()}};
    // Ten tasks over the cap are cut without refusing the document, and the first one stays.
    for (int i = 0; i < int(BoardJson::caps().maxTasks) + 10; ++i)
        doc["tasks"].push_back({{"id", std::to_string(i)}});
    auto board = BoardJson::decode(doc.dump());
    ASSERT_TRUE(board);
    EXPECT_EQ(board->tasks.size(), BoardJson::caps().maxTasks);
    EXPECT_EQ(board->tasks.front().id, "0");
}

} // namespace
} // namespace ovra
