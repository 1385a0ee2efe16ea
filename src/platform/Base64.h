#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovra::base64 {

std::string encode(std::string_view bytes);
// Standard alphabet with padding; URL-safe input ('-', '_') and missing padding are accepted too.
[[nodiscard]] std::optional<std::string> decode(std::string_view text);
// Whether the text is standard-alphabet base64 padded to a multiple of four, and nothing else.
[[nodiscard]] bool isStrict(std::string_view text);
// The URL-safe alphabet without padding (PKCE, JWT).
std::string encodeUrl(std::string_view bytes);

} // namespace ovra::base64
