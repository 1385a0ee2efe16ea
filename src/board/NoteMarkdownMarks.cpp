/*
 * Holds the rules that splitting a note line and writing it back must agree on: what a backslash
 * can escape, which characters a mark may touch, what prefix a line has and how far a bare address
 * runs. Most functions take a line already cut into characters, while lineKind takes its raw
 * bytes. addressEnd walks forward from one position and AddressEnds answers the same question from
 * tables, so a change to one needs the same change in the other.
 */
#include "board/NoteMarkdownMarks.h"

#include "board/BoardText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace ovra::NoteMarkdown::marks {

bool escapable(std::string_view c)
{
    if (c.size() != 1)
        return false;
    switch (c[0]) {
    case '\\': case '*': case '~': case '[': case ']': case '<': case '#': case '-': case '.': case '(': case ')': case ':':
        return true;
    default:
        return false;
    }
}

bool space(std::string_view c) { return text::isWhiteSpace(c); }

bool baseless(std::string_view c)
{
    if (c.empty())
        return false;
    UChar32 first;
    int32_t i = 0;
    // Ill-formed UTF-8 comes back as a negative code point and counts as having a base.
    U8_NEXT(reinterpret_cast<const uint8_t*>(c.data()), i, int32_t(c.size()), first);
    if (first < 0)
        return false;
    int kind = u_getIntPropertyValue(first, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK || kind == U_GCB_ZWJ;
}

bool has(const Chars& c, std::string_view mark, size_t p)
{
    if (p + mark.size() > c.size())
        return false;
    for (size_t k = 0; k < mark.size(); ++k)
        if (!is(c[p + k], mark[k]))
            return false;
    return true;
}

std::pair<Kind, size_t> lineKind(std::string_view line)
{
    if (line.starts_with("## "))
        return {Kind::H2, 3};
    if (line.starts_with("# "))
        return {Kind::H1, 2};
    if (line.starts_with("- "))
        return {Kind::Bullet, 2};
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    // "1234. x" is a numbered line with a prefix of 6 bytes; "12345. x" has five digits and stays
    // text.
    if (digits >= 1 && digits <= 4 && line.substr(digits).starts_with(". "))
        return {Kind::Number, digits + 2};
    return {Kind::Text, 0};
}

size_t addressEnd(const Chars& c, size_t i)
{
    if (!(has(c, "http://", i) || has(c, "https://", i)) || (i > 0 && text::isLetterOrNumber(c[i - 1])))
        return i;
    size_t end = i;
    while (end < c.size() && !space(c[end]) && !is(c[end], '<') && !is(c[end], ')') && !is(c[end], ']'))
        ++end;
    while (end > i && c[end - 1].size() == 1 && std::string_view(".,;:!?").find(c[end - 1][0]) != std::string_view::npos)
        --end;
    return end - i > 10 ? end : i;
}

// With punctuation at characters 11 and 12 but not at 10, kept_[12] and kept_[13] are both 11.
AddressEnds::AddressEnds(const Chars& c) : c_(c), stop_(c.size() + 1, c.size()), kept_(c.size() + 1, 0)
{
    for (size_t k = c.size(); k-- > 0;)
        stop_[k] = space(c[k]) || is(c[k], '<') || is(c[k], ')') || is(c[k], ']') ? k : stop_[k + 1];
    for (size_t k = 1; k <= c.size(); ++k)
        kept_[k] = c[k - 1].size() == 1 && std::string_view(".,;:!?").find(c[k - 1][0]) != std::string_view::npos
                       ? kept_[k - 1]
                       : k;
}

size_t AddressEnds::at(size_t i) const
{
    if (!(has(c_, "http://", i) || has(c_, "https://", i)) || (i > 0 && text::isLetterOrNumber(c_[i - 1])))
        return i;
    size_t end = std::max(i, kept_[stop_[i]]);
    return end - i > 10 ? end : i;
}

} // namespace ovra::NoteMarkdown::marks
