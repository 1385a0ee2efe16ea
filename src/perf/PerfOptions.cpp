/*
 * Reads the benchmark's options in one pass over the arguments and tells by name which scenes to
 * keep. parse looks one argument ahead and steps over it only when it was used as a value; keeps
 * then matches against the lower-cased parts that parse collected.
 */
#include "perf/PerfOptions.h"

#include "platform/Text.h"

#include <charconv>

namespace ovra {

namespace {

// from_chars takes no leading plus sign, so one is removed first. The whole text must be consumed:
// "12x", an empty text and a number too large for an int all give nothing.
std::optional<int> wholeNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

} // namespace

PerfOptions PerfOptions::parse(const std::vector<std::string>& arguments)
{
    PerfOptions o;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--quick") {
            o.quick = true;
            continue;
        }
        if (flag == "--visible") {
            o.visible = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            break;
        const std::string& value = arguments[i + 1];
        bool taken = true;
        if (flag == "--only")
            o.only.push_back(text::lowercased(value));
        else if (flag == "--out")
            o.out = value;
        else if (flag == "--compare")
            o.compare = value;
        else if (flag == "--tier")
            o.tier = value;
        else if (flag == "--theme")
            o.theme = value;
        else if (flag == "--windows" || flag == "--repeat") {
            auto n = wholeNumber(value);
            taken = n.has_value();
            // 0 and negative numbers become 1.
            if (n)
                (flag == "--windows" ? o.windows : o.repeats) = *n < 2 ? 1 : *n;
        } else {
            taken = false;
        }
        // In "--windows --quick" the value is not a number, so --quick is read as a flag in the
        // next turn.
        if (taken)
            ++i;
    }
    return o;
}

bool PerfOptions::keeps(std::string_view sceneName) const
{
    if (only.empty())
        return true;
    std::string name = text::lowercased(sceneName);
    for (const auto& part : only)
        if (name.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace ovra
