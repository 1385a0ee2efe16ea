/*
 * Checks how note bodies turn into blocks of styled runs and back. Most tests go round a loop:
 * parse a body or build blocks by hand, serialize them, parse the result, and compare it with
 * canon, the form that blocks have once they have been written and read. Fixed cases pin single
 * rules for marks, links, numbering and card layout. Near the end, a seeded generator feeds random
 * editor blocks and stored bodies through the same loop, so a change to the reader, the writer or
 * canon has to keep all three in step.
 */
#include "board/NoteMarkdown.h"

#include "board/BoardStore.h"
#include "board/BoardText.h"
#include "capture/checks/NoteTextChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace ovra {
namespace {

using NoteMarkdown::Block;
using NoteMarkdown::Kind;
using NoteMarkdown::Style;
using MdRun = NoteMarkdown::Run;
using NoteMarkdown::canon;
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

// What the self-test's rows leave out of their full-format body: every line's kind, the escaped
// bullet, and a bare address that is its own link.
TEST(NoteMarkdown, FullFormatBodyReadings)
{
    auto blocks = parse(NoteTextChecks::fullFormatBody());
    // Has to stop the test on a mismatch: the loop below indexes kinds by block, and later lines
    // use fixed indexes.
    ASSERT_EQ(blocks.size(), 15u);
    const Kind kinds[] = {Kind::H1, Kind::H2, Kind::Text, Kind::Text, Kind::Bullet, Kind::Bullet, Kind::Number,
                          Kind::Number, Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Text,
                          Kind::Text};
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].kind, kinds[i]) << i;
    EXPECT_EQ(blocks[12].text(), "- not a bullet");
    // A line without text is a block with no runs, not one with an empty run.
    EXPECT_TRUE(blocks[8].runs.empty());
    ASSERT_EQ(blocks[9].runs.size(), 3u);
    // A bare address links to its own text and gains no style from being a link.
    EXPECT_EQ(blocks[9].runs[1].link, blocks[9].runs[1].text);
    EXPECT_EQ(blocks[9].runs[1].style, Style{});
}

TEST(NoteMarkdown, NestedMarksSettleAfterOneSave)
{
    // Styles add up while marks are open: "italic" sits inside both pairs, so its run carries bold
    // and italic, and closing the inner star leaves bold for " inside".
    auto blocks = parse("**bold with *italic* inside**");
    ASSERT_EQ(blocks[0].runs.size(), 3u);
    EXPECT_EQ(blocks[0].runs[0], (MdRun{"bold with ", {Style::bold}, std::nullopt}));
    EXPECT_EQ(blocks[0].runs[1], (MdRun{"italic", {Style::bold | Style::italic}, std::nullopt}));
    EXPECT_EQ(blocks[0].runs[2], (MdRun{" inside", {Style::bold}, std::nullopt}));
    std::string written = serialize(blocks);
    EXPECT_EQ(written, "**bold with *italic* inside**");
    EXPECT_EQ(serialize(parse(written)), written);
}

// The written form of these lines is the self-test's; here, what they read back as.
TEST(NoteMarkdown, EditorLinesReadBackWithTheirKindsStylesAndLinks)
{
    // Each line holds a trap for the writer: spaces just inside bold, a star that could open
    // italic, and a dash that would turn a text line into a bullet.
    std::vector<Block> blocks{
        {Kind::Number, {{" spaced ", {Style::bold}, std::nullopt}}},
        {Kind::Number, {{"*star", {}, std::nullopt}}},
        {Kind::Text, {{"- dash", {}, std::nullopt}, {"x", {Style::italic | Style::underline}, "https://example.com"}}},
    };
    std::string written = serialize(blocks);
    auto back = parse(written);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].kind, blocks[i].kind);
        // Only the text is compared here, since the spaces around "spaced" read back as plain runs
        // of their own, so the runs differ from those held.
        EXPECT_EQ(back[i].text(), blocks[i].text());
    }
    EXPECT_EQ(back[2].runs.back(), blocks[2].runs.back());
}

