/*
 * Parses note bodies with NoteMarkdown and compares blocks, runs and styles, then writes them
 * again and compares the text. fullFormatBody is the shared sample: readsBackExactly needs it in
 * the very form serialize writes, and readsEveryFormat refers to its lines by number, so an edit
 * there touches both. The other rows use short bodies of their own or blocks built by hand.
 */
#include "capture/checks/NoteTextChecks.h"

#include "board/NoteMarkdown.h"

#include <string_view>
#include <vector>

namespace ovra::NoteTextChecks {

namespace {

using NoteMarkdown::Block;
using NoteMarkdown::Kind;
using NoteMarkdown::Run;
using NoteMarkdown::Style;

// The host is set at build time; when it is empty an example host stands in, so the links keep a
// form the parser can recognise.
std::string webSite()
{
    std::string_view host = OVRA_WEB_HOST;
    return "https://" + std::string(host.empty() ? "www.example.org" : host);
}

const std::string linkX = webSite() + "/x";
const std::string linkP = webSite() + "/privacy";
const std::string linkY = "https://example.com/y";
const std::string linkB = "https://example.net/b";

// Puts a newline between lines but none after the last, so split gives the same lines back.
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        // On the last line end is npos, and the huge count that results is cut by substr to what
        // is left. Empty text therefore gives one empty line, not none.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

RowResult readsBackExactly()
{
    const std::string& body = fullFormatBody();
    const std::string written = NoteMarkdown::serialize(NoteMarkdown::parse(body));
    RowResult r = seen(written == body, written == body ? "as written" : "differs");
    if (written != body) {
        std::vector<std::string> wrote = split(written), from = split(body);
        // Pairs lines by position and stops at the shorter text. One line too many shifts every
        // pair after it, so the first pair listed is the one to look at.
        for (std::size_t i = 0; i < wrote.size() && i < from.size(); ++i)
            if (wrote[i] != from[i]) {
                r.details.push_back("wrote " + wrote[i]);
                r.details.push_back("from  " + from[i]);
            }
    }
    return r;
}

RowResult readsEveryFormat()
{
    const std::vector<Block> blocks = NoteMarkdown::parse(fullFormatBody());
    // Each entry looks at one block (numbered from 1) and says what it found wrong.
    using Look = bool (*)(const Block&);
    // Block numbers equal line numbers in fullFormatBody because its empty ninth line is a block
    // too. Lambdas without captures fit the plain function pointer. Entry 10 expects a bare
    // address to become a link that ends before the comma, and entry 11 expects spaced stars and
    // the backslash in a\b to stay as they are.
    const std::pair<std::size_t, Look> looks[] = {
        {1, [](const Block& b) { return b.kind == Kind::H1; }},
        {2, [](const Block& b) { return b.kind == Kind::H2 && !b.runs.empty() && b.runs.back().style.rawValue == Style::bold; }},
        {3, [](const Block& b) {
             const int S = Style::strikethrough, U = Style::underline, I = Style::italic, B = Style::bold;
             // Nine runs, since the plain text between two marks is a run of its own: "Some ",
             // bold, ", ", italic, ", ", struck, " and ", underlined, " words".
             const std::vector<int> expected{0, B, 0, I, 0, S, 0, U, 0};
             std::vector<int> styles;
             for (const Run& r : b.runs)
                 styles.push_back(r.style.rawValue);
             return styles == expected;
         }},
        {4, [](const Block& b) {
             return !b.runs.empty() && b.runs.front().style.rawValue == (Style::bold | Style::italic) &&
                    b.text() == "both and bold with italic inside";
         }},
        {5, [](const Block& b) {
             // The link run carries the label as its text and the address apart from it.
             return b.kind == Kind::Bullet && !b.runs.empty() && b.runs.back().link == linkX && b.runs.back().text == "a link";
         }},
        {7, [](const Block& b) { return b.kind == Kind::Number; }},
        {8, [](const Block& b) { return b.kind == Kind::Number; }},
        {10, [](const Block& b) { return b.runs.size() > 2 && b.runs[1].link == linkP && b.runs[2].text == ", then stop."; }},
        {11, [](const Block& b) { return b.text() == "2 * 3 * 4 and a\\b and 5*6"; }},
        {12, [](const Block& b) { return b.kind == Kind::Text && b.text() == "# not a heading"; }},
        {14, [](const Block& b) { return b.text() == "1. not a list"; }},
        {15, [](const Block& b) { return b.text() == "a [bracket] and <u>, 3 < 4"; }},
    };
    for (const auto& [line, look] : looks) {
        // Tested before the lookup, so a body that parses into too few blocks fails with a count
        // instead of reading past the end.
        if (blocks.size() < line)
            return seen(false, "only " + std::to_string(blocks.size()) + " blocks");
        if (!look(blocks[line - 1]))
            return seen(false, "line " + std::to_string(line) + " reads as " + quoted(blocks[line - 1].text()));
    }
    return seen(true, std::to_string(blocks.size()) + " blocks");
}

RowResult nestedMarksSettle()
{
    std::vector<Block> blocks = NoteMarkdown::parse("**bold with *italic* inside**");
    if (blocks.empty())
        return seen(false, "no blocks");
    const std::vector<Run>& runs = blocks.front().runs;
    std::vector<std::string> texts;
    std::vector<int> styles;
    for (const Run& r : runs) {
        texts.push_back(r.text);
        styles.push_back(r.style.rawValue);
    }
    // The inner mark splits the bold text in three, and the spaces stay with the outer runs.
    if (texts != std::vector<std::string>{"bold with ", "italic", " inside"})
        return seen(false, std::to_string(runs.size()) + " runs");
    if (styles != std::vector<int>{Style::bold, Style::bold | Style::italic, Style::bold})
        return seen(false, "styles differ");
    const std::string written = NoteMarkdown::serialize({Block{Kind::Text, runs}});
    // Only the second writing has to match the first. The first may differ from what was typed,
    // since the same styles can be marked in more than one way.
    const std::string again = NoteMarkdown::serialize(NoteMarkdown::parse(written));
    return seen(again == written, quoted(written) + " then " + quoted(again));
}

RowResult wordsAlone()
{
    const std::string body = joined({"# Plan", "- **Buy** [milk](" + linkY + ")", "3. *later*"});
    const std::string words = NoteMarkdown::plain(body);
    // Heading, bullet and number marks go along with the styles, and a link leaves its label
    // "milk" without the address.
    return seen(words == "Plan\nBuy milk\nlater", quoted(words));
}

RowResult editorLinesReadBack()
{
    const std::vector<Block> blocks{
        {Kind::Number, {Run{" spaced ", Style{Style::bold}, std::nullopt}}},
        {Kind::Number, {Run{"*star", Style{}, std::nullopt}}},
        {Kind::Text, {Run{"- dash", Style{}, std::nullopt}, Run{"x", Style{Style::italic | Style::underline}, linkB}}},
    };
    const std::string written = NoteMarkdown::serialize(blocks);
    // The blocks carry no numbers, so the writer counts 1 and 2 itself. The outer spaces of the
    // bold run move outside its stars, a leading star or dash gets a backslash, and the link wraps
    // the style marks of its label.
    const std::string expected = joined({"1.  **spaced** ", "2. \\*star", "\\- dash[*<u>x</u>*](" + linkB + ")"});
    if (written != expected)
        return seen(false, "wrote " + quoted(written));
    std::vector<Block> read = NoteMarkdown::parse(written);
    if (NoteMarkdown::serialize(read) != written)
        return seen(false, "a second writing differs");
    std::vector<std::string> texts;
    for (const Block& b : read)
        texts.push_back(b.text());
    // Texts are compared rather than runs: the spaces around "spaced" now stand outside the bold
    // marks, so the runs needn't match those given.
    return seen(texts == std::vector<std::string>{" spaced ", "*star", "- dashx"}, "reads " + quoted(joined(texts)));
}

RowResult plainNoteUntouched()
{
    // Characters that could pass for marks but aren't: a hyphen inside a word, brackets without a
    // link and a single backslash before a letter. Reading may not drop them and writing may not
    // escape them.
    const std::string text =
        joined({"Call the printer before 4", "ovra-guest \u00b7 ask Jory (not Ty) for it", "C:\\temp and 50% off!"});
    const std::string words = NoteMarkdown::plain(text);
    if (words != text)
        return seen(false, "words " + quoted(words));
    const std::string written = NoteMarkdown::serialize(NoteMarkdown::parse(text));
    return seen(written == text, "wrote " + quoted(written));
}

RowResult cardGroups()
{
    std::string markers;
    for (const NoteMarkdown::CardGroup& g : NoteMarkdown::cardGroups(joined({"intro", "more", "- one", "- two", "1. a", "end"}), 8))
        markers += "[" + g.marker.value_or("") + "]";
    // The two paragraphs share one group without a marker, each list item has its own, and "end"
    // starts a new group after the list. A missing marker shows as empty brackets.
    if (markers != "[][\u2022][\u2022][1.][]")
        return seen(false, "markers " + markers);
    auto short_ = NoteMarkdown::cardGroups(joined({"intro", "more", "- one"}), 8);
    // Counts the blocks inside the first group, which the markers above can't show: "intro" and
    // "more" must both be in it.
    return seen(!short_.empty() && short_.front().blocks.size() == 2,
                short_.empty() ? "no groups" : std::to_string(short_.front().blocks.size()) + " blocks in the first group");
}

} // namespace

// Built on the first call from linkX and linkP, which are set while the program starts, so it
// mustn't be called before then. Marks have to stand as the writer puts them, such as the escaped
// star in 5\*6 beside the bare stars between spaces.
const std::string& fullFormatBody()
{
    static const std::string body = joined({
        "# Plan",
        "## For **Friday**",
        "Some **bold**, *italic*, ~~struck~~ and <u>underlined</u> words",
        "***both*** and **bold with** ***italic*** **inside**",
        "- a bullet with [a link](" + linkX + ")",
        "- another",
        "1. first",
        "2. second",
        "",
        "See " + linkP + ", then stop.",
        "2 * 3 * 4 and a\\b and 5\\*6",
        "\\# not a heading",
        "\\- not a bullet",
        "1\\. not a list",
        "a \\[bracket\\] and \\<u>, 3 < 4",
    });
    return body;
}

CheckRows all()
{
    return {
        {"board: rich text reads back exactly as written", readsBackExactly},
        {"board: rich text reads every format, and leaves arithmetic and escaped marks alone", readsEveryFormat},
        {"board: nested marks read, and settle after one save", nestedMarksSettle},
        {"board: the words alone, for search and tasks", wordsAlone},
        {"board: what the editor can produce is written so it reads back (spaces, stars, numbering)", editorLinesReadBack},
        {"board: a plain note from before is untouched", plainNoteUntouched},
        {"board: a card groups paragraphs and gives list items their markers", cardGroups},
    };
}

} // namespace ovra::NoteTextChecks
