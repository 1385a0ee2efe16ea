/*
 * Parses HTTP requests out of a buffer that may hold part of one or several. Each call to next
 * starts again at the front of the buffer, reads the head, then a chunked or counted body, and
 * removes the bytes only once the request is complete. An incomplete request gives nothing and
 * leaves the buffer as it was; a malformed or oversized one throws BadRequest. Sizes are checked
 * against the limits while their digits are read, before the body is waited for.
 */
#include "platform/HttpRequestReader.h"

#include "platform/Text.h"

#include <cctype>

namespace ovra {

namespace {

using BadRequest = HttpRequestReader::BadRequest;

std::string trim(std::string_view s)
{
    auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// Splits before decoding, so an encoded "&" or "=" stays part of its name or value. "a=1&&b" gives
// a with "1" and b with an empty value; repeated names are all kept in order.
void parseQuery(std::string_view query, ServedRequest& request)
{
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        auto eq = pair.find('=');
        std::string name = percentDecode(pair.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
        request.query.emplace_back(std::move(name), std::move(value));
    }
}

// A hexadecimal chunk size, refused past the limit before it can overflow.
size_t chunkSize(std::string_view line, size_t limit)
{
    // Anything after ";" is a chunk extension and is ignored.
    line = line.substr(0, line.find(';'));
    std::string digits = trim(line);
    if (digits.empty())
        throw BadRequest{"a chunk size is malformed"};
    size_t size = 0;
    for (char c : digits) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
        if (digit < 0)
            throw BadRequest{"a chunk size is malformed"};
        // Tests size * 16 + digit against the limit without computing it. With a limit of 100,
        // "64" passes, as 6 is not over 96 / 16, and gives 100; "65" is refused, as 6 is over 95 /
        // 16 = 5.
        if (size > (limit - size_t(digit)) / 16)
            throw BadRequest{"the body is too long"};
        size = size * 16 + size_t(digit);
    }
    return size;
}

} // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = char(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escape that is cut short or not hexadecimal is kept as written: "%41" gives "A",
        // while "%4" and "%zz" stay.
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> ServedRequest::queryValue(std::string_view name) const
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

// The end of the line that starts at `from` (without its CR), and where the next one starts.
std::optional<size_t> HttpRequestReader::lineEnd(size_t from, size_t& next) const
{
    size_t lf = buffer_.find('\n', from);
    if (lf == std::string::npos)
        return std::nullopt;
    next = lf + 1;
    // A bare LF ends a line too. The comparison with from keeps an empty line from looking at the
    // byte before its start.
    return lf > from && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
}

std::optional<ServedRequest> HttpRequestReader::next()
{
    // The head: lines up to the first empty one.
    std::vector<std::string_view> lines;
    // Offset of the first byte not yet parsed. The lines are views into the buffer, so it must not
    // change while they are in use.
    size_t at = 0;
    for (;;) {
        size_t next = 0;
        auto end = lineEnd(at, next);
        if (!end) {
            // Without this an endless line would be buffered for as long as the sender goes on.
            if (buffer_.size() > limits_.head)
                throw BadRequest{"the request head is too long"};
            return std::nullopt;
        }
        if (next > limits_.head)
            throw BadRequest{"the request head is too long"};
        std::string_view line(buffer_.data() + at, *end - at);
        at = next;
        if (line.empty()) {
            // Skipped blank lines still count towards the head's limit, since the offset moves
            // past them.
            if (lines.empty())
                continue;  // blank lines before a request are allowed
            break;
        }
        lines.push_back(line);
    }

    ServedRequest request;
    std::string_view line = lines.front();
    auto firstSpace = line.find(' ');
    auto lastSpace = line.rfind(' ');
    // The method ends at the first space and the version starts after the last, so spaces between
    // them belong to the target. A line with a single space is refused.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace || !line.substr(lastSpace + 1).starts_with("HTTP/"))
        throw BadRequest{"the request line is malformed"};
    request.method = std::string(line.substr(0, firstSpace));
    request.target = std::string(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    std::string_view target = request.target;
    auto question = target.find('?');
    // Decoded after the split, so "%3F" in the path doesn't start a query.
    request.path = percentDecode(target.substr(0, question));
    if (question != std::string_view::npos)
        parseQuery(target.substr(question + 1), request);
    for (size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos || colon == 0)
            throw BadRequest{"a header field is malformed"};
        request.headers.emplace_back(std::string(lines[i].substr(0, colon)), trim(lines[i].substr(colon + 1)));
    }

    auto encoding = request.header("Transfer-Encoding");
    // Chunked coding is looked at first; a Content-Length beside it is then not used.
    if (encoding && text::asciiLowercased(*encoding).find("chunked") != std::string::npos) {
        for (;;) {
            size_t next = 0;
            auto end = lineEnd(at, next);
            if (!end) {
                if (buffer_.size() - at > limits_.head)
                    throw BadRequest{"a chunk size is malformed"};
                return std::nullopt;
            }
            size_t size = chunkSize(std::string_view(buffer_.data() + at, *end - at), limits_.body);
            // The chunk is within the limit by itself; this bounds the sum. With a limit of 100
            // and 60 bytes held, a chunk of 50 is over the 40 left. The body never exceeds the
            // limit, so the subtraction can't wrap.
            if (size > limits_.body - request.body.size())
                throw BadRequest{"the body is too long"};
            at = next;
            if (size == 0) {
                // Trailer fields up to an empty line.
                for (;;) {
                    auto trailerEnd = lineEnd(at, next);
                    if (!trailerEnd)
                        return std::nullopt;
                    bool empty = *trailerEnd == at;
                    at = next;
                    if (empty)
                        break;
                }
                break;
            }
            // The chunk's data and its own line end.
            if (buffer_.size() - at < size + 1)
                return std::nullopt;
            // One byte past the data is known to be there, enough for a bare LF; a CR needs one
            // more, checked next.
            size_t after = at + size;
            if (buffer_[after] == '\r') {
                if (buffer_.size() - after < 2)
                    return std::nullopt;
                ++after;
            }
            if (buffer_[after] != '\n')
                throw BadRequest{"a chunk is malformed"};
            request.body.append(buffer_, at, size);
            at = after + 1;
        }
    } else if (auto length = request.header("Content-Length")) {
        std::string digits = trim(*length);
        size_t size = 0;
        if (digits.empty())
            throw BadRequest{"the content length is malformed"};
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                throw BadRequest{"the content length is malformed"};
            // The same test as for chunks, in decimal: with a limit of 100, "100" passes and "101"
            // is refused at its last digit.
            if (size > (limits_.body - size_t(c - '0')) / 10)
                throw BadRequest{"the body is too long"};
            size = size * 10 + size_t(c - '0');
        }
        if (buffer_.size() - at < size)
            return std::nullopt;
        request.body = buffer_.substr(at, size);
        at += size;
    }
    // Bytes after this request stay for the next call.
    buffer_.erase(0, at);
    return request;
}

} // namespace ovra
