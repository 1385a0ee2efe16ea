/*
 * Finds video-meeting links in free text, names their service, opens them, and boils a description
 * down to a few plain lines. The link search is a hand-written scan over UTF-8 bytes that folds
 * characters as it goes, while tag removal and the cut by characters use ICU on UTF-16 copies.
 * Joining prefers a desktop link derived from the web link and falls back to the web link. The
 * compiled tag patterns are the only state shared between calls; they are built on first use and
 * not changed afterwards.
 */
#include "calendar/Meeting.h"

#include "calendar/Url.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Workspace.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace ovra {

namespace {

// Lower-case pieces looked for anywhere within a host, so a subdomain such as "us02web" in front
// still matches.
constexpr const char* zoomDomain = "zoom.us";
constexpr const char* meetHost = "meet.google.com";
constexpr const char* teamsWorkHost = "teams.microsoft.com";
constexpr const char* teamsConsumerHost = "teams.live.com";
constexpr const char* webexDomain = "webex.com";
constexpr const char* aroundDomain = "around.co";

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement is not itself replaced: with
    // "&amp;" to "&", "&amp;amp;" ends as "&amp;". `from` must not be empty, since an empty one
    // matches at every position and the loop would not end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::unique_ptr<icu::RegexPattern> compile(const char* pattern, uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
    // The patterns are constants in this file, so a failure is a programming error and not
    // something input can cause.
    if (U_FAILURE(status)) {
        Log("calendar").error("A built-in pattern doesn't compile: {}", u_errorName(status));
        std::abort();
    }
    return compiled;
}

// A link is a run of characters up to white space, a quote or an angle bracket that holds a web
// scheme with one of the services' meeting markers after it; it starts at the run's first scheme and
// ends with the run. Matching is ASCII case-insensitive plus the two characters that fold to ASCII
// letters (LONG S, KELVIN SIGN), as ICU's case-insensitive regex matches them. One pass over the
// text: a pattern with an unbounded prefix before the markers rescanned each run from every "http".
const char* const markers[] = {
    "zoom.us/j/", "zoom.us/my/", "zoom.us/w/", "zoom.us/s/", "meet.google.com/", "teams.microsoft.com/l/meetup-join",
    "teams.live.com/meet", "webex.com/", "around.co/",
};

// The code point at `at` (U+FFFD for a byte that starts no valid sequence) and its length in bytes.
std::pair<char32_t, size_t> codePointAt(const std::string& text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // ASCII needs no decoding, which keeps the common case of the scan cheap.
    if (lead < 0x80)
        return {lead, 1};
    int32_t i = static_cast<int32_t>(at);
    UChar32 c;
    // Moves i on by at least one byte even when the sequence is malformed, so a caller that steps
    // by the returned length always makes progress.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), c);
    return {c < 0 ? char32_t(0xFFFD) : char32_t(c), size_t(i) - at};
}

char32_t folded(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    if (c == 0x17F)
        return 's';
    if (c == 0x212A)
        return 'k';
    return c;
}

