#include "board/NoteMarkdown.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using NoteMarkdown::Block;
using NoteMarkdown::Kind;
using NoteMarkdown::Style;
using MdRun = NoteMarkdown::Run;
using NoteMarkdown::cardGroups;
using NoteMarkdown::isOpenable;
using NoteMarkdown::merged;
using NoteMarkdown::parse;
using NoteMarkdown::plain;
using NoteMarkdown::serialize;

std::string lines(std::initializer_list<const char*> parts)
{
    std::string out;
    bool first = true;
    for (const char* p : parts) {
        if (!first)
            out += '\n';
        first = false;
        out += p;
    }
    return out;
}

const std::string fixture = lines({
    "# Plan",
    "## For **Friday**",
    "Some **bold**, *italic*, ~~struck~~ and <u>underlined</u> words",
    "***both*** and **bold with** ***italic*** **inside**",
    "- another",
    "1. first",
    "2. second",
    "",
    "2 * 3 * 4 and a\\b and 5\\*6",
    "\\# not a heading",
    "\\- not a bullet",
    "1\\. not a list",
    "a \\[bracket\\] and \\<u>, 3 < 4",
    "- read [the docs](https://example.com/docs)",
    "see https://example.com/page, then call",
});

TEST(NoteMarkdown, TheFixtureComesBackUnchanged)
{
    EXPECT_EQ(serialize(parse(fixture)), fixture);
}

TEST(NoteMarkdown, FixtureReadings)
{
    auto blocks = parse(fixture);
    ASSERT_EQ(blocks.size(), 15u);
    const Kind kinds[] = {Kind::H1, Kind::H2, Kind::Text, Kind::Text, Kind::Bullet, Kind::Number, Kind::Number,
                          Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Bullet,
                          Kind::Text};
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].kind, kinds[i]) << i;

    std::vector<int> styles;
    for (const auto& run : blocks[2].runs)
        styles.push_back(run.style.rawValue);
    EXPECT_EQ(styles, (std::vector<int>{0, Style::bold, 0, Style::italic, 0, Style::strikethrough, 0, Style::underline, 0}));
    EXPECT_EQ(blocks[3].text(), "both and bold with italic inside");
    EXPECT_EQ(blocks[8].text(), "2 * 3 * 4 and a\\b and 5*6");
    EXPECT_EQ(blocks[9].text(), "# not a heading");
    EXPECT_EQ(blocks[10].text(), "- not a bullet");
    EXPECT_EQ(blocks[11].text(), "1. not a list");
    EXPECT_EQ(blocks[12].text(), "a [bracket] and <u>, 3 < 4");
    ASSERT_EQ(blocks[13].runs.size(), 2u);
    EXPECT_EQ(blocks[13].runs[1], (MdRun{"the docs", {}, "https://example.com/docs"}));
    ASSERT_EQ(blocks[14].runs.size(), 3u);
    EXPECT_EQ(blocks[14].runs[1], (MdRun{"https://example.com/page", {}, "https://example.com/page"}));
    EXPECT_EQ(blocks[14].runs[2].text, ", then call");
}

TEST(NoteMarkdown, NestedMarksSettleAfterOneSave)
{
    auto blocks = parse("**bold with *italic* inside**");
    ASSERT_EQ(blocks[0].runs.size(), 3u);
    EXPECT_EQ(blocks[0].runs[0], (MdRun{"bold with ", {Style::bold}, std::nullopt}));
    EXPECT_EQ(blocks[0].runs[1], (MdRun{"italic", {Style::bold | Style::italic}, std::nullopt}));
    EXPECT_EQ(blocks[0].runs[2], (MdRun{" inside", {Style::bold}, std::nullopt}));
    std::string written = serialize(blocks);
    EXPECT_EQ(written, "**bold with** ***italic*** **inside**");
    EXPECT_EQ(serialize(parse(written)), written);
}

TEST(NoteMarkdown, EditorLinesAreWrittenSoThatTheyReadBack)
{
    std::vector<Block> blocks{
        {Kind::Number, {{" spaced ", {Style::bold}, std::nullopt}}},
        {Kind::Number, {{"*star", {}, std::nullopt}}},
        {Kind::Text, {{"- dash", {}, std::nullopt}, {"x", {Style::italic | Style::underline}, "https://example.com"}}},
    };
    std::string written = serialize(blocks);
    EXPECT_EQ(written, "1.  **spaced** \n2. \\*star\n\\- dash[*<u>x</u>*](https://example.com)");
    auto back = parse(written);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].kind, blocks[i].kind);
        EXPECT_EQ(back[i].text(), blocks[i].text());
    }
    EXPECT_EQ(back[2].runs.back(), blocks[2].runs.back());
}

TEST(NoteMarkdown, PlainSentencesStayAsTyped)
{
    const std::string body = "Back up C:\\Users\\me (the whole drive) at 50% before Friday!\nThen (maybe) call.";
    auto blocks = parse(body);
    for (const auto& b : blocks)
        EXPECT_EQ(b.runs.size(), 1u);
    EXPECT_EQ(plain(body), body);
    EXPECT_EQ(serialize(blocks), body);
}

