/*
 * Fills "{}" markers by recursion: each step writes the text before the first marker and one
 * argument, then continues with the text after it. Markers inside an inserted value are not looked
 * at again.
 */
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace ovra {

namespace detail {
// With no arguments left, further markers are written as they stand.
inline void formatInto(std::ostringstream& out, std::string_view text) { out << text; }

template <class First, class... Rest>
void formatInto(std::ostringstream& out, std::string_view text, First&& first, Rest&&... rest)
{
    auto at = text.find("{}");
    // Arguments left over are dropped.
    if (at == std::string_view::npos) {
        out << text;
        return;
    }
    out << text.substr(0, at) << std::forward<First>(first);
    formatInto(out, text.substr(at + 2), std::forward<Rest>(rest)...);
}
} // namespace detail

// Replaces each "{}" in order with the next argument, written with operator<<.
template <class... Args>
std::string format(std::string_view text, Args&&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return std::string(text);
    } else {
        std::ostringstream out;
        detail::formatInto(out, text, std::forward<Args>(args)...);
        return out.str();
    }
}

} // namespace ovra