TEST(NoteMarkdown, PlainSentencesStayAsTyped)
{
    // Backslashes before letters, brackets without a link and a lone percent sign form no markup.
    // They must survive both ways, with no backslash eaten by the reader or added by the writer.
    const std::string body = "Back up C:\\Users\\me (the whole drive) at 50% before Friday!\nThen (maybe) call.";
    auto blocks = parse(body);
    for (const auto& b : blocks)
        EXPECT_EQ(b.runs.size(), 1u);
    EXPECT_EQ(plain(body), body);
    EXPECT_EQ(serialize(blocks), body);
}

TEST(NoteMarkdown, Plain)
{
    // Line prefixes and marks go, and a link leaves only its label, so the address is not part of
    // the plain text.
    EXPECT_EQ(plain("# Plan\n- **Buy** [milk](https://example.com)\n3. *later*"), "Plan\nBuy milk\nlater");
}

TEST(NoteMarkdown, Numbering)
{
    // The typed numbers are not kept: a list is counted from 1 when written, so 5 and 9 become 1
    // and 2.
    EXPECT_EQ(serialize(parse("5. a\n9. b")), "1. a\n2. b");
    // An empty line between them ends the list, so the count starts over.
    EXPECT_EQ(serialize(parse("5. a\n\n9. b")), "1. a\n\n1. b");
    // Four digits can still start a numbered line, five can't. The longer one stays text and is
    // written back without an escape.
    EXPECT_EQ(parse("12345. x")[0].kind, Kind::Text);
    EXPECT_EQ(serialize(parse("12345. x")), "12345. x");
    EXPECT_EQ(parse("1234. x")[0].kind, Kind::Number);
    // The dot needs a space after it to make a list line.
    EXPECT_EQ(parse("1.x")[0].kind, Kind::Text);
}

TEST(NoteMarkdown, JoinedLinesCountTheirCharactersAsTheWholeBody)
{
    auto block = [](Kind kind, std::string text) { return Block{kind, {MdRun{std::move(text), Style{}, std::nullopt}}}; };
    const std::vector<std::vector<Block>> bodies = {
        {},
        {block(Kind::Text, "")},
        {block(Kind::Text, ""), block(Kind::Text, "")},
        // A combining mark right after a numbered line's ". " makes one character with the space.
        {block(Kind::Number, "\u0301mark"), block(Kind::Number, "\u0308"), block(Kind::Bullet, "\u0301b")},
        // A carriage return ending a line makes one character with the line feed after it.
        {block(Kind::Text, "a\r"), block(Kind::Text, "b\r"), block(Kind::H1, "\r")},
        {block(Kind::H2, "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB family"), block(Kind::Text, "\xE6\xBC\xA2\xE5\xAD\x97")},
        // Ten numbered lines: the numbers' digits count.
        std::vector<Block>(10, block(Kind::Number, "n")),
        {block(Kind::Text, "# not a heading"), block(Kind::Text, "12. not numbered"), block(Kind::Number, "e\u0301")},
    };
    for (const auto& blocks : bodies) {
        // Adding up the characters of each line would go wrong where lines meet: "a\r" has two
        // characters and a line feed one, yet "a\r\n" has two in all, because the return and the
        // feed count as one.
        NoteMarkdown::Joined joined;
        for (const Block& b : blocks)
            joined.add(NoteMarkdown::line(b));
        std::string body = serialize(blocks);
        EXPECT_EQ(joined.text(), body);
        EXPECT_EQ(joined.characters(), text::characters(body).size()) << body;
    }
}

