#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// The quick-add grammar: the words at the end of a typed line may be an importance mark ("!", "!!"),
// one time of day and one day word, in any order; what comes before is the title.
namespace TaskParser {

struct Parsed {
    std::string title;
    std::optional<std::chrono::system_clock::time_point> due;
    bool allDay = true;
    bool important = false;
    bool operator==(const Parsed&) const = default;
};

Parsed parse(std::string_view line, std::chrono::system_clock::time_point now);

} // namespace TaskParser

} // namespace ovra
