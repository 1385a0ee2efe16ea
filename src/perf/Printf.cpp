/*
 * Formats printf-style text into a std::string, using a stack buffer for short results and a
 * second pass for long ones.
 */
#include "perf/Printf.h"

#include <cstdarg>
#include <cstdio>

namespace ovra::perf {

std::string printf(const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (n < 0)
        return {};
    // 255 characters still fit beside the terminator; 256 need the second pass.
    if (std::size_t(n) < sizeof buffer)
        return std::string(buffer, std::size_t(n));
    std::string out(std::size_t(n), '\0');
    va_start(arguments, format);
    std::vsnprintf(out.data(), out.size() + 1, format, arguments);
    va_end(arguments);
    return out;
}

} // namespace ovra::perf
