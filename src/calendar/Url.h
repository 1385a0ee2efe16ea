#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// An absolute URL split into its parts (RFC 3986). Parsing refuses white space, characters outside
// ASCII, and the characters the RFC never allows unescaped ("<", ">", "\"", "{", "}", "|", "\\", "^",
// "`"), as well as broken percent escapes.
struct Url {
    std::string text;  // the whole URL as given
    std::string scheme;
    std::optional<std::string> host;  // as written; absent without an authority
    std::string path;
    std::optional<std::string> query;  // without "?"

    [[nodiscard]] static std::optional<Url> parse(const std::string& text);

    // The path's segments without the empty ones the slashes leave.
    std::vector<std::string> pathComponents() const;
    // The query's name=value items, percent-decoded; a missing "=" gives no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;

    // Percent-encodes everything but letters, digits and the characters of `keep`.
    static std::string percentEncoded(const std::string& text, const char* keep);
    // Percent-encodes everything but unreserved characters, for a query value.
    static std::string encodeQueryValue(const std::string& value);
};

} // namespace ovra
