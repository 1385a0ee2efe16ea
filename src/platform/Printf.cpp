/*
 * Formats into a stack buffer first and makes a second pass into a string of the exact length when
 * the text doesn't fit, with the calling thread switched to the C number format meanwhile.
 */
#include "platform/Printf.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace ovra {

namespace {

// A decimal point whatever LC_NUMERIC the application set (Qt sets the user's locale).
class CNumbers {
public:
    CNumbers() : c_(newlocale(LC_NUMERIC_MASK, "C", nullptr)), previous_(c_ ? uselocale(c_) : nullptr) {}
    ~CNumbers()
    {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t c_;
    locale_t previous_;
};

} // namespace

std::string formatted(const char* format, ...)
{
    CNumbers numbers;
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (n < 0)
        return {};
    // The terminator needs a byte too: 255 characters fit, 256 take the second pass.
    if (std::size_t(n) < sizeof buffer)
        return std::string(buffer, std::size_t(n));
    std::string out(std::size_t(n), '\0');
    // The first pass used the argument list up, so it has to be started again.
    va_start(arguments, format);
    std::vsnprintf(out.data(), out.size() + 1, format, arguments);
    va_end(arguments);
    return out;
}

} // namespace ovra
