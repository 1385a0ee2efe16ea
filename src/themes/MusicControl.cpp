/*
 * Turns user text into a canonical Spotify URI, or nothing. Text starting with "spotify:" is only
 * checked and returned trimmed; anything else must be a web link, whose host is verified before
 * its path is reduced to a type and an id.
 */
#include "themes/MusicControl.h"

#include <array>
#include <vector>

namespace ovra::MusicControl {

namespace {

constexpr std::array<std::string_view, 6> types{"track", "album", "playlist", "artist", "episode", "show"};

bool isType(std::string_view s)
{
    for (auto t : types)
        if (t == s)
            return true;
    return false;
}

std::string_view trimmed(std::string_view s)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Empty parts are kept, so "a::b" gives three parts and "" gives one; callers must check for them.
std::vector<std::string_view> split(std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

std::optional<std::string> spotifyURI(std::string_view raw)
{
    std::string_view s = trimmed(raw);
    if (s.substr(0, 8) == "spotify:") {
        auto parts = split(s, ':');
        // Exactly three parts are needed: "spotify:track:" fails on its empty id, and a fourth
        // part fails the count.
        if (parts.size() == 3 && !parts[1].empty() && !parts[2].empty() && isType(parts[1]))
            return std::string(s);
        return std::nullopt;
    }
    std::size_t scheme = s.find("://");
    if (scheme == std::string_view::npos || scheme == 0)
        return std::nullopt;
    std::string_view rest = s.substr(scheme + 3);
    std::size_t hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    std::string_view path = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (auto colon = authority.find(':'); colon != std::string_view::npos)
        authority = authority.substr(0, colon);
    std::string host;
    for (char c : authority)
        host += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A longer host must have a dot right before the domain, so "open.spotify.com" passes and
    // "notspotify.com" doesn't.
    bool spotify = host == spotifyDomain
        || (host.size() > spotifyDomain.size() && host.compare(host.size() - spotifyDomain.size(), spotifyDomain.size(), spotifyDomain) == 0
            && host[host.size() - spotifyDomain.size() - 1] == '.');
    if (!spotify)
        return std::nullopt;
    path = path.substr(0, path.find_first_of("?#"));
    std::vector<std::string_view> components;
    // Dropping empty and "intl-" parts turns "/intl-de/track/abc" into "track" and "abc"; parts
    // after the second are ignored.
    for (auto part : split(path, '/'))
        if (!part.empty() && part.substr(0, 5) != "intl-")
            components.push_back(part);
    if (components.size() < 2 || !isType(components[0]) || components[1].empty())
        return std::nullopt;
    return "spotify:" + std::string(components[0]) + ":" + std::string(components[1]);
}

} // namespace ovra::MusicControl
