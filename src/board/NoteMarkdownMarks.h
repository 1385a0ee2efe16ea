#pragma once

#include "board/NoteMarkdown.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

// What reading and writing note Markdown share: a line's characters, the marks that may be escaped,
// line prefixes and where a bare address ends.
namespace ovra::NoteMarkdown::marks {

// A line as its characters (grapheme clusters).
using Chars = std::vector<std::string_view>;

inline constexpr int bold = Style::bold, italic = Style::italic, underline = Style::underline, strike = Style::strikethrough;

inline bool is(std::string_view c, char ascii) { return c.size() == 1 && c[0] == ascii; }
bool escapable(std::string_view c);
bool space(std::string_view c);
// A character that starts with a combining mark has no base: a mark written before it would take it.
bool baseless(std::string_view c);
// The ASCII `mark` spelled by the characters at p.
bool has(const Chars& c, std::string_view mark, std::size_t p);

// A line's kind and how many bytes its prefix takes. The prefix is read on bytes, so that a line
// starting with a combining mark keeps its kind.
std::pair<Kind, std::size_t> lineKind(std::string_view line);

// Where a bare address starting at i ends, or i when none starts there.
std::size_t addressEnd(const Chars& c, std::size_t i);

// Where a bare address starting at any character of one line would end, found in one pass each
// way: the first white space, "<", ")" or "]" at or after each character, and where the stretch
// of trailing punctuation before each position starts.
class AddressEnds {
public:
    explicit AddressEnds(const Chars& c);
    // As `addressEnd(c, i)`.
    std::size_t at(std::size_t i) const;

private:
    const Chars& c_;
    std::vector<std::size_t> stop_, kept_;
};

} // namespace ovra::NoteMarkdown::marks