TEST(NoteMarkdown, Plain)
{
    EXPECT_EQ(plain("# Plan\n- **Buy** [milk](https://example.com)\n3. *later*"), "Plan\nBuy milk\nlater");
}

TEST(NoteMarkdown, Numbering)
{
    EXPECT_EQ(serialize(parse("5. a\n9. b")), "1. a\n2. b");
    EXPECT_EQ(serialize(parse("5. a\n\n9. b")), "1. a\n\n1. b");
    EXPECT_EQ(parse("12345. x")[0].kind, Kind::Text);
    EXPECT_EQ(serialize(parse("12345. x")), "12345. x");
    EXPECT_EQ(parse("1234. x")[0].kind, Kind::Number);
    EXPECT_EQ(parse("1.x")[0].kind, Kind::Text);
}

TEST(NoteMarkdown, TextThatFormsNoMarkStaysText)
{
    const char* cases[] = {"<u>open", "<u></u>", "**open", "* not italic*", "[a]()", "[](b)", "[a](b c)",
                           "http://a.b", "xhttps://example.com/x"};
    for (const char* line : cases) {
        auto blocks = parse(line);
        ASSERT_EQ(blocks[0].runs.size(), 1u) << line;
        EXPECT_EQ(blocks[0].runs[0].style.rawValue, 0) << line;
        EXPECT_FALSE(blocks[0].runs[0].link) << line;
        EXPECT_EQ(blocks[0].text(), line);
    }
}

TEST(NoteMarkdown, LinksAndBareAddresses)
{
    auto runs = parse("[a](b)c)")[0].runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].link, "b");
    EXPECT_EQ(runs[1].text, "c)");

    for (const char* end : {".", ",", ";", ":", "!", "?"}) {
        auto blocks = parse(std::string("go to https://example.com") + end);
        ASSERT_EQ(blocks[0].runs.size(), 3u) << end;
        EXPECT_EQ(blocks[0].runs[1].link, "https://example.com") << end;
        EXPECT_EQ(blocks[0].runs[2].text, end);
    }
    // The target is kept as written, whatever its scheme.
    EXPECT_EQ(parse("[x](file:///etc/passwd)")[0].runs[0].link, "file:///etc/passwd");
}

TEST(NoteMarkdown, OnlyWebAndMailLinksOpen)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com", true}, {"HTTP://example.com", true}, {"mailto:a@example.com", true},
        {"file:///etc/passwd", false}, {"ovra://pair?code=1", false}, {"javascript:alert(1)", false},
        {"https:", false}, {"/tmp/x", false}, {"", false},
    };
    for (const auto& [target, openable] : cases)
        EXPECT_EQ(isOpenable(target), openable) << target;
}

TEST(NoteMarkdown, EmptyBodiesAndFinalLineBreaks)
{
    auto empty = parse("");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind, Kind::Text);
    EXPECT_EQ(serialize(empty), "");
    EXPECT_EQ(parse("a\n").size(), 2u);
    EXPECT_EQ(serialize(parse("a\n")), "a\n");
}

TEST(NoteMarkdown, MergedJoinsEqualNeighbours)
{
    std::vector<MdRun> runs{{"a", {}, std::nullopt}, {"", {Style::bold}, std::nullopt}, {"b", {}, std::nullopt},
                          {"c", {}, "x"}, {"d", {}, "x"}, {"e", {Style::bold}, "x"}};
    EXPECT_EQ(merged(runs), (std::vector<MdRun>{{"ab", {}, std::nullopt}, {"cd", {}, "x"}, {"e", {Style::bold}, "x"}}));
}

TEST(NoteMarkdown, CardGroups)
{
    auto groups = cardGroups("intro\nmore\n- one\n- two\n1. a\nend", 8);
    ASSERT_EQ(groups.size(), 5u);
    std::vector<std::optional<std::string>> markers;
    for (const auto& g : groups)
        markers.push_back(g.marker);
    EXPECT_EQ(markers, (std::vector<std::optional<std::string>>{std::nullopt, "•", "•", "1.", std::nullopt}));
    EXPECT_EQ(groups[0].blocks.size(), 2u);
    EXPECT_EQ(groups[0].lines, 8);
    EXPECT_EQ(groups[1].lines, 6);

    EXPECT_TRUE(cardGroups("a", 0).empty());
    EXPECT_TRUE(cardGroups("\n  \n", 8).empty());
    auto trimmed = cardGroups("\n\nonly\n\n", 8);
    ASSERT_EQ(trimmed.size(), 1u);
    EXPECT_EQ(trimmed[0].blocks.size(), 1u);

    // A 100-character line costs 4 lines; the group that spends the rest still shows.
    std::string longLine(100, 'x');
    auto spent = cardGroups("- " + longLine + "\n- " + longLine + "\n- third", 5);
    ASSERT_EQ(spent.size(), 2u);
    EXPECT_EQ(spent[1].lines, 1);
    EXPECT_EQ(cardGroups("- " + longLine + "\n- " + longLine + "\n- third", 5), spent);
}

} // namespace
} // namespace ovra
