#pragma once

#include "platform/HttpClient.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// A request as a loopback server received it.
struct ServedRequest {
    std::string method;
    std::string target;  // as sent: path and query, still percent-encoded
    std::string path;    // percent-decoded
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    HttpHeaders headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
    // The first value of the query parameter.
    std::optional<std::string> queryValue(std::string_view name) const;
};

// Percent-decodes a URL component; with plusIsSpace, '+' becomes a space (query strings).
std::string percentDecode(std::string_view text, bool plusIsSpace = false);

} // namespace ovra
