/*
 * Remembers the result of parsing each colour text in one map shared by the process, with a single
 * mutex held for each lookup and insertion.
 */
#include "kit/CalendarColors.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace ovra {

namespace CalendarColors {

namespace {
std::mutex& lock()
{
    static std::mutex m;
    return m;
}
std::unordered_map<std::string, std::optional<Color>>& parsed()
{
    static std::unordered_map<std::string, std::optional<Color>> memo;
    return memo;
}
} // namespace

std::optional<Color> color(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    std::lock_guard guard(lock());
    auto& memo = parsed();
    std::string key(*text);
    if (auto it = memo.find(key); it != memo.end())
        return it->second;
    std::optional<Color> result = Color::fromHex(*text);
    // Emptying the whole map bounds its size: it can reach 257 entries, and the next new text
    // starts it afresh. Failed parses are stored too.
    if (memo.size() > 256)
        memo.clear();
    memo.emplace(std::move(key), result);
    return result;
}

std::size_t memoSize()
{
    std::lock_guard guard(lock());
    return parsed().size();
}

} // namespace CalendarColors

} // namespace ovra
