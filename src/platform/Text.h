#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovra::text {

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t characterCount(std::string_view utf8);
// The first `count` characters; the whole text when it has no more.
std::string firstCharacters(std::string_view utf8, std::size_t count);

// Lower and title case by Unicode's rules (title case: every word's first letter in capitals, the
// rest in lower case).
std::string lowercased(std::string_view utf8);
std::string capitalised(std::string_view utf8);
// Only A-Z lowered, every other byte kept: for protocol text (host names, parameter names, iCalendar
// values, addresses compared as the services compare them), where Unicode's rules don't apply.
std::string asciiLowercased(std::string_view text);

// Whether every byte is ASCII (below 0x80).
bool isAscii(std::string_view text);

// Whether every code point is a letter (general category L), a decimal digit or one of `extra`.
bool isLettersDigits(std::string_view utf8, std::string_view extra = {});

} // namespace ovra::text