bool isSeparator(char32_t c)
{
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r') || c == '"' || c == '\'' || c == '<' || c == '>';
    // Takes in spaces beyond ASCII, such as the no-break space U+00A0. U+FFFD is not white space,
    // so a malformed byte doesn't end a run.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// The end of `literal` (lower-case ASCII) matched at `at`, or nothing.
std::optional<size_t> matchAt(const std::string& text, size_t at, const char* literal)
{
    for (const char* l = literal; *l; ++l) {
        if (at >= text.size())
            return std::nullopt;
        unsigned char b = static_cast<unsigned char>(text[at]);
        if (b < 0x80) {
            if (folded(b) != char32_t(*l))
                return std::nullopt;
            ++at;
            continue;
        }
        auto [c, length] = codePointAt(text, at);
        if (folded(c) != char32_t(*l))
            return std::nullopt;
        at += length;
    }
    return at;
}

std::optional<size_t> schemeEndAt(const std::string& text, size_t at)
{
    // At most one of the two can match at a position, since they differ in the fifth character.
    if (auto end = matchAt(text, at, "https://"))
        return end;
    return matchAt(text, at, "http://");
}

bool markerAt(const std::string& text, size_t at)
{
    return std::any_of(std::begin(markers), std::end(markers), [&](const char* m) { return matchAt(text, at, m).has_value(); });
}

// The first link: [start, end) in bytes of the text, or nothing.
std::optional<std::pair<size_t, size_t>> findLink(const std::string& text)
{
    std::optional<size_t> scheme, schemeEnd;
    bool confirmed = false;
    for (size_t at = 0; at < text.size();) {
        auto [c, length] = codePointAt(text, at);
        if (isSeparator(c)) {
            if (confirmed)
                return std::make_pair(*scheme, at);
            // A marker counts only with a scheme in its own run. schemeEnd keeps its old value,
            // but it is read only while scheme is set.
            scheme.reset();
            at += length;
            continue;
        }
        // Once confirmed, only the run's end is still wanted. Before that the first scheme is kept
        // even if another follows, so a meeting address nested in a longer link yields the whole
        // outer link.
        if (!confirmed) {
            char32_t f = folded(c);
            if (!scheme && f == 'h') {
                if (auto end = schemeEndAt(text, at)) {
                    scheme = at;
                    schemeEnd = *end;
                }
            } else if (scheme && at >= *schemeEnd && (f == 'z' || f == 'm' || f == 't' || f == 'w' || f == 'a')) {
                // The letters tested above are the first letters of the entries in markers. A new
                // marker starting with another letter must be added there too, or it is never
                // tried.
                confirmed = markerAt(text, at);
            }
        }
        at += length;
    }
    // The last run has no separator after it to close it.
    if (confirmed)
        return std::make_pair(*scheme, text.size());
    return std::nullopt;
}

// A backstop for the tag patterns on hostile text (a tag opened a thousand times and never closed is
// quadratic): a replacement gives up after this many of ICU's match steps and leaves the text as it is.
constexpr int32_t matchStepLimit = 200;

const icu::RegexPattern& breakTagPattern()
{
    static std::once_flag once;
    static std::unique_ptr<icu::RegexPattern> pattern;
    // Closing tags of blocks count as line ends. A br with attributes doesn't match here and is
    // later removed by tagPattern without leaving a break.
    std::call_once(once, [] { pattern = compile("<br\\s*/?>|</p>|</div>|</li>", UREGEX_CASE_INSENSITIVE); });
    return *pattern;
}

const icu::RegexPattern& tagPattern()
{
    static std::once_flag once;
    static std::unique_ptr<icu::RegexPattern> pattern;
    // Needs at least one character between the brackets and may span lines; a "<" that is never
    // closed stays in the text.
    std::call_once(once, [] { pattern = compile("<[^>]+>", 0); });
    return *pattern;
}

std::string replaceMatches(const icu::RegexPattern& pattern, const std::string& text, const char* with)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    // The matcher refers to input without copying it, so input has to outlive it. The pattern is
    // shared, the matcher belongs to this call.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    matcher->setTimeLimit(matchStepLimit, status);
    // ICU reads `with` as a template in which "$" and "\" have special meaning; a replacement
    // containing them would need escaping.
    icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString::fromUTF8(with), status);
    if (U_FAILURE(status))
        return text;
    std::string result;
    out.toUTF8String(result);
    return result;
}

bool isLineBreak(char32_t c)
{
    // Each of these fits in one UTF-16 unit, so plainNotes can test unit by unit.
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The first `limit` user-perceived characters of the text.
std::string firstCharacters(const std::string& text, int limit)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    it->setText(u);
    int count = 0;
    int32_t end = it->first();
    while (count < limit) {
        int32_t next = it->next();
        // The text ran out before the limit, so it is returned whole.
        if (next == icu::BreakIterator::DONE)
            return text;
        // Boundaries fall between whole characters, so an emoji with a modifier or a letter with a
        // combining accent is not split.
        end = next;
        ++count;
    }
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

} // namespace

std::optional<std::string> Meeting::findMeetingLink(const std::string& text)
{
    std::string input = text;
    // Text taken from HTML writes "&" as "&amp;". Left alone, a query's second parameter would be
    // named "amp;pwd" and zoomAppURL would not find the password.
    replaceAll(input, "&amp;", "&");
    auto found = findLink(input);
    if (!found)
        return std::nullopt;
    // Through UTF-16 and back, so malformed bytes inside come out as U+FFFD.
    std::string link;
    icu::UnicodeString::fromUTF8(icu::StringPiece(input.data() + found->first, int32_t(found->second - found->first)))
        .toUTF8String(link);
    // Punctuation of the sentence around the link: "/j/12)." at the end becomes "/j/12". The same
    // characters inside the link stay.
    const std::string trim = ").,;>]";
    size_t first = link.find_first_not_of(trim);
    if (first == std::string::npos)
        return std::nullopt;
    size_t last = link.find_last_not_of(trim);
    return link.substr(first, last - first + 1);
}

