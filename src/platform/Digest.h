#pragma once

#include <string>
#include <string_view>

namespace ovra::digest {

// SHA-256 of the bytes: the 32 raw bytes, or their 64 lower-case hexadecimal digits.
std::string sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

} // namespace ovra::digest
