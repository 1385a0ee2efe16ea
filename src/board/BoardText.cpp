/*
 * Implements the board's text rules on UTF-8 strings with ICU. Lengths are counted in grapheme
 * clusters: cut asks characters for views into the text and uses their byte positions. Trimming
 * decodes one code point at a time from either end. Plain ASCII takes short paths in normalize,
 * characters and lower, and only other text reaches the costlier ICU calls.
 */
#include "board/BoardText.h"

#include "platform/CHandle.h"
#include "platform/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace ovra::text {

namespace {

// Reads the code point at i and moves i behind it; i must be below the size. Ill-formed bytes come
// back as U+FFFD, so a loop over damaged text still advances.
char32_t decodeAt(std::string_view s, size_t& i)
{
    UChar32 c;
    int32_t index = int32_t(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), index, int32_t(s.size()), c);
    i = size_t(index);
    return c < 0 ? 0xFFFD : char32_t(c);
}

// The mirror of decodeAt: end must be above 0 and moves to the start of the code point read.
char32_t decodeBefore(std::string_view s, size_t& end)
{
    UChar32 c;
    int32_t index = int32_t(end);
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, index, c);
    end = size_t(index);
    return c < 0 ? 0xFFFD : char32_t(c);
}

// A break iterator holds its text and position, so each thread has its own and reuses it instead
// of building one per call. The root locale keeps the result independent of the user's language.
icu::BreakIterator& characterBreaks()
{
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return *breaks;
}

} // namespace

std::string nfc(std::string_view s)
{
    std::string out(s);
    normalize(out);
    return out;
}

// ASCII is already in NFC and returns at once. The string is rewritten only after a successful
// conversion, so on an ICU error it keeps its old bytes.
void normalize(std::string& s)
{
    if (isAscii(s))
        return;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfcForm = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    if (U_FAILURE(status) || nfcForm->isNormalized(u, status))
        return;
    status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfcForm->normalize(u, status);
    if (U_FAILURE(status))
        return;
    s.clear();
    normalized.toUTF8String(s);
}

namespace {

bool ascii(char c) { return (unsigned char)c < 0x80; }

// Appends the clusters of a piece that starts and ends at certain boundaries.
void appendClusters(std::string_view piece, std::vector<std::string_view>& out)
{
    UErrorCode status = U_ZERO_ERROR;
    // Over a UTF-8 UText the iterator reports byte offsets, which can be used in substr directly.
    // The views point into the caller's text and live only as long as it does.
    CHandle<UText, utext_close> ut(utext_openUTF8(nullptr, piece.data(), int64_t(piece.size()), &status));
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(ut.get(), status);
    int32_t start = breaks.first();
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next())
        out.push_back(piece.substr(size_t(start), size_t(end - start)));
}

} // namespace

// An ASCII letter just before other bytes may belong to a cluster with them, as e does with a
// following U+0301, so it starts a stretch for the iterator. In "aé b" the stretch is "aé ",
// ending where the space and b meet, and b takes the short path.
std::vector<std::string_view> characters(std::string_view s)
{
    // Two ASCII characters in a row always have a boundary between them (CR LF aside), so only the
    // stretches around other characters go through the break iterator.
    std::vector<std::string_view> out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        if (ascii(s[i]) && (i + 1 == n || ascii(s[i + 1]))) {
            size_t length = s[i] == '\r' && i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
            out.push_back(s.substr(i, length));
            i += length;
            continue;
        }
        size_t j = i + 1;
        while (j < n && !(ascii(s[j - 1]) && ascii(s[j]) && !(s[j - 1] == '\r' && s[j] == '\n')))
            ++j;
        appendClusters(s.substr(i, j - i), out);
        i = j;
    }
    return out;
}

std::string cut(std::string_view s, size_t limit)
{
    // A cluster has at least one byte, so a text of no more bytes than the limit needs no
    // counting.
    if (s.size() <= limit)
        return std::string(s);
    auto chars = characters(s);
    if (chars.size() <= limit)
        return std::string(s);
    // chars[limit] is the first cluster to drop, and its distance from the start is the byte
    // length to keep. For "éab" and limit 2 it is b at byte 3, which leaves "éa".
    return std::string(s.substr(0, size_t(chars[limit].data() - s.data())));
}

bool isSpaceOrNewline(char32_t c)
{
    if ((c >= 9 && c <= 13) || c == 0x85 || c == ' ')
        return true;
    if (c < 0x80)
        return false;
    int8_t type = u_charType(UChar32(c));
    // Covers the no-break space, which is a space separator, but not the zero width space, which
    // is a format character.
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Each step decodes on a copy of the position and takes it over only if the character was white
// space. The second loop stops at begin, so a blank text gives an empty string.
std::string trim(std::string_view s)
{
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!isSpaceOrNewline(decodeAt(s, next)))
            break;
        begin = next;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t previous = end;
        if (!isSpaceOrNewline(decodeBefore(s, previous)))
            break;
        end = previous;
    }
    return std::string(s.substr(begin, end - begin));
}

bool isBlank(std::string_view s)
{
    size_t i = 0;
    while (i < s.size())
        if (!isSpaceOrNewline(decodeAt(s, i)))
            return false;
    return true;
}

std::string lower(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    bool ascii = true;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        if (c < 0x80) {
            out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++i;
            continue;
        }
        ascii = false;
        char32_t cp = decodeAt(s, i);
        if (cp == 0x3A3) {
            // Capital sigma lowers by its context (final form at the end of a word): the full mapping.
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
            u.toLower(icu::Locale::getRoot());
            // The context lies on both sides of the sigma, so what was built so far is dropped and
            // the whole text is mapped again: "ΟΔΟΣ" ends in ς, not σ.
            out.clear();
            u.toUTF8String(out);
            break;
        }
        if (cp == 0x130) {
            out += "i\xcc\x87";  // the one unconditional mapping to two characters
            continue;
        }
        UChar32 mapped = u_tolower(UChar32(cp));
        char buffer[4];
        int32_t length = 0;
        [[maybe_unused]] UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, mapped, error);
        out.append(buffer, size_t(length));
    }
    // Lower-casing can leave a sequence that is not in NFC, and names are compared by their
    // lower-cased bytes.
    if (!ascii)
        normalize(out);
    return out;
}

bool isWhiteSpace(std::string_view character)
{
    if (character.empty())
        return false;
    size_t i = 0;
    return u_isUWhiteSpace(UChar32(decodeAt(character, i)));
}

bool isLetterOrNumber(std::string_view character)
{
    if (character.empty())
        return false;
    size_t i = 0;
    UChar32 c = UChar32(decodeAt(character, i));
    // The mask has one bit for the character's general category, so a single test covers all
    // letter and number categories.
    uint32_t mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Strips from both ends until a character is not punctuation or equals keep. With keep '#',
// "(#tag)!" becomes "#tag". Symbols such as + and $ are not punctuation and stop the stripping.
std::string trimPunctuation(std::string_view s, char32_t keep)
{
    auto strip = [keep](char32_t c) { return c != keep && u_ispunct(UChar32(c)); };
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!strip(decodeAt(s, next)))
            break;
        begin = next;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t previous = end;
        if (!strip(decodeBefore(s, previous)))
            break;
        end = previous;
    }
    return std::string(s.substr(begin, end - begin));
}

} // namespace ovra::text