std::optional<std::string> Meeting::provider() const
{
    if (!joinURL)
        return std::nullopt;
    auto url = Url::parse(*joinURL);
    if (!url || !url->host)
        return std::nullopt;
    // The domains in the table are lower-case and the search is case-sensitive.
    std::string host = text::asciiLowercased(*url->host);
    static const std::pair<const char*, const char*> table[] = {
        {zoomDomain, "Zoom"},         {meetHost, "Google Meet"}, {teamsWorkHost, "Teams"},
        {teamsConsumerHost, "Teams"}, {webexDomain, "Webex"},    {aroundDomain, "Around"},
    };
    for (auto& [domain, name] : table)
        if (host.find(domain) != std::string::npos)
            return std::string(name);
    return std::nullopt;
}

std::optional<std::string> Meeting::zoomAppURL(const std::string& link)
{
    auto url = Url::parse(link);
    if (!url || !url->host || url->host->find(zoomDomain) == std::string::npos)
        return std::nullopt;
    auto parts = url->pathComponents();
    // The meeting number is the path component after the first "j": "/j/123" gives confno=123.
    // Links of other shapes, such as "/my/name", give nothing, and join() then uses the web link.
    auto j = std::find(parts.begin(), parts.end(), "j");
    if (j == parts.end() || j + 1 == parts.end())
        return std::nullopt;
    std::string out = std::string("zoommtg://") + zoomDomain + "/join?action=join&confno=" + Url::encodeQueryValue(*(j + 1));
    for (auto& [name, value] : url->queryItems())
        if (name == "pwd") {
            // Only the first pwd counts; when it is empty or has no value, the link goes out
            // without one.
            if (value && !value->empty())
                out += "&pwd=" + Url::encodeQueryValue(*value);
            break;
        }
    return out;
}

bool Meeting::join() const { return join(Workspace::standard()); }

bool Meeting::join(Workspace& workspace) const
{
    if (!joinURL)
        return false;
    // The application is asked for before opening, and a failed open falls through to the web link
    // instead of ending the attempt.
    if (auto app = zoomAppURL(*joinURL); app && workspace.hasApplicationFor(*app) && workspace.open(*app))
        return true;
    return workspace.open(*joinURL);
}

std::optional<std::string> Meeting::plainNotes(const std::optional<std::string>& description)
{
    if (!description || description->empty())
        return std::nullopt;
    // Break tags must go first: "<p>a</p><p>b</p>" becomes two lines here, but would run together
    // as "ab" if all tags were simply removed.
    std::string text = replaceMatches(breakTagPattern(), *description, "\n");
    text = replaceMatches(tagPattern(), text, "");
    // Entities are decoded after the tags are gone, so a literal "&lt;b&gt;" in the text survives
    // as "<b>" and isn't stripped as a tag.
    replaceAll(text, "&nbsp;", " ");
    replaceAll(text, "&amp;", "&");
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&#39;", "'");

    // A line containing one of these is dropped whole. They are compared with the lower-cased line
    // and also match inside longer words, so entries must be lower-case and short ones catch a
    // lot.
    static const char* markers[] = {"zoom", "meet.google", "teams.microsoft", "webex", "join", "meeting id",
                                    "passcode", "password", "dial", "phone", "pin:", "\u2500",
                                    "\u2014\u2014", "invited you", "http"};
    std::vector<std::string> kept;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    int32_t start = 0;
    // Runs one step past the end so that the last line, which may have no break after it, is
    // handled like the others.
    for (int32_t i = 0; i <= u.length(); ++i) {
        if (i < u.length() && !isLineBreak(u.charAt(i)))
            continue;
        icu::UnicodeString piece = u.tempSubString(start, i - start);
        start = i + 1;
        int32_t a = 0, b = piece.length();
        while (a < b && (piece.charAt(a) == ' ' || piece.charAt(a) == '\t'))
            ++a;
        while (b > a && (piece.charAt(b - 1) == ' ' || piece.charAt(b - 1) == '\t'))
            --b;
        // Also skips the empty piece between the two halves of a CR LF pair.
        if (a == b)
            continue;
        std::string line;
        piece.tempSubString(a, b - a).toUTF8String(line);
        std::string lower;
        icu::UnicodeString(piece.tempSubString(a, b - a)).toLower(icu::Locale::getRoot()).toUTF8String(lower);
        if (std::any_of(std::begin(markers), std::end(markers), [&](const char* m) { return lower.find(m) != std::string::npos; }))
            continue;
        kept.push_back(line);
        // Blank and dropped lines don't count towards the four.
        if (kept.size() == 4)
            break;
    }
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i)
        joined += (i ? "\n" : "") + kept[i];
    // A description made only of dial-in lines gives nothing, not an empty text.
    if (joined.empty())
        return std::nullopt;
    // The line breaks between kept lines count towards the 280, and the cut adds no ellipsis.
    return firstCharacters(joined, 280);
}

} // namespace ovra
