/*
 * Segments, recases and classifies UTF-8 text with ICU, taking cheaper byte loops where the text
 * is plain ASCII. Counting and cutting share one walk, which yields a byte offset and a character
 * total, so both agree on where a character ends. The break iterator behind that walk is kept per
 * thread and reused, while the other functions hold no state between calls.
 */
#include "platform/Text.h"

#include "platform/CHandle.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace ovra::text {

namespace {

// ASCII text forms one character per byte, except a carriage return followed by a line feed.
std::size_t asciiEnd(std::string_view s, std::size_t count, std::size_t& characters)
{
    // A "\r\n" pair advances two bytes for one character, so "\r\nab" with a count of 1 ends at
    // byte 2.
    std::size_t i = 0;
    characters = 0;
    while (i < s.size() && characters < count) {
        i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        ++characters;
    }
    return i;
}

icu::BreakIterator* characterIterator()
{
    // An iterator carries its text and position, so each thread has its own. It is built once; a
    // failed creation leaves null for that thread's lifetime. Callers borrow the pointer.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// Byte offset after the first `count` characters, and how many characters were passed.
std::size_t endOfCharacters(std::string_view s, std::size_t count, std::size_t& characters)
{
    if (isAscii(s))
        return asciiEnd(s, count, characters);
    characters = 0;
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    CHandle<UText, utext_close> utext(utext_openUTF8(nullptr, s.data(), int64_t(s.size()), &status));
    if (!iterator || U_FAILURE(status)) {
        // No segmentation available: count code points.
        std::size_t i = 0;
        // Passes a lead byte, then its 10xxxxxx continuation bytes: "é" stored as C3 A9 is one
        // character, but "e" with a combining accent counts as two here.
        while (i < s.size() && characters < count) {
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
                ++i;
            ++characters;
        }
        return i;
    }
    iterator->setText(utext.get(), status);
    std::size_t end = 0;
    // Over a UTF-8 UText the boundaries are byte offsets, so they can cut the string directly. A
    // count of 0 leaves the end at 0.
    for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE && characters < count; at = iterator->next()) {
        end = std::size_t(at);
        ++characters;
    }
    return end;
}

} // namespace

std::size_t characterCount(std::string_view utf8)
{
    std::size_t characters = 0;
    // The largest size_t serves as "no limit".
    endOfCharacters(utf8, std::size_t(-1), characters);
    return characters;
}

std::string firstCharacters(std::string_view utf8, std::size_t count)
{
    std::size_t characters = 0;
    return std::string(utf8.substr(0, endOfCharacters(utf8, count, characters)));
}

std::string lowercased(std::string_view utf8)
{
    std::string out;
    // The root locale keeps the result independent of the user's language: "I" becomes "i" under a
    // Turkish locale too. The byte length can change.
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool isAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

std::string asciiLowercased(std::string_view text)
{
    // Bytes of multi-byte UTF-8 sequences are 0x80 or above, so they never fall within A-Z.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string capitalised(std::string_view utf8)
{
    std::string out;
    // With no iterator passed, ICU finds the word starts itself: "hELLO wORLD" becomes "Hello
    // World".
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())))
        .toTitle(nullptr, icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool isLettersDigits(std::string_view utf8, std::string_view extra)
{
    int32_t i = 0;
    const int32_t length = int32_t(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    while (i < length) {
        UChar32 c;
        // Advances i past the whole sequence and sets c negative when it is ill-formed, which
        // rejects the text. Empty text passes.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
        // The search is by byte, so only ASCII members of `extra` can match: "a-b" passes with
        // "-".
        if (c < 0x80 && extra.find(char(c)) != std::string_view::npos)
            continue;
        if (!u_isalpha(c) && !u_isdigit(c))
            return false;
    }
    return true;
}

} // namespace ovra::text
