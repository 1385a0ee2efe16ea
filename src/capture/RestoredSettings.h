#pragma once

#include "platform/Forward.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// Keeps the stored values of some settings keys and writes them back when it goes (or on restore()):
// a key that had no value is removed again. The one guard of the self-tests and the captures.
class RestoredSettings {
public:
    RestoredSettings(Settings& settings, std::vector<std::string> keys);
    explicit RestoredSettings(std::vector<std::string> keys);  // the standard settings
    ~RestoredSettings();
    RestoredSettings(const RestoredSettings&) = delete;
    RestoredSettings& operator=(const RestoredSettings&) = delete;

    // Writes the kept values back now; later calls and the destructor do nothing more.
    void restore();

private:
    Settings& settings_;
    // Each key with its stored value as JSON text, none when it had no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
    bool restored_ = false;
};

} // namespace ovra
