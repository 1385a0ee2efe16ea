#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// The small Markdown subset of note bodies: headings, bullets, numbered items, bold, italic,
// strikethrough, underline, links and escapes. Reads bodies into styled lines and writes them back.
namespace NoteMarkdown {

enum class Kind { Text, H1, H2, Bullet, Number };
std::string_view rawValue(Kind kind);
std::optional<Kind> kindFromRaw(std::string_view raw);

// Inline style flags; 0 is plain.
struct Style {
    static constexpr int bold = 1;
    static constexpr int italic = 2;
    static constexpr int underline = 4;
    static constexpr int strikethrough = 8;
    int rawValue = 0;
    bool has(int flag) const { return (rawValue & flag) != 0; }
    bool operator==(const Style&) const = default;
};

struct Run {
    std::string text;
    Style style;
    std::optional<std::string> link;
    bool operator==(const Run&) const = default;
};

struct Block {
    Kind kind = Kind::Text;
    std::vector<Run> runs;
    std::string text() const;  // the visible words of the line
    bool operator==(const Block&) const = default;
};

struct CardGroup {
    std::optional<std::string> marker;
    std::vector<Block> blocks;
    int lines = 0;
    bool operator==(const CardGroup&) const = default;
};

std::vector<Block> parse(std::string_view body);
// Writes what the lines mean in their nearest writable form (`canon`), so that parsing the NFC of
// the result gives `canon(blocks)` back.
std::string serialize(const std::vector<Block>& blocks);

// `serialize` line by line: a block's line depends on that block alone, but for the number of a
// numbered line, which `Joined` counts through the numbered lines just above. A writer can keep
// the lines of the blocks that stay and write only the others.
struct Line {
    Kind kind = Kind::Text;
    std::string text;           // a numbered line's without its number
    std::size_t characters = 0; // of the line as written, the number's digits aside
};
Line line(const Block& block);
// A block's `line` and its `canon` at once, from one writing.
struct Writing {
    Line line;
    Block canon;
};
Writing writing(const Block& block);

class Joined {
public:
    void add(const Line& line);
    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }
    // As `text::characters(text())` counts them.
    std::size_t characters() const { return characters_; }

private:
    std::string text_;
    std::size_t characters_ = 0;
    int counter_ = 0;
    bool first_ = true;
};
// The lines as a reload shows them: NFC, a character's style and link taken from its first code
// point, links the views can't open dropped and targets in their written form, no style or link on
// white space or a lone combining mark at the ends of a stretch, and where styles cross a link edge
// or each other at white space, that white space without the style opened later.
std::vector<Block> canon(const std::vector<Block>& blocks);
// A link target as it is written: white space, control characters and unbalanced parentheses
// percent-encoded.
std::string encodedTarget(std::string_view target);
std::vector<Run> merged(const std::vector<Run>& runs);
std::string plain(std::string_view body);
// Memoised (up to 600 entries, shared by all threads).
std::vector<CardGroup> cardGroups(std::string_view body, int budget);

// Link targets come from outside (the assistant, the online library) and are kept as written; the
// note views open only http, https and mailto targets.
bool isOpenable(std::string_view target);

} // namespace NoteMarkdown

} // namespace ovra
