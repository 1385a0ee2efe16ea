#pragma once

#include <string>

namespace ovra::perf {

// printf-style text, for the fixed layouts of the benchmark's lines.
[[gnu::format(printf, 1, 2)]] std::string printf(const char* format, ...);

} // namespace ovra::perf
