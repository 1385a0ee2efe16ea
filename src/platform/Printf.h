#pragma once

#include <string>

namespace ovra {

// printf-style text in the C locale's number format (whatever locale the process runs in), for
// fixed sentences with figures.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);

} // namespace ovra
