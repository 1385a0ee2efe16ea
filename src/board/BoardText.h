#pragma once

#include "platform/Text.h"  // characterCount

#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// Unicode text rules of the board: NFC on entry, user-perceived characters (extended grapheme
// clusters), trimming of white space and line ends, locale-independent lower-casing.
namespace text {

std::string nfc(std::string_view s);
void normalize(std::string& s);  // to NFC in place

// The extended grapheme clusters of the text, as views into it.
std::vector<std::string_view> characters(std::string_view s);
// The first `limit` characters.
std::string cut(std::string_view s, size_t limit);

// Separators (Zs, Zl, Zp), tab, line feed, vertical tab, form feed, carriage return, next line.
bool isSpaceOrNewline(char32_t c);
std::string trim(std::string_view s);
bool isBlank(std::string_view s);

// The Unicode default full lower-case mapping, in NFC.
std::string lower(std::string_view s);

// Per character (first scalar): the White_Space property, letters (L*), numbers (N*).
bool isWhiteSpace(std::string_view character);
bool isLetterOrNumber(std::string_view character);

// Removes Unicode punctuation (general category P) at both ends, except the characters in `keep`.
std::string trimPunctuation(std::string_view s, char32_t keep);

} // namespace text

} // namespace ovra
