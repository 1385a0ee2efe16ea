#pragma once

#include "platform/CheckResult.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The checks the library's merge asks for the custom effects and scene scripts of themes it holds.
// Both checks run code that came from elsewhere, so the application's hooks run it only in the
// sandboxed children of the effect and script checks.
struct LibraryChecks {
    // The verdict saved under a source's hash.
    std::function<std::optional<CheckResult>(const std::string& hash)> savedEffect;
    std::function<std::optional<CheckResult>(const std::string& hash)> savedScript;
    // Checks an effect and saves its verdict; `done` runs on the main loop. Main thread.
    std::function<void(const std::string& source, std::function<void()> done)> checkEffect;
    // Checks a script and saves its verdict; blocks, so it is called off the main thread.
    std::function<void(const std::string& source, const std::vector<std::string>& propIDs)> checkScript;
};

} // namespace ovra