// Near misses: marks that are never closed or enclose nothing, a star followed by a space, links
// with an empty label or target or a space in the target, and an address glued to a letter before
// it. Each must come back as one plain run with no character lost.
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
    // The first closing bracket without a partner ends the target, so the link is "b" and "c)" is
    // left as text.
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
    // The scheme is matched whatever its case, and needs something after it: "https:" alone
    // doesn't open. Parsing keeps such targets all the same; this check decides only what may be
    // opened.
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
    // A body always has at least one block, so the empty body is one empty text line, which writes
    // back as nothing.
    auto empty = parse("");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind, Kind::Text);
    EXPECT_EQ(serialize(empty), "");
    // A final line break starts another, empty block. Dropping that block would lose the break on
    // the next save.
    EXPECT_EQ(parse("a\n").size(), 2u);
    EXPECT_EQ(serialize(parse("a\n")), "a\n");
}

TEST(NoteMarkdown, MergedJoinsEqualNeighbours)
{
    // The empty bold run is dropped first, which makes "a" and "b" neighbours that can join. "c"
    // and "d" share style and link; "e" has the same link but another style, so it stays apart.
    std::vector<MdRun> runs{{"a", {}, std::nullopt}, {"", {Style::bold}, std::nullopt}, {"b", {}, std::nullopt},
                          {"c", {}, "x"}, {"d", {}, "x"}, {"e", {Style::bold}, "x"}};
    EXPECT_EQ(merged(runs), (std::vector<MdRun>{{"ab", {}, std::nullopt}, {"cd", {}, "x"}, {"e", {Style::bold}, "x"}}));
}

TEST(NoteMarkdown, CardGroups)
{
    // Text lines in a row share one group without a marker, while each list line is a group of its
    // own with its bullet or number.
    auto groups = cardGroups("intro\nmore\n- one\n- two\n1. a\nend", 8);
    ASSERT_EQ(groups.size(), 5u);
    std::vector<std::optional<std::string>> markers;
    for (const auto& g : groups)
        markers.push_back(g.marker);
    EXPECT_EQ(markers, (std::vector<std::optional<std::string>>{std::nullopt, "•", "•", "1.", std::nullopt}));
    EXPECT_EQ(groups[0].blocks.size(), 2u);
    // A group's lines is what is left of the allowance when its turn comes: the two intro lines
    // use 2 of 8, so the first bullet gets 6.
    EXPECT_EQ(groups[0].lines, 8);
    EXPECT_EQ(groups[1].lines, 6);

    EXPECT_TRUE(cardGroups("a", 0).empty());
    // Lines of white space alone make no group, and empty lines around the text are trimmed before
    // groups are formed.
    EXPECT_TRUE(cardGroups("\n  \n", 8).empty());
    auto trimmed = cardGroups("\n\nonly\n\n", 8);
    ASSERT_EQ(trimmed.size(), 1u);
    EXPECT_EQ(trimmed[0].blocks.size(), 1u);

    // A 100-character line costs 4 lines; the group that spends the rest still shows.
    std::string longLine(100, 'x');
    // The first item uses 4 of the 5 lines, the second is given the 1 left, and the third finds
    // nothing and is left out.
    auto spent = cardGroups("- " + longLine + "\n- " + longLine + "\n- third", 5);
    ASSERT_EQ(spent.size(), 2u);
    EXPECT_EQ(spent[1].lines, 1);
    EXPECT_EQ(cardGroups("- " + longLine + "\n- " + longLine + "\n- third", 5), spent);
}

