/*
 * Splits an absolute URL into scheme, host, path and query, and converts percent escapes in both
 * directions. parse() checks the characters first, then cuts the parts off one after another,
 * leaving their escapes as written. Escapes are decoded only after pathComponents() and
 * queryItems() have split at "/", "&" and "=", so an encoded separator stays part of its segment
 * or value. User info, port and fragment are dropped from the parts and remain only in `text`.
 */
#include "calendar/Url.h"

#include <cctype>
#include <cstring>

namespace ovra {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)); }

bool allowedCharacter(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7f)
        return false;
    switch (c) {
    case '<': case '>': case '"': case '{': case '}': case '|': case '\\': case '^': case '`':
        return false;
    default:
        return true;
    }
}

// Turns "%2F" into byte 47, "/", in one pass, so "%2541" gives "%41" and not "A". An incomplete
// escape such as "%4" is copied as it stands, and "+" stays a plus.
std::string percentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

std::optional<Url> Url::parse(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (!allowedCharacter(c))
            return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return std::nullopt;
    }
    if (text.find('#') != text.rfind('#'))
        return std::nullopt;
    Url url;
    url.text = text;
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    url.scheme = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    // The fragment goes first, since a "?" after "#" belongs to it: "x:/a#b?c" has the path "/a"
    // and no query.
    if (auto hash = rest.find('#'); hash != std::string::npos)
        rest.resize(hash);
    // A bare "?" at the end gives an empty query, which differs from none.
    if (auto q = rest.find('?'); q != std::string::npos) {
        url.query = rest.substr(q + 1);
        rest.resize(q);
    }
    if (rest.rfind("//", 0) == 0) {
        size_t end = rest.find('/', 2);
        std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        url.path = end == std::string::npos ? std::string() : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string::npos)
            authority = authority.substr(at + 1);
        std::string host = authority;
        // The colons of a bracketed IPv6 address must not be taken for a port: "[::1]:80" gives
        // the host "[::1]".
        if (!host.empty() && host[0] == '[') {
            auto close = host.find(']');
            if (close == std::string::npos)
                return std::nullopt;
            std::string port = host.substr(close + 1);
            host = host.substr(0, close + 1);
            if (!port.empty() && port[0] != ':')
                return std::nullopt;
        } else if (auto pc = host.rfind(':'); pc != std::string::npos) {
            std::string port = host.substr(pc + 1);
            for (char c : port)
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return std::nullopt;
            host.resize(pc);
        }
        if (!host.empty())
            url.host = host;
    } else {
        url.path = rest;
    }
    return url;
}

std::vector<std::string> Url::pathComponents() const
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        std::string part = path.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
        if (!part.empty())
            out.push_back(percentDecode(part));
        if (slash == std::string::npos)
            break;
        i = slash + 1;
    }
    return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> Url::queryItems() const
{
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    if (!query)
        return out;
    size_t i = 0;
    const std::string& q = *query;
    // An empty query still passes once and gives one item with an empty name. "a=1&b&c=" gives a
    // with "1", b without a value and c with an empty one; only the first "=" of an item splits
    // it.
    while (i <= q.size()) {
        size_t amp = q.find('&', i);
        std::string item = q.substr(i, amp == std::string::npos ? std::string::npos : amp - i);
        auto eq = item.find('=');
        if (eq == std::string::npos)
            out.emplace_back(percentDecode(item), std::nullopt);
        else
            out.emplace_back(percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1)));
        if (amp == std::string::npos)
            break;
        i = amp + 1;
    }
    return out;
}

std::string Url::encodeQueryValue(const std::string& value) { return percentEncoded(value, "-._~"); }

std::string Url::percentEncoded(const std::string& text, const char* keep)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // strchr also finds the terminating zero of `keep`, so a zero byte needs its own test to
        // be encoded as "%00".
        if (std::isalnum(c) || (c && std::strchr(keep, c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace ovra
