/*
 * Checks and builds the web addresses that requests go to. Text is first taken apart by split(),
 * which refuses malformed input; the callers then apply their own scheme rule to the parts, and
 * joined() writes the parts back in one normal form. No state is kept between calls, and a refused
 * base comes back as an empty optional, never as an exception.
 */
#include "library/CloudBase.h"

#include "platform/Text.h"

#include <arpa/inet.h>

namespace ovra {

namespace {

#ifndef OVRA_CLOUD_BASE
#define OVRA_CLOUD_BASE ""
#endif

struct Parts {
    std::string scheme;
    std::string host;  // without brackets
    std::string rest;  // ":port/path", as given
};

bool isSchemeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool isHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '%';
}

std::optional<Parts> split(std::string_view text)
{
    auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    Parts parts;
    for (char c : text.substr(0, colon))
        if (!isSchemeCharacter(c))
            return std::nullopt;
    parts.scheme = text::asciiLowercased(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view after = rest.substr(authority.size());
    // User information would hide the real host from a quick look; it has no place in a base.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
        port = authority.substr(close + 1);
        in6_addr address{};
        if (inet_pton(AF_INET6, parts.host.c_str(), &address) != 1)
            return std::nullopt;
    } else {
        auto at = authority.find(':');
        parts.host = std::string(authority.substr(0, at));
        port = at == std::string_view::npos ? std::string_view() : authority.substr(at);
        for (char c : parts.host)
            if (!isHostCharacter(c))
                return std::nullopt;
    }
    if (parts.host.empty())
        return std::nullopt;
    if (!port.empty()) {
        // The size counts the colon, so 2 to 6 means one to five digits.
        if (port.front() != ':' || port.size() < 2 || port.size() > 6)
            return std::nullopt;
        for (char c : port.substr(1))
            if (c < '0' || c > '9')
                return std::nullopt;
    }
    // A base names a place, not a query: what follows the path would end up inside every request.
    if (after.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as a control character.
    for (char c : after)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return std::nullopt;
    parts.rest = std::string(port) + std::string(after);
    return parts;
}

std::string joined(const Parts& parts)
{
    // Only a bracketed host can hold a colon, as the other branch of split() cuts at it, so this
    // tells when the brackets must go back.
    bool v6 = parts.host.find(':') != std::string::npos;
    std::string url = parts.scheme + "://" + (v6 ? "[" + parts.host + "]" : text::asciiLowercased(parts.host)) + parts.rest;
    while (url.size() > parts.scheme.size() + 3 && url.back() == '/')
        url.pop_back();
    return url;
}

} // namespace

bool CloudBase::isLoopbackHost(std::string_view host)
{
    std::string name = text::asciiLowercased(host);
    if (name == "localhost" || name == "localhost.")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<std::string> CloudBase::accepted(std::string_view text)
{
    auto parts = split(text);
    if (!parts)
        return std::nullopt;
    if (parts->scheme == "https" || (parts->scheme == "http" && isLoopbackHost(parts->host)))
        return joined(*parts);
    return std::nullopt;
}

std::optional<std::string> CloudBase::built()
{
    auto parts = split(OVRA_CLOUD_BASE);
    // Stricter than accepted(): http is refused here even on a loopback host.
    if (!parts || parts->scheme != "https")
        return std::nullopt;
    return joined(*parts);
}

std::string CloudBase::join(const std::string& base, std::string_view path)
{
    std::string url = base;
    if (url.empty() || url.back() != '/')
        url += '/';
    // Leaves exactly one slash between the two parts when the base ends in one and the path starts
    // with one.
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    url += path;
    return url;
}

std::string CloudBase::host(std::string_view url)
{
    // split() refuses a query or fragment, so they are cut off first; otherwise such an address
    // would only give the fallback words.
    auto parts = split(url.substr(0, url.find_first_of("?#")));
    if (!parts)
        return "the web service";
    return parts->host;
}

} // namespace ovra