TEST(NoteMarkdown, WritingPlacesMarksAndAddressesSoThatTheyReadBack)
{
    const int B = Style::bold, I = Style::italic, S = Style::strikethrough;
    struct Case {
        std::vector<MdRun> runs;
        std::string written;
    };
    // Marks have to nest. In "**a*b****c*" italic opens inside bold and outlasts it, so at the end
    // of "b" the writer closes italic, closes bold and opens italic again: one star, two stars and
    // one star make the four in a row.
    const Case cases[] = {
        // Marks go where the style changes, not around every run.
        {{{"a", {B}, std::nullopt}, {"x", {B | S}, std::nullopt}}, "**a~~x~~**"},
        {{{"a", {I}, std::nullopt}, {"b", {B | I}, std::nullopt}}, "*a**b***"},
        {{{"a", {B}, std::nullopt}, {"b", {B | I}, std::nullopt}, {"c", {I}, std::nullopt}}, "**a*b****c*"},
        // Plain text that looks like an address stays plain.
        {{{"see https://x.org/a", {}, std::nullopt}, {"b", {B}, std::nullopt}}, "see https\\://x.org/a**b**"},
        // An address is bare only where the reader links exactly it.
        {{{"https://x.org/a", {}, "https://x.org/a"}, {"b", {B}, std::nullopt}}, "[https://x.org/a](https://x.org/a)**b**"},
        {{{"go ", {}, std::nullopt}, {"https://x.org/a", {}, "https://x.org/a"}, {" now", {}, std::nullopt}}, "go https://x.org/a now"},
        {{{"x", {}, std::nullopt}, {"https://x.org/a", {}, "https://x.org/a"}}, "x[https://x.org/a](https://x.org/a)"},
        {{{"mailto:me@x.org", {}, "mailto:me@x.org"}}, "[mailto:me@x.org](mailto:me@x.org)"},
        // Targets: balanced parentheses stay, the rest is encoded.
        {{{"A", {}, "https://x.org/wiki/A_(b)"}}, "[A](https://x.org/wiki/A_(b))"},
        {{{"A", {}, "https://x.org/a b)"}}, "[A](https://x.org/a%20b%29)"},
        // A style covering a link stays open across it.
        {{{"a ", {B}, std::nullopt}, {"b", {B}, "https://x.org"}, {" c", {B}, std::nullopt}}, "**a [b](https://x.org) c**"},
        // Links the views can't open are dropped.
        {{{"x", {}, "javascript:alert(1)"}}, "x"},
        // A text line that would read as a list stays text.
        {{{"-  milk", {}, std::nullopt}}, "\\-  milk"},
    };
    for (const Case& c : cases) {
        std::vector<Block> blocks{{Kind::Text, c.runs}};
        EXPECT_EQ(serialize(blocks), c.written);
        // Compared with canon, not with the blocks as held, because writing may change them: a
        // link that can't be opened is dropped, and "a b)" in a target becomes "a%20b%29".
        EXPECT_EQ(parse(c.written), canon(blocks)) << c.written;
    }
}

TEST(NoteMarkdown, CanonicalFormsOfWhatTheSubsetCannotWrite)
{
    const int B = Style::bold, I = Style::italic;
    struct Case {
        std::vector<MdRun> held;
        std::vector<MdRun> shown;
    };
    // Why white space loses styles: a star followed by a space opens nothing. In the crossing case
    // italic has to be closed with bold after "b" and opened again, which can happen only at "c",
    // so the space between them is left plain.
    const Case cases[] = {
        // White space at the ends of a stretch goes without its style or link.
        {{{" a ", {B}, std::nullopt}}, {{" ", {}, std::nullopt}, {"a", {B}, std::nullopt}, {" ", {}, std::nullopt}}},
        {{{" a", {}, "https://x.org"}}, {{" ", {}, std::nullopt}, {"a", {}, "https://x.org"}}},
        // A character takes the style of its first code point.
        {{{"e", {B}, std::nullopt}, {"\u0301x", {}, std::nullopt}}, {{"\u00e9", {B}, std::nullopt}, {"x", {}, std::nullopt}}},
        // Styles crossing at white space: the white space loses the one opened later.
        {{{"a", {B}, std::nullopt}, {" ", {B}, std::nullopt}, {"b", {B | I}, std::nullopt}, {" c", {I}, std::nullopt}},
         {{"a ", {B}, std::nullopt}, {"b", {B | I}, std::nullopt}, {" ", {}, std::nullopt}, {"c", {I}, std::nullopt}}},
        // A style that starts inside a link and goes on past it skips the white space after the link.
        {{{"a", {}, "https://x.org"}, {"b", {B}, "https://x.org"}, {" c", {B}, std::nullopt}},
         {{"a", {}, "https://x.org"}, {"b", {B}, "https://x.org"}, {" ", {}, std::nullopt}, {"c", {B}, std::nullopt}}},
        // A target keeps its written form.
        {{{"a", {}, "https://x.org/a b"}}, {{"a", {}, "https://x.org/a%20b"}}},
    };
    for (const Case& c : cases) {
        std::vector<Block> held{{Kind::Text, c.held}};
        EXPECT_EQ(canon(held), (std::vector<Block>{{Kind::Text, c.shown}})) << serialize(held);
        // Canon joins "e" and the accent after it into the single code point é, so the written
        // text is composed the same way before it is parsed and compared.
        EXPECT_EQ(parse(text::nfc(serialize(held))), canon(held)) << serialize(held);
    }
}

TEST(NoteMarkdown, BodiesEarlierVersionsWroteReadAsTheyMeant)
{
    const int B = Style::bold, I = Style::italic, S = Style::strikethrough;
    struct Case {
        const char* body;
        std::vector<MdRun> runs;
    };
    // These bodies close and reopen marks at every run, so stars pile up. In "*a****b***" the four
    // are one closing italic and three opening bold italic. In "*a**~~x~~*" the two are a closing
    // and an opening star, not a bold mark.
    const Case cases[] = {
        {"**a****~~x~~**", {{"a", {B}, std::nullopt}, {"x", {B | S}, std::nullopt}}},
        {"*a****b***", {{"a", {I}, std::nullopt}, {"b", {B | I}, std::nullopt}}},
        {"**a*****b***", {{"a", {B}, std::nullopt}, {"b", {B | I}, std::nullopt}}},
        {"*a**~~x~~*", {{"a", {I}, std::nullopt}, {"x", {I | S}, std::nullopt}}},
        {"[*<u>x</u>*](https://x.org)", {{"x", {I | Style::underline}, "https://x.org"}}},
        {"see https\\://x.org/a", {{"see https://x.org/a", {}, std::nullopt}}},
        {"[w](https://x.org/wiki/A_(b))", {{"w", {}, "https://x.org/wiki/A_(b)"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.body)[0].runs, c.runs) << c.body;
}

// Bodies at the length limit where every opening mark has to look to the far end of the line for
// its closer: each is read as a short body of the same shape reads.
TEST(NoteMarkdown, MarkHeavyBodiesReadAsTheirShortFormsDo)
{
    const int I = Style::italic, U = Style::underline, S = Style::strikethrough;
    auto repeated = [](std::string_view unit) {
        std::string out;
        while (out.size() + unit.size() <= BoardStore::maxNoteBody - 20)
            out += unit;
        return out;
    };
    struct Case {
        std::string unit;
        std::string end;                                 // closes what the first unit opened
        // Computed from the body, as the expected text depends on how many units fitted.
        std::function<std::vector<MdRun>(const std::string& body)> runs;
    };
    // Expects the whole body as one run without its outer marks: for "<u>a " with "b</u>", 3 bytes
    // go from the front and 4 from the back. The first opener takes the only closer, so the
    // openers in between stay as text.
    auto one = [](int style, size_t dropFront, size_t dropBack) {
        // Captured by value, because the returned function is called after these parameters are
        // gone.
        return [=](const std::string& body) {
            return std::vector<MdRun>{{body.substr(dropFront, body.size() - dropFront - dropBack), {style}, std::nullopt}};
        };
    };
    // Expects only the last opening bracket to become a link. For three "[a " units and the
    // 16-byte ending, the body is 25 bytes and front is 25 - 3 - 16 = 6: "[a [a " stays plain and
    // "a " is linked.
    auto lastLinked = [](size_t unitSize, std::string text, std::string target, size_t tail) {
        return [=](const std::string& body) {
            size_t front = body.size() - unitSize - tail;
            return std::vector<MdRun>{{body.substr(0, front), {}, std::nullopt}, {text, {}, target}};
        };
    };
    const Case cases[] = {
        {"a *", "", one(0, 0, 0)},
        {"*a ", "b*", one(I, 1, 1)},
        {"~~a ", "b~~", one(S, 2, 2)},
        {"<u>a ", "b</u>", one(U, 3, 4)},
        {"a ~~", "", one(0, 0, 0)},
        {"*", "", one(0, 0, 0)},
        {"a **", "", one(0, 0, 0)},
        {"[a ", "](https://x.org)", lastLinked(3, "a ", "https://x.org", 16)},
        {"[a](x", ")", lastLinked(5, "a", "x", 1)},
        {"\\*a *", "", [](const std::string& body) {
             // Each backslash only escapes the star after it, so the shown text is the body
             // without backslashes.
             std::string shown = body;
             std::erase(shown, '\\');
             return std::vector<MdRun>{{shown, {}, std::nullopt}};
         }},
    };
    for (const Case& c : cases) {
        std::string body = repeated(c.unit) + c.end;
        auto blocks = parse(body);
        ASSERT_EQ(blocks.size(), 1u) << c.unit;
        EXPECT_EQ(blocks[0].runs, c.runs(body)) << c.unit;
        // The same shape, short.
        std::string shortBody = c.unit + c.unit + c.unit + c.end;
        EXPECT_EQ(parse(shortBody)[0].runs, c.runs(shortBody)) << shortBody;
    }
}

// Random lines over markup, addresses, tabs, combining marks and emoji.
class Lines {
public:
    // A fixed seed gives the same sequence on each run with the same standard library, so a
    // failing case comes up again.
    explicit Lines(unsigned seed) : random_(seed) {}

    std::string piece()
    {
        // Pieces also combine with their neighbours: two "*" make a bold mark, "-" and a space a
        // bullet, and a lone accent joins the letter before it. The single space is listed twice,
        // which makes it likelier.
        static const char* pieces[] = {
            "a", "b", "word", "x", " ", " ", "  ", "\t", "*", "**", "~", "~~", "_", "[", "]", "(", ")", "<", "<u>",
            "</u>", "\\", ":", "#", "-", ".", "1. ", "- ", "# ", "## ", "12", "https://x.org/a", "http://ab.cd/e_(f)",
            "see https://x.org", "mailto:me@x.org", "https\\://x.org/z", "e\u0301", "\u0301", "\u0308", "👍🏽",
            "👨‍👩‍👧", "é", "ß", "!", "?", ",", "\u00a0", "](", "](https://x.org)", "\\*", "\\[",
        };
        return pieces[pick(std::size(pieces))];
    }

    std::optional<std::string> target()
    {
        // A mix of targets that can be written as they are, ones with spaces or unpaired brackets
        // that need encoding, and ones whose scheme can't be opened.
        static const char* targets[] = {
            "https://x.org/a", "https://en.x.org/wiki/A_(b)", "https://x.org/a b", "https://x.org/(", "mailto:me@x.org",
            "http://x.org/a)b", "javascript:alert(1)", "ftp://x.org", "https://x.org/ü", " https://x.org/t",
        };
        // Two runs in three get no link.
        if (pick(3) != 0)
            return std::nullopt;
        return std::string(targets[pick(std::size(targets))]);
    }

    // What the editor may hold.
    std::vector<Block> editorBlocks()
    {
        std::vector<Block> blocks;
        size_t lines = 1 + pick(3);
        for (size_t l = 0; l < lines; ++l) {
            // The cast needs Kind's values to run from 0 to 4.
            Block block{Kind(pick(5)), {}};
            // From 0 to 5 runs, so blocks without runs come up too.
            size_t runs = pick(6);
            for (size_t r = 0; r < runs; ++r) {
                std::string text;
                for (size_t p = 1 + pick(3); p > 0; --p)
                    text += piece();
                auto link = target();
                if (link && pick(4) == 0)
                    text = *link;  // a link shown as its address
                // 0 to 15 gives as many values as the four styles have combinations.
                block.runs.push_back(MdRun{text, Style{int(pick(16))}, link});
            }
            blocks.push_back(block);
        }
        return blocks;
    }

    // A body as any writer may have stored it.
    std::string body()
    {
        std::string out;
        size_t lines = 1 + pick(3);
        for (size_t l = 0; l < lines; ++l) {
            if (l > 0)
                out += '\n';
            // The pieces are joined without any escaping, unlike what serialize writes, and a
            // count of 0 gives an empty line.
            for (size_t p = pick(12); p > 0; --p) {
                out += piece();
                if (pick(8) == 0)
                    out += "[" + piece() + "](" + target().value_or("https://x.org") + ")";
            }
        }
        return out;
    }

private:
    // The distribution includes both ends, hence n - 1. n must be at least 1, as 0 would wrap
    // round to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    std::mt19937 random_;
};

// Prints one line per block for failure messages, each run as text, style number and, if there is
// one, link: a plain "a" linked to "x" shows as [a|0|x].
std::string describe(const std::vector<Block>& blocks)
{
    std::string out;
    for (const auto& b : blocks) {
        out += std::string(NoteMarkdown::rawValue(b.kind)) + ":";
        for (const auto& r : b.runs)
            out += " [" + r.text + "|" + std::to_string(r.style.rawValue) + (r.link ? "|" + *r.link : "") + "]";
        out += "\n";
    }
    return out;
}

TEST(NoteMarkdown, WhatTheEditorHoldsReloadsAsItsCanonicalForm)
{
    Lines lines(20261216);
    // Five failures end the loop, so one broken rule doesn't flood the log with thousands of
    // reports.
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 5; ++i) {
        auto blocks = lines.editorBlocks();
        std::string report = text::nfc(serialize(blocks));
        auto expected = canon(blocks);
        auto back = parse(report);
        if (back != expected) {
            ++failures;
            ADD_FAILURE() << "held:\n" << describe(blocks) << "written: " << report << "\nread:\n" << describe(back)
                          << "canon:\n" << describe(expected);
        }
        // Canon has to be a fixed point: applied to its own result it changes nothing, or notes
        // would go on changing with each save.
        EXPECT_EQ(canon(expected), expected);
    }
}

// One writing gives a block's line and its canonical form as writing each alone does.
TEST(NoteMarkdown, OneWritingGivesTheLineAndTheCanonicalForm)
{
    Lines lines(20261217);
    for (int i = 0; i < 2000; ++i)
        for (const Block& b : lines.editorBlocks()) {
            NoteMarkdown::Writing w = NoteMarkdown::writing(b);
            NoteMarkdown::Line alone = NoteMarkdown::line(b);
            // The first mismatch ends the test, so its message shows the one block to look at.
            ASSERT_EQ(w.line.text, alone.text) << describe({b});
            ASSERT_EQ(w.line.kind, alone.kind) << describe({b});
            ASSERT_EQ(w.line.characters, alone.characters) << describe({b});
            ASSERT_EQ(w.canon, canon({b}).front()) << describe({b});
        }
}

TEST(NoteMarkdown, StoredBodiesSettleAfterOneSave)
{
    Lines lines(7);
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 5; ++i) {
        std::string body = lines.body();
        // The stored body itself may be rewritten by the first save, so it is not compared. What
        // counts is that the settled blocks read back equal and that writing them again gives the
        // same text.
        auto settled = canon(parse(body));
        std::string written = text::nfc(serialize(settled));
        auto back = parse(written);
        if (back != settled || text::nfc(serialize(back)) != written) {
            ++failures;
            ADD_FAILURE() << "body: " << body << "\nwritten: " << written << "\nsettled:\n" << describe(settled)
                          << "read:\n" << describe(back);
        }
    }
}

} // namespace
} // namespace ovra
